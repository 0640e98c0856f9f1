/*
 * Starts a run's core: it opens the log and stores the settings, then logs their problems and
 * warnings. Next it configures the connections and sets the rating statement kind and tracing.
 * Qt's messages reach the log of the core started last through a weak pointer guarded by a mutex,
 * so a message arriving after that log is gone is dropped.
 */
#include "shell/CAppCore.h"

#include "billing/CRatingStatements.h"
#include "shell/EscapedText.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

std::mutex g_qtLogMutex;
// Weak, so the handler never keeps a log alive; Start points it at its own log.
std::weak_ptr<CLogFile> g_qtLog;

void QtMessageToLog(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // A fatal message goes to standard error and the process aborts, because a handler must not
    // return from a fatal message.
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "pricel: %s\n", TerminalText(message).toLocal8Bit().constData());
        std::abort();
    }
    std::shared_ptr<CLogFile> log;
    {
        // Only the pointer copy is made under the lock; the write itself happens outside it.
        const std::lock_guard<std::mutex> lock(g_qtLogMutex);
        log = g_qtLog.lock();
    }
    if (log)
        log->Write(QStringLiteral("\nQt: ") + EscapedText(message) + QLatin1Char('\n'));
}

} // namespace

void CAppCore::RouteQtMessagesToLog()
{
    qInstallMessageHandler(QtMessageToLog);
}

CAppCore::CAppCore(const QString& connectionTag)
    : m_db(connectionTag)
{
}

void CAppCore::Start(const QString& iniPath)
{
    // An empty path makes the settings file be searched for beside the program; otherwise the
    // given file is read.
    Start(iniPath.isEmpty() ? CSettings::ReadFound(QCoreApplication::applicationDirPath())
                            : CSettings::Read(iniPath));
}

void CAppCore::Start(const CSettings& settings)
{
    // A log that cannot be opened stops nothing; its entries are reported
    // where the failure sink says (standard error by default).
    m_log.log->Open(kLogName);
    {
        const std::lock_guard<std::mutex> lock(g_qtLogMutex);
        g_qtLog = m_log.log;
    }
    m_db.DBTariff().close();
    m_settings = settings;
    for (const QString& text : m_settings.problems + m_settings.warnings)
        m_log.log->Write(QLatin1Char('\n') + EscapedText(text) + QLatin1Char('\n'));
    m_db.Configure(m_settings);
    // literalRating selects the Literal kind; otherwise the Destinations kind.
    CRatingStatements::SetDefaultKind(m_settings.literalRating ? CRatingStatements::Kind::Literal
                                                               : CRatingStatements::Kind::Destinations);
    // Any nonzero debug value turns tracing on.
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

QString CAppCore::FoundIniPath()
{
    return CSettings::Find(QCoreApplication::applicationDirPath());
}
