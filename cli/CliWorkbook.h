#pragma once

#include "export/C2Excel.h"
#include "export/CWorkbookSave.h"

#include <QFileInfo>
#include <QString>
#include <QTextStream>

namespace CliWorkbook {

// Saves the workbook where --xlsx says: the file it names, or, when it names
// a folder, a workbook named for what it holds (`name`, e.g.
// "Выписка_141101_2026-11") in that folder, beside any older one as _2, _3...
// The file written is told on standard error when the tool chose its name.
// Saved as a window's workbook is (CWorkbookSave), the rows told to `job`.
// Throws CExportError.
inline QString Save(C2Excel& excel, const QString& target, const QString& name, QTextStream& err, CJobContext* job)
{
    if (!QFileInfo(target).isDir()) {
        CWorkbookSave::To(excel, target, job);
        return target;
    }
    excel.SetFileName(name);
    const QString path = CWorkbookSave::Named(excel, target, job);
    err << "Книга записана: " << path << '\n';
    err.flush();
    return path;
}

} // namespace CliWorkbook
