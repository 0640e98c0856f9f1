#include "CAppCore.h"

#include <QCoreApplication>
#include <QDir>

CAppCore::CAppCore(const QString& connectionTag)
    : m_db(connectionTag)
{
}

void CAppCore::Start(const QString& iniPath)
{
    Start(CSettings::Read(iniPath));
}

void CAppCore::Start(const CSettings& settings)
{
    m_log.Open(kLogName); // a log that cannot be opened is not an error
    m_db.DBTariff().close();
    m_settings = settings;
    for (const QString& text : m_settings.problems + m_settings.warnings)
        m_log.Write(QLatin1Char('\n') + text + QLatin1Char('\n'));
    m_db.Configure(m_settings);
    m_log.SetTraceEnabled(m_settings.debug != 0);
}

void CAppCore::LogIniRead()
{
    m_log.Write(QStringLiteral("\nПрочитали INI\n"));
}

QString CAppCore::DefaultIniPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kIniName));
}
