#include "shell/CAppCore.h"

#include "billing/CRatingStatements.h"
#include "shell/EscapedText.h"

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
    // A log that cannot be opened stops nothing; its entries are reported
    // where the failure sink says (standard error by default).
    m_log.log->Open(kLogName);
    m_db.DBTariff().close();
    m_settings = settings;
    for (const QString& text : m_settings.problems + m_settings.warnings)
        m_log.log->Write(QLatin1Char('\n') + EscapedText(text) + QLatin1Char('\n'));
    m_db.Configure(m_settings);
    CRatingStatements::SetDefaultKind(m_settings.literalRating ? CRatingStatements::Kind::Literal
                                                               : CRatingStatements::Kind::Destinations);
    m_log.log->SetTraceEnabled(m_settings.debug != 0);
}

void CAppCore::LogIniRead()
{
    m_log.log->Write(QStringLiteral("\nПрочитали INI\n"));
}

QString CAppCore::DefaultIniPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kIniName));
}
