#include "CSpreadsheetOpener.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

CSpreadsheetOpener::CSpreadsheetOpener(QString command, QString exportDir)
    : m_command(QProcess::splitCommand(command))
    , m_exportDir(exportDir.isEmpty() ? DefaultExportDir() : std::move(exportDir))
{
}

QString CSpreadsheetOpener::DefaultExportDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("pricel"));
}

bool CSpreadsheetOpener::Available() const
{
    if (m_command.isEmpty())
        return false;
    const QString program = m_command.first();
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable();
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool CSpreadsheetOpener::Open(const QString& file) const
{
    if (m_command.isEmpty())
        return false;
    QStringList args = m_command.mid(1);
    args << file;
    return QProcess::startDetached(m_command.first(), args);
}

QString CSpreadsheetOpener::FreshName(const QString& baseName) const
{
    const QDir dir(m_exportDir);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString name = QStringLiteral("%1_%2.xlsx").arg(baseName, stamp);
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1_%2_%3.xlsx").arg(baseName, stamp).arg(n);
    return dir.filePath(name);
}
