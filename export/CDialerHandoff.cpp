#include "export/CDialerHandoff.h"
#include "shell/Messages.h"

#include "shell/CError.h"

#include "export/CDialerLink.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

const QString CDialerHandoff::kJobListHeader = QStringLiteral("<?xml version=\"1.0\" encoding=\"CP866\" ?>\n");
const QString CDialerHandoff::kLockFileName = QStringLiteral("pricel-dialer.lock");

namespace {

// Attribute text that no value can break: markup characters as entities and
// everything beyond ASCII as character references, valid in any code page
// the header may name.
QString XmlAttribute(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                out += QStringLiteral("&#%1;").arg(c.unicode());
            else
                out += c;
        }
    }
    return out;
}

QString SystemText(int error)
{
    return Messages::SystemReason(error);
}

// Tests only: PRICEL_TEST_DIALER_KILL names a step ("created": the letter's
// file made, its text not yet written; "letter": the letter written, its job
// entry not; "job": the job entry written, the number not raised) at which
// the process kills itself as `kill -9` would, to prove that the next run
// recovers. PRICEL_TEST_DIALER_PAUSE_MS holds a hand-off that long after it
// read the number, so that two runs surely overlap. Neither is set in use.
void TestStop(const char* step)
{
    if (qgetenv("PRICEL_TEST_DIALER_KILL") == step)
        ::raise(SIGKILL);
}

void TestPause()
{
    const int ms = qEnvironmentVariableIntValue("PRICEL_TEST_DIALER_PAUSE_MS");
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

// A file descriptor closed on every path.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd != -1)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd)
    {
        if (m_fd != -1)
            ::close(m_fd);
        m_fd = fd;
    }
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd != -1; }
    // Closes and tells whether the system accepted the close; errno otherwise.
    bool Close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd == -1 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The hand-off lock: `flock` on a file that every program handing letters to
// this dialer opens, tried until `waitMs` has passed.
enum class LockResult { Held, Busy, NotOpened };
LockResult TakeLock(Fd& lock, const QString& path, int waitMs, int* error)
{
    // Read access is enough for flock, so users who may not write the file share it too.
    lock.Reset(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!lock.IsOpen()) {
        *error = errno;
        return LockResult::NotOpened;
    }
    QElapsedTimer waited;
    waited.start();
    while (::flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            *error = errno;
            return LockResult::NotOpened;
        }
        if (waited.elapsed() >= waitMs)
            return LockResult::Busy;
        QThread::msleep(20);
    }
    return LockResult::Held;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

// Makes a new name in `folder` last through a power cut; a folder that
// cannot be synced (some file systems) changes nothing of the result.
void SyncFolder(const QString& folder)
{
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsOpen())
        ::fsync(dir.Get());
}

} // namespace

CDialerHandoff::CDialerHandoff(const QString& dialerini, CLogFile* log)
    : m_log(log)
    , m_ini(dialerini)
{
    const qsizetype slash = dialerini.lastIndexOf(QLatin1Char('/'));
    m_dialerDir = slash < 0 ? QString() : dialerini.left(slash + 1);
    m_jobList = m_dialerDir + QStringLiteral("/schedules.xml");
    m_outDir = m_dialerDir + QStringLiteral("/out");
    if (m_ini.Exists()) {
        m_outDir = m_ini.ReadString(QStringLiteral("Path"), QStringLiteral("out"), m_outDir);
        m_jobList = m_ini.ReadString(QStringLiteral("Other"), QStringLiteral("ScheduleFileName"), m_jobList);
        if (!IsAbsolute(m_jobList))
            m_jobList = m_dialerDir + m_jobList;
    } else {
        Log(QStringLiteral("\nНе найден INI по указанному пути: ") + dialerini);
    }
}

void CDialerHandoff::Log(const QString& text)
{
    // Paths and numbers come from the dialer's INI: none may start a line.
    if (m_log)
        m_log->Write(EscapedLine(text));
}

bool CDialerHandoff::IsAbsolute(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) ||
           (path.size() >= 2 && path.at(1) == QLatin1Char(':'));
}

bool CDialerHandoff::ParseNumber(const QString& text, qint64* number)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value == std::numeric_limits<int>::max())
        return false;
    *number = value;
    return true;
}

QString CDialerHandoff::JobEntry(const QString& fileName, const QString& destindex, const QDateTime& when)
{
    return QStringLiteral("<Schedule FileName=\"") + XmlAttribute(fileName) + QStringLiteral("\" Number=\"") +
           XmlAttribute(destindex) + QStringLiteral("\" StartDate=\"") + when.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral("\" StartTime=\"") + when.toString(QStringLiteral("HH:mm:ss")) +
           QStringLiteral("\" Trying=\"9\" RC=\"0\" isTlg=\"0\" />\n");
}

QString CDialerHandoff::LockPath() const
{
    return m_dialerDir + kLockFileName;
}

QString CDialerHandoff::LetterPathOf(const QString& fileName) const
{
    return IsAbsolute(m_outDir) ? m_outDir + QLatin1Char('/') + fileName
                                : m_dialerDir + QLatin1Char('/') + m_outDir + QLatin1Char('/') + fileName;
}

bool CDialerHandoff::Listed(const QString& fileName) const
{
    QFile jobs(m_jobList);
    return jobs.open(QIODevice::ReadOnly) &&
           jobs.readAll().contains(
               (QStringLiteral("FileName=\"") + XmlAttribute(fileName) + QLatin1Char('"')).toLatin1());
}

CDialerHandoff::Outcome CDialerHandoff::Fail(Outcome outcome, const QString& error)
{
    outcome.error = error;
    Log(QStringLiteral("\n: ") + error);
    return outcome;
}

CDialerHandoff::Outcome CDialerHandoff::WriteLetter(const QString& reportText, const QString& destindex,
                                                    const QDateTime& now)
{
    QMutexLocker threads(&m_writing);
    Outcome outcome;
    if (m_dialerDir.isEmpty()) {
        // Without it every path would hang off the root folder.
        return Fail(outcome,
                    QStringLiteral("Не задан путь к INI программы Абонент ТИВАР (dialerini), письмо не записано"));
    }

    // From reading the number to raising it no other program hands over.
    Fd lock;
    int error = 0;
    switch (TakeLock(lock, LockPath(), m_lockWaitMs, &error)) {
    case LockResult::Held:
        break;
    case LockResult::Busy:
        outcome.busy = true;
        return Fail(outcome,
                    QStringLiteral("Файл блокировки %1 занят другой программой дольше %2 с: письмо не записано")
                        .arg(LockPath())
                        .arg(m_lockWaitMs / 1000.0));
    case LockResult::NotOpened:
        return Fail(outcome, QStringLiteral("Не удалось открыть файл блокировки %1: %2; письмо не записано")
                                 .arg(LockPath(), SystemText(error)));
    }

    const QString editNumber = m_ini.ReadString(QStringLiteral("Other"), QStringLiteral("EditNumber"), QString());
    const QString mmdd = m_ini.ReadString(QStringLiteral("Status"), QStringLiteral("MMDD"), QString());
    TestPause();
    qint64 number = 0;
    const bool raisable = ParseNumber(editNumber, &number);

    // The first name as the number stands in the file; a name taken is passed
    // over to the next number.
    Fd letter;
    for (int passed = 0;; ++passed) {
        outcome.letterName = mmdd + QLatin1Char('s') + (passed == 0 ? editNumber : QString::number(number));
        outcome.letterPath = LetterPathOf(outcome.letterName);
        if (outcome.letterName.contains(QLatin1Char('/')) || outcome.letterName.contains(QChar(0))) {
            const QString name = outcome.letterName;
            outcome.letterPath.clear();
            return Fail(outcome, QStringLiteral("Недопустимое имя файла отчета ") + name);
        }
        letter.Reset(
            ::open(QFile::encodeName(outcome.letterPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (letter.IsOpen())
            break;
        if (errno != EEXIST)
            return Fail(outcome, QStringLiteral("Не удалось создать файл ") + outcome.letterPath +
                                     QStringLiteral(": ") + SystemText(errno));
        if (!raisable)
            return Fail(outcome, QStringLiteral("Номер письма EditNumber не увеличен, файл ") + outcome.letterPath +
                                     QStringLiteral(" уже есть: письмо не записано"));
        if (passed + 1 >= kMaxNamesPassed || number + 1 >= std::numeric_limits<int>::max())
            return Fail(outcome,
                        QStringLiteral("Файл ") + outcome.letterPath +
                            QStringLiteral(" уже есть, свободного имени для письма не найдено: письмо не записано"));
        Log(QStringLiteral("\n: Файл ") + outcome.letterPath + QStringLiteral(" уже есть (") +
            (Listed(outcome.letterName)
                 ? QStringLiteral("на него есть задание в ") + m_jobList
                 : QStringLiteral("задания на него нет: оставлен прерванной отправкой или программой Абонент ТИВАР")) +
            QStringLiteral("): имя пропущено, номер письма увеличен"));
        ++number;
    }
    TestStop("created");

    // The letter is complete on disk before any job entry names it.
    const std::string text = CLogFile::ToCp1251(reportText);
    if (!WriteAll(letter.Get(), QByteArray(text.data(), static_cast<qsizetype>(text.size()))) ||
        ::fsync(letter.Get()) != 0 || !letter.Close()) {
        const int writeError = errno;
        // Ours alone and named nowhere: removed, so the name stays free.
        ::unlink(QFile::encodeName(outcome.letterPath).constData());
        return Fail(outcome, QStringLiteral("Не удалось записать файл ") + outcome.letterPath + QStringLiteral(": ") +
                                 SystemText(writeError));
    }
    SyncFolder(QFileInfo(outcome.letterPath).absolutePath());
    TestStop("letter");

    // The job entry is appended whole; a write that fails half-way is cut back.
    QString jobError;
    Fd jobs(::open(QFile::encodeName(m_jobList).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!jobs.IsOpen()) {
        jobError =
            QStringLiteral("Не удалось открыть файл заданий ") + m_jobList + QStringLiteral(": ") + SystemText(errno);
    } else {
        struct stat st {};
        QString entry = JobEntry(outcome.letterName, destindex, now);
        const bool sized = ::fstat(jobs.Get(), &st) == 0;
        if (sized && st.st_size == 0)
            entry.prepend(kJobListHeader);
        if (!sized || !WriteAll(jobs.Get(), entry.toLatin1()) || ::fsync(jobs.Get()) != 0) {
            const int writeError = errno;
            if (sized)
                ::ftruncate(jobs.Get(), st.st_size);
            jobError = QStringLiteral("Не удалось записать в файл заданий ") + m_jobList + QStringLiteral(": ") +
                       SystemText(writeError);
        } else if (!jobs.Close()) {
            jobError = QStringLiteral("Не удалось записать в файл заданий ") + m_jobList + QStringLiteral(": ") +
                       SystemText(errno);
        } else if (st.st_size == 0) {
            SyncFolder(QFileInfo(m_jobList).absolutePath());
        }
    }
    if (!jobError.isEmpty()) {
        outcome.error =
            jobError + QStringLiteral("; письмо ") + outcome.letterPath +
            QStringLiteral(
                " осталось без задания, программа Абонент ТИВАР его не отправит, имя больше не используется");
        Log(QStringLiteral("\n: ") + outcome.error);
    } else {
        TestStop("job");
    }

    // Raised past the letter also when it went without its job entry, so the
    // next letter takes a new name (a name not raised past is passed over
    // all the same, as the file is there).
    if (!raisable) {
        Log(QStringLiteral("\n: Номер письма EditNumber (\"") + editNumber + QStringLiteral("\") в ") + m_ini.Path() +
            QStringLiteral(" не целое число: не удалось увеличить"));
    } else {
        try {
            m_ini.WriteInteger(QStringLiteral("Other"), QStringLiteral("EditNumber"), number + 1);
        } catch (const CFileError& why) {
            // Said, never thrown on: the letter is with the dialer already.
            const QString said = QStringLiteral("Не удалось записать номер письма EditNumber в ") + m_ini.Path() +
                                 QStringLiteral(": ") + why.Text();
            {
                QMutexLocker numberLock(&m_numberErrorLock);
                m_numberError = said;
            }
            Log(QStringLiteral("\n: ") + said);
        }
    }
    if (!outcome.error.isEmpty())
        return outcome;
    outcome.handed = true;
    Log(QStringLiteral("\n: Письмо ") + outcome.letterPath + QStringLiteral(" передано программе Абонент ТИВАР"));
    return outcome;
}

bool CDialerHandoff::NotifyDialer()
{
    return CDialerLink::Post();
}
