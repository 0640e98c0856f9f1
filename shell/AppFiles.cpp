#include "shell/AppFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace AppFiles {

namespace {
    // Any template tells that the folder holds them all: they are made and installed together.
    const char* const kProbe = "AbonStat.xltx";
} // namespace

QString TemplateDir(const QString& programDir)
{
    const QDir beside(programDir);
    if (QFileInfo::exists(beside.filePath(QLatin1String(kProbe))))
        return beside.absolutePath();
    const QDir shared(beside.filePath(QStringLiteral("../share/pricel")));
    if (QFileInfo::exists(shared.filePath(QLatin1String(kProbe))))
        return QDir::cleanPath(shared.absolutePath());
    return beside.absolutePath();
}

QString TemplateDir()
{
    return TemplateDir(QCoreApplication::applicationDirPath());
}

QString TemplatePath(const QString& fileName)
{
    return QDir(TemplateDir()).filePath(fileName);
}

} // namespace AppFiles
