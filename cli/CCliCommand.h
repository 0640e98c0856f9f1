#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include "shell/CSettings.h"

#include <memory>

class CAppCore;
class QCommandLineParser;
class QTextStream;

// What a command of the batch tool gets: the streams and a started,
// connected core on request.
class CCliContext {
public:
    static constexpr int kOk = 0;
    // A failure of no kind below (a cancel, a fault of the tool).
    static constexpr int kFailure = 1;
    static constexpr int kUsage = 2;
    static constexpr int kDbError = 3;
    static constexpr int kFileError = 4; // a template or output file
    // `report --send`: every letter was handed to the dialer, but standard
    // output could not be written; sending again would send them twice.
    static constexpr int kOutputAfterHandoff = 5;

    // `settings` as read from the configuration file, without problems.
    // `progress`: where the progress line goes (the descriptor of `err`
    // without its escaping); none: `err`.
    CCliContext(QTextStream& out, QTextStream& err, CSettings settings, QTextStream* progress = nullptr);
    ~CCliContext();

    QTextStream& Out() { return m_out; }
    QTextStream& Err() { return m_err; }
    QTextStream& Progress() { return m_progress ? *m_progress : m_err; }
    // Starts the core as the program does (log, settings) and runs the
    // connection sequence. False when the tariff database cannot be reached;
    // the reason is then on the error stream.
    bool Connect();
    CAppCore& Core();
    // Flushes standard output and checks that everything reached it. A
    // failure (a full disk, /dev/full, a closed pipe) is reported once on the
    // error stream; returns kFileError then, kOk otherwise.
    int FinishOutput();
    // Writes a command's failure to the log once the core (and so the log)
    // is started; before that the failure is on the error stream only.
    void LogFailure(const QString& text);

private:
    QTextStream& m_out;
    QTextStream& m_err;
    QTextStream* m_progress;
    CSettings m_settings;
    std::unique_ptr<CAppCore> m_core;
    bool m_outputFailed = false;
};

class CCliCommand {
public:
    virtual ~CCliCommand() = default;
    virtual QString Name() const = 0;
    // The arguments after the name, for the usage text.
    virtual QString Synopsis() const = 0;
    virtual QString Summary() const = 0;
    virtual QList<QCommandLineOption> Options() const { return {}; }
    // The options that name files to write: no two may name the same file.
    virtual QStringList OutputOptions() const { return {}; }
    // Checks option values; returns an error text for the usage message, or empty.
    virtual QString Validate(const QCommandLineParser&) const { return {}; }
    virtual int Run(CCliContext& context, const QCommandLineParser& args) = 0;
};
