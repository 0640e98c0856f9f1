#pragma once

#include "shell/CFile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QString;

// The program's event log, shared by every process that runs here: the
// window and any number of batch runs append to the same file. Texts are
// appended as windows-1251 bytes as given (callers put in their own line
// feeds), with a line feed added to one that does not end with its own, so
// that no entry runs into the next process's; only the start and stop
// entries carry a time stamp.
//
// Each entry is appended whole: under a short blocking lock across processes
// (flock, waited for a bounded time) on a file opened for appending, and an
// entry that fails half-way is cut off again. Every write goes straight to
// the file, so the log is complete up to the last entry even after a crash.
// An entry that cannot be written (the log could not be opened, the lock
// was not had in time, a full disk) is handed to the failure sink, one
// report per entry, never dropped without a word.
//
// Jobs log from their worker threads and may outlive the window that owns
// the log: they hold it by shared ownership (see CAppCore), and after Stop()
// their entries go to the failure sink's default, standard error.
class CLogFile : public CFile, public std::enable_shared_from_this<CLogFile> {
public:
    // Told of an entry that was not written: why, and the entry as given.
    // Called on the writing thread; it must not write to this log.
    using FailureSink = std::function<void(const QString& reason, const QString& entry)>;

    // How long an entry waits for another process's entry.
    static constexpr int kLockWaitMs = 2000;
    // After one such wait ran out, until an entry gets through again: a
    // process that holds the lock for good (an old copy) does not stall
    // every entry of this one.
    static constexpr int kBusyLockWaitMs = 50;

    CLogFile() = default;
    virtual ~CLogFile();

    // Opens for appending (created when missing), then writes the start
    // entry. False when the file cannot be opened; the failure is reported
    // with the next entry.
    bool Open(const char* fileName);
    // Writes the stop entry and closes. Later entries go to the sink's
    // default (standard error). The destructor does it too.
    void Stop();

    void Write(const char* text);
    void Write(const char* text, std::size_t length);
    // Program texts are Unicode; the file holds windows-1251.
    void Write(const QString& text);
    void WriteTimeStamp();
    // The statement text followed by CR LF, only while tracing is on; its
    // own line breaks (and other control characters) escaped, so that each
    // line of the log is one entry's. With values: a second line of them.
    void TraceSql(const QString& statement);
    void TraceSql(const QString& statement, const QString& values);

    // Follows the `debug` setting.
    void SetTraceEnabled(bool on) { m_trace = on; }
    bool TraceEnabled() const { return m_trace; }

    // Where entries that were not written are reported; empty: standard error.
    void SetFailureSink(FailureSink sink);
    // The report on standard error, one line: the reason and the entry with
    // its control characters escaped.
    static void ReportToStandardError(const QString& reason, const QString& entry);

    // "MM.DD hh:mm:ss.mmm " as the stamp is written.
    static std::string FormatTimeStamp(int month, int day, int hour, int minute, int second, int millisecond);
    static std::string ToCp1251(const QString& text);

private:
    // One entry, whole or not at all. False with the reason when not written.
    bool AppendEntry(const char* bytes, std::size_t length, std::string* reason);
    void Entry(const char* bytes, std::size_t length);
    void Report(const std::string& reason, const char* bytes, std::size_t length);
    bool LockFile(std::string* reason);
    static std::string StampText();

    std::atomic<bool> m_trace{false};
    // Threads of this process share the descriptor (and so its flock):
    // they take turns here first.
    std::mutex m_write;
    bool m_stopped = false;
    std::string m_name;
    std::string m_openError; // why Open failed; empty when it was not tried
    bool m_lockBusy = false;
    // Apart from m_write, so that clearing the sink waits for a report
    // under way (the window that receives it may be going away).
    std::mutex m_report;
    FailureSink m_sink;
};
