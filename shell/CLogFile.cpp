/*
 * Appends entries to a log file that several processes share, each entry whole or not at all. Open
 * uses O_APPEND without a lock and writes a stamped start entry. Every Write variant funnels into
 * Entry, which adds a missing line feed and calls AppendEntry under the in-process mutex m_write.
 * AppendEntry takes a bounded flock, writes, cuts back a partial write and unlocks. Entries that
 * fail go to Report, which decodes them and hands them to the failure sink or standard error under
 * the separate m_report mutex.
 */
#include "shell/CLogFile.h"

#include "shell/EscapedText.h"
#include "shell/Messages.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

QString FromCp1251(const char* bytes, std::size_t length)
{
    // Without a windows-1251 codec the bytes are read as Latin-1, so a report still carries the
    // entry.
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes, static_cast<qsizetype>(length));
    return decoder.decode(QByteArrayView(bytes, static_cast<qsizetype>(length)));
}

std::string SystemText(int error)
{
    return Messages::SystemReason(error).toStdString();
}

} // namespace

CLogFile::~CLogFile()
{
    Stop();
}

bool CLogFile::Open(const char* fileName)
{
    {
        // m_write is held while the descriptor is swapped, so no other thread's entry reaches a
        // half-opened log.
        const std::lock_guard<std::mutex> lock(m_write);
        CFile::Close();
        m_name = fileName;
        // A reopened log starts fresh: neither an earlier Stop nor an earlier lock timeout carries
        // over.
        m_stopped = false;
        m_lockBusy = false;
        // Appending, without a lock of its own: every entry takes the lock
        // for as long as it is written, so other processes log too.
        const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd == -1) {
            // Kept instead of reported here: the next entry finds the log not open and is reported
            // together with this reason.
            m_openError = "файл " + m_name + " не открыт: " + SystemText(errno);
            return false;
        }
        m_openError.clear();
        m_fd = fd;
    }
    // Written after the block ends, because Entry takes m_write itself.
    const std::string start = StampText() + "Started\n";
    Entry(start.data(), start.size());
    return true;
}

void CLogFile::Stop()
{
    const std::string stop = StampText() + "\nStopped\n";
    std::string reason;
    {
        const std::lock_guard<std::mutex> lock(m_write);
        if (!IsOpen())
            return;
        const bool written = AppendEntry(stop.data(), stop.size(), &reason);
        CFile::Close();
        m_stopped = true;
        // A stop entry that was written leaves no reason; a failed one is reported only after
        // m_write is released.
        if (written)
            reason.clear();
    }
    // The sink may reach a window that goes away with the log's owner:
    // from now on standard error hears of entries that come too late.
    SetFailureSink({});
    if (!reason.empty())
        Report(reason, stop.data(), stop.size());
}

void CLogFile::SetFailureSink(FailureSink sink)
{
    const std::lock_guard<std::mutex> lock(m_report);
    m_sink = std::move(sink);
}

void CLogFile::Report(const std::string& reason, const char* bytes, std::size_t length)
{
    const QString why = QString::fromStdString(reason);
    const QString entry = FromCp1251(bytes, length);
    // The decoding happens before the lock, so m_report covers only the sink call, and clearing
    // the sink waits for at most one report.
    const std::lock_guard<std::mutex> lock(m_report);
    if (m_sink)
        m_sink(why, entry);
    else
        ReportToStandardError(why, entry);
}

void CLogFile::ReportToStandardError(const QString& reason, const QString& entry)
{
    // Line feeds in the reason become spaces and the entry is escaped, so each report stays a
    // single line.
    const QByteArray line = (QStringLiteral("Запись журнала не сделана (") +
                             TerminalText(reason).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QStringLiteral("): ") +
                             EscapedText(entry) + QLatin1Char('\n'))
                                .toUtf8();
    // One write: the line is not torn by another thread's report.
    ssize_t ignored = ::write(STDERR_FILENO, line.constData(), static_cast<std::size_t>(line.size()));
    (void)ignored;
}

void CLogFile::Write(const char* text)
{
    Write(text, std::strlen(text));
}

void CLogFile::Write(const char* text, std::size_t length)
{
    Entry(text, length);
}

void CLogFile::Write(const QString& text)
{
    const std::string bytes = ToCp1251(text);
    Entry(bytes.data(), bytes.size());
}

void CLogFile::WriteTimeStamp()
{
    const std::string stamp = StampText();
    Entry(stamp.data(), stamp.size());
}

void CLogFile::TraceSql(const QString& statement)
{
    // m_trace is atomic, so it is read here without taking m_write.
    if (m_trace)
        Write(EscapedText(statement) + QStringLiteral("\r\n"));
}

void CLogFile::TraceSql(const QString& statement, const QString& values)
{
    if (m_trace)
        Write(EscapedText(statement) + QStringLiteral("\r\n-- values: ") + EscapedText(values) +
              QStringLiteral("\r\n"));
}

void CLogFile::Entry(const char* bytes, std::size_t length)
{
    if (length == 0)
        return;
    // Every entry ends its line: the next one, of this process or another,
    // starts on a line of its own.
    std::string ended;
    const char* written = bytes;
    std::size_t writtenLength = length;
    // For example, "abc" (3 bytes) is copied to "abc\n" (4 bytes) before it is written, while
    // "abc\n" is written as given; a report still gets the caller's original bytes.
    if (bytes[length - 1] != '\n') {
        ended.assign(bytes, length);
        ended += '\n';
        written = ended.data();
        writtenLength = ended.size();
    }
    std::string reason;
    {
        const std::lock_guard<std::mutex> lock(m_write);
        // The order decides the reason: an open log writes; after Stop the reason is that the log
        // is closed; a failed Open gives its stored reason; a log never opened drops the entry
        // silently.
        if (IsOpen()) {
            if (AppendEntry(written, writtenLength, &reason))
                return;
        } else if (m_stopped) {
            reason = "журнал " + m_name + " уже закрыт";
        } else if (!m_openError.empty()) {
            reason = m_openError;
        } else {
            return; // never opened: there is no log to speak of
        }
    }
    // Reported outside m_write, since the sink may take its time and only m_report is needed.
    Report(reason, bytes, length);
}

bool CLogFile::LockFile(std::string* reason)
{
    using Clock = std::chrono::steady_clock;
    // The wait is kLockWaitMs (2000 ms) normally, and kBusyLockWaitMs (50 ms) once a wait has run
    // out, until a lock succeeds and clears m_lockBusy.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_lockBusy ? kBusyLockWaitMs : kLockWaitMs);
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_lockBusy = false;
            return true;
        }
        // An interrupted flock is tried again at once, without a pause.
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            // A file system without locks: appending still keeps entries apart.
            return true;
        }
        if (Clock::now() >= deadline) {
            m_lockBusy = true;
            *reason =
                "журнал " + m_name + " занят другой программой дольше " + std::to_string(kLockWaitMs / 1000) + " с";
            return false;
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles from 200 µs (400, 800, … 6400 µs) and then stays at the 10000 µs cap.
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
}

bool CLogFile::AppendEntry(const char* bytes, std::size_t length, std::string* reason)
{
    if (!LockFile(reason))
        return false;
    struct stat before {};
    // The size before the write is where a partial entry is cut back to; when fstat fails, no cut
    // is tried.
    const bool sized = ::fstat(m_fd, &before) == 0;
    const long long written = CFile::Write(bytes, length);
    // Anything short of the full length is a failure, since CFile::Write returns the whole count
    // on success.
    bool ok = written == static_cast<long long>(length);
    if (!ok) {
        *reason = "запись в " + m_name + " не удалась: " + SystemText(errno);
        // Half an entry would run into the next one: cut it off again.
        if (sized) {
            const int cut = ::ftruncate(m_fd, before.st_size);
            (void)cut; // nothing more to do when even that fails
        }
    }
    ::flock(m_fd, LOCK_UN);
    return ok;
}

std::string CLogFile::StampText()
{
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    struct tm local {};
    const time_t seconds = tv.tv_sec;
    ::localtime_r(&seconds, &local);
    // tm_mon counts from 0, hence the +1; microseconds become milliseconds by dividing by 1000, so
    // 42999 µs is written as 042.
    return "\n" + FormatTimeStamp(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                  static_cast<int>(tv.tv_usec / 1000));
}

std::string CLogFile::FormatTimeStamp(int month, int day, int hour, int minute, int second, int millisecond)
{
    char buffer[64];
    // Each field is padded with zeros to two digits (milliseconds to three), and the stamp ends
    // with a space before the entry's text.
    std::snprintf(buffer, sizeof buffer, "%02d.%02d %02d:%02d:%02d.%03d ", month, day, hour, minute, second,
                  millisecond);
    return buffer;
}

std::string CLogFile::ToCp1251(const QString& text)
{
    // Characters outside windows-1251 become '?' rather than being dropped.
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    // Without the codec, toLatin1 is used, which turns characters outside Latin-1 into '?'.
    if (!encoder.isValid())
        return text.toLatin1().toStdString();
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
