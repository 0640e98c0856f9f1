#include "CAppCore.h"

#include <QCoreApplication>
#include <QDir>

CAppCore::CAppCore(const QString& connectionTag)
    : m_db(connectionTag)
{
}

void CAppCore::Start(const QString& iniPath)
{
    m_log.Open(kLogName); // a log that cannot be opened is not an error
    m_db.DBTariff().close();
    m_settings = CSettings::Read(iniPath);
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
