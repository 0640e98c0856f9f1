#pragma once

#include <QString>

// Where the program's own files are: beside the program in the build tree,
// or in ../share/pricel when installed.
namespace AppFiles {

// The folder holding the workbook templates: beside the program when one is
// there, else the installed share folder; the program's folder when neither has it.
QString TemplateDir(const QString& programDir);
QString TemplateDir();
// A template by its file name (e.g. "AbonStat.xltx").
QString TemplatePath(const QString& fileName);

} // namespace AppFiles
