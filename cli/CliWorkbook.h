#pragma once

#include "export/C2Excel.h"

#include <QFileInfo>
#include <QString>
#include <QTextStream>

namespace CliWorkbook {

// Saves the workbook where --xlsx says: the file it names, or, when it names
// a folder, a workbook named for what it holds (`name`, e.g.
// "Выписка_141101_2026-11") in that folder, beside any older one as _2, _3...
// The file written is told on standard error when the tool chose its name.
// Throws CExportError.
inline QString Save(C2Excel& excel, const QString& target, const QString& name, QTextStream& err)
{
    if (!QFileInfo(target).isDir()) {
        excel.SaveAs(target);
        return target;
    }
    excel.SetFileName(name);
    const QString path = excel.SaveNamed(target);
    err << "Книга записана: " << path << '\n';
    err.flush();
    return path;
}

} // namespace CliWorkbook
