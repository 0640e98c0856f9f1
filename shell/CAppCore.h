#pragma once

#include "shell/db/CDbConnections.h"
#include "shell/CLogFile.h"
#include "shell/CSettings.h"

#include <QString>

#include <memory>

// What every run owns from start to end, with or without windows: the event
// log, the settings and the two connections.
class CAppCore {
public:
    static constexpr const char* kLogName = "Log.txt";
    static constexpr const char* kIniName = "pricel.ini";

    explicit CAppCore(const QString& connectionTag = QStringLiteral("main"));

    // Opens the log in the working directory, reads the settings and hands
    // them to the connections (not yet connected). What is wrong with the
    // file and what is worth a warning goes to the log; the caller decides
    // (Settings().problems: do not connect).
    // An empty path: the file is looked for (CSettings::ReadFound).
    void Start(const QString& iniPath);
    // The same with settings read already.
    void Start(const CSettings& settings);
    // The last start-up step, after the window took its font.
    void LogIniRead();

    // Qt's own messages ("QMYSQLResult::cleanup: unable to free statement
    // handle" after a lost connection) go into the log of the core started
    // last, never onto the user's terminal or window. The programs' mains
    // call it; tests keep Qt Test's own handler.
    static void RouteQtMessagesToLog();

    // pricel.ini beside the program file (the first place it is looked for).
    static QString DefaultIniPath();
    // The settings file a run without --config reads: the first of
    // CSettings::SearchPaths that exists; empty when none does.
    static QString FoundIniPath();

    // Shared: a job's worker left to end alone holds it (CJobRunner), so the
    // log stays a valid object after the core; it is closed with the core.
    CLogFile& Log() { return *m_log.log; }
    const CSettings& Settings() const { return m_settings; }
    CDbConnections& Db() { return m_db; }
    const CDbConnections& Db() const { return m_db; }

private:
    // Writes the stop entry when the core goes, whoever still holds the log.
    struct LogOwner {
        std::shared_ptr<CLogFile> log = std::make_shared<CLogFile>();
        ~LogOwner() { log->Stop(); }
    };
    LogOwner m_log; // first, so it is closed last
    CSettings m_settings;
    CDbConnections m_db;
};
