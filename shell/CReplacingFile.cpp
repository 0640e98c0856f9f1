#include "shell/CReplacingFile.h"

#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "shell/Messages.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool CReplacingFile::s_unnamedFiles = true;

namespace {

QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// ".pricel-<8 hex>-<the target's name, shortened>.part" beside the target.
QByteArray HiddenName(const QByteArray& path)
{
    const QByteArray folder = FolderOf(path);
    QString base = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)).left(48);
    const QByteArray name = ".pricel-" +
                            QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') +
                            '-' + QFile::encodeName(base) + ".part";
    return (folder == "/" ? folder : folder + '/') + name;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Each write call until all is written; EINTR retried.
bool WriteAll(int fd, const char* data, qint64 size, int* error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(std::min<qint64>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        if (n == 0) {
            *error = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

CReplacingFile::CReplacingFile(QString target)
    : m_target(std::move(target))
{
}

CReplacingFile::~CReplacingFile()
{
    Cancel();
}

QString CReplacingFile::Reason(int code)
{
    const QString system = code > 0 ? QString::fromLocal8Bit(std::strerror(code)) : QString();
    switch (code) {
    case kDevice:
        return QStringLiteral("это устройство, а не обычный файл; программа его не заменяет");
    case kPipe:
        return QStringLiteral("это канал (FIFO), а не обычный файл; программа его не заменяет");
    case kSocket:
        return QStringLiteral("это сокет, а не обычный файл; программа его не заменяет");
    case kNotRegular:
        return QStringLiteral("это не обычный файл; программа его не заменяет");
    // In the words of a file being written.
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на запись (%1)").arg(system);
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("нет такой папки (%1)").arg(system);
    default:
        return Messages::SystemReason(code);
    }
}

int CReplacingFile::KindError(unsigned mode)
{
    if (S_ISREG(mode))
        return 0;
    if (S_ISDIR(mode))
        return EISDIR;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return kDevice;
    if (S_ISFIFO(mode))
        return kPipe;
    if (S_ISSOCK(mode))
        return kSocket;
    return kNotRegular;
}

namespace {

// The path a write would reach: every symbolic link followed, also one that
// names a file not there yet. False (with errno) for a loop or a bad link.
bool FollowLinks(QByteArray* path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path->constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path->constData(), target, sizeof target - 1);
        if (n < 0)
            return false;
        const QByteArray next(target, n);
        *path = next.startsWith('/') ? next : FolderOf(*path) + '/' + next;
    }
    errno = ELOOP;
    return false;
}

} // namespace

int CReplacingFile::CheckTarget(const QString& target, bool allowPipe, QByteArray* resolved)
{
    QByteArray path = QFile::encodeName(target);
    if (!FollowLinks(&path))
        return errno;
    if (resolved)
        *resolved = path;
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return S_ISFIFO(st.st_mode) && allowPipe ? 0 : KindError(st.st_mode);
    if (errno != ENOENT)
        return errno;
    // A new file: its folder must be there already; it is never made here.
    if (::stat(FolderOf(path).constData(), &st) != 0)
        return errno == ENOENT ? ENOENT : errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int CReplacingFile::FolderWriteError(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    int fd = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd == -1 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray probe = path + "/.pricel-probe-XXXXXX";
        fd = ::mkstemp(probe.data());
        if (fd != -1)
            ::unlink(probe.constData());
    }
    if (fd == -1)
        return errno;
    ::close(fd);
    return 0;
}

QString CReplacingFile::TargetProblem(const QString& target, bool allowPipe)
{
    const int code = CheckTarget(target, allowPipe);
    if (code == 0)
        return {};
    return QStringLiteral("Файл «%1» не записан: %2.").arg(target, Reason(code));
}

bool CReplacingFile::Fail(const QString& what, int errorNumber, bool logged)
{
    m_failed = true;
    m_errno = errorNumber;
    m_error = what.arg(m_target) + QStringLiteral(": ") + Reason(errorNumber) + QLatin1Char('.');
    if (m_existed)
        m_error += QStringLiteral(" Прежний файл не изменён.");
    if (m_log && logged)
        m_log->Write(QStringLiteral("\n") + EscapedText(m_error) + QStringLiteral("\n"));
    return false;
}

void CReplacingFile::SetFailed(int errorNumber)
{
    Fail(QStringLiteral("Не удалось записать файл «%1»"), errorNumber ? errorNumber : EIO);
}

bool CReplacingFile::Open()
{
    Cancel();
    m_failed = false;
    m_error.clear();
    m_errno = 0;
    m_inPlace = false;
    // A link is replaced in the file it points to, as writing through it
    // would; what is there must be a regular file (or nothing, in a folder
    // that exists): a device, a FIFO, a socket or a folder is never replaced.
    m_path = QFile::encodeName(m_target);
    struct stat st {};
    const bool existed = ::stat(m_path.constData(), &st) == 0;
    m_existed = existed && S_ISREG(st.st_mode);
    if (const int refused = CheckTarget(m_target, m_allowPipe, &m_path); refused != 0)
        return Fail(QStringLiteral("Не удалось создать файл «%1»"), refused);
    if (::stat(m_path.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
        return OpenPipe();
    const QByteArray folder = FolderOf(m_path);
    SweepLeftovers(QFile::decodeName(folder));

    if (s_unnamedFiles) {
        // 0666 less the umask: the mode any new file of the user gets.
        m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd == -1 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Fail(QStringLiteral("Не удалось создать файл «%1»"), errno);
    }
    if (m_fd == -1 && !OpenNamed(folder))
        return false;
    // Held until the file is in place or removed: the sweep of another
    // process leaves a held file alone.
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    if (m_keepMode && existed && ::fchmod(m_fd, st.st_mode & 07777) != 0) {
        const int error = errno;
        Cancel();
        return Fail(QStringLiteral("Не удалось создать файл «%1»"), error);
    }
    return true;
}

bool CReplacingFile::OpenPipe()
{
    // Without a reader the open would wait for ever: refused instead.
    const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return Fail(QStringLiteral("Не удалось записать в канал «%1»"), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        return Fail(QStringLiteral("Не удалось записать в канал «%1»"), kNotRegular);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_inPlace = true;
    return true;
}

bool CReplacingFile::OpenNamed(const QByteArray& folder)
{
    (void)folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = HiddenName(m_path);
        const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd == -1) {
            if (errno == EEXIST)
                continue;
            return Fail(QStringLiteral("Не удалось создать файл «%1»"), errno);
        }
        // A sweep may have taken the new file for a leftover between the
        // create and the lock: then it is gone or held, and another name is tried.
        struct stat own {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &own) == 0 && ::lstat(name.constData(), &named) == 0 &&
            SameFile(own, named)) {
            m_fd = fd;
            m_named = name;
            return true;
        }
        ::close(fd);
    }
    return Fail(QStringLiteral("Не удалось создать файл «%1»"), EEXIST);
}

bool CReplacingFile::Write(const char* data, qint64 size)
{
    if (m_fd == -1 || m_failed)
        return false;
    int error = 0;
    if (m_inPlace) {
        // A reader that goes away is a failure to report, not a signal that
        // ends the program: SIGPIPE is held back for this thread and taken.
        sigset_t pipe, old;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
        const bool ok = WriteAll(m_fd, data, size, &error);
        if (!ok && error == EPIPE) {
            const struct timespec none {};
            while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!ok)
            return Fail(QStringLiteral("Не удалось записать в канал «%1»"), error);
        return true;
    }
    if (!WriteAll(m_fd, data, size, &error))
        return Fail(QStringLiteral("Не удалось записать файл «%1»"), error);
    return true;
}

bool CReplacingFile::Write(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

bool CReplacingFile::Commit()
{
    return Place(true);
}

bool CReplacingFile::CommitNew()
{
    return Place(false);
}

bool CReplacingFile::CommitFresh(const std::function<QString()>& next, int tries)
{
    for (int n = 1;; ++n) {
        if (Place(false, n < tries))
            return true;
        if (m_failed || m_fd == -1 || m_errno != EEXIST)
            return false;
        m_target = next();
        m_path = QFile::encodeName(m_target);
    }
}

bool CReplacingFile::Place(bool replace, bool keepIfTaken)
{
    if (m_fd == -1 || m_failed) {
        Cancel();
        return false;
    }
    if (m_inPlace) {
        // Nothing to rename: the reader has had every byte.
        const int fd = m_fd;
        m_fd = -1;
        m_inPlace = false;
        if (::close(fd) != 0)
            return Fail(QStringLiteral("Не удалось записать в канал «%1»"), errno);
        return true;
    }
    auto fail = [this, replace, keepIfTaken](int error) {
        if (keepIfTaken && !replace && error == EEXIST) {
            m_errno = error;
            return false;
        }
        Cancel();
        // A name taken meanwhile is the caller's to handle (it picks another).
        return Fail(QStringLiteral("Не удалось записать файл «%1»"), error, replace || error != EEXIST);
    };
    // Written through to the disk before the name points at it: a power cut
    // after the rename must not leave an empty file under the name.
    if (::fsync(m_fd) != 0)
        return fail(errno);
    if (m_named.isEmpty()) {
        // Through /proc, or (without it) by the descriptor itself.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        const auto linkTo = [&](const QByteArray& name) {
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            return errno == ENOENT && ::linkat(m_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0;
        };
        if (!replace) {
            // A link fails on a name that exists, so another run's file of
            // the same name is never replaced.
            if (!linkTo(m_path))
                return fail(errno);
        } else {
            // An unnamed file gets a hidden name first: a link cannot replace a file.
            for (int attempt = 0; attempt < 100 && m_named.isEmpty(); ++attempt) {
                const QByteArray name = HiddenName(m_path);
                if (linkTo(name))
                    m_named = name;
                else if (errno != EEXIST)
                    return fail(errno);
            }
            if (m_named.isEmpty())
                return fail(EEXIST);
        }
    }
    if (!m_named.isEmpty()) {
        if (replace) {
            // Judged again at the last moment: a node made meanwhile under
            // the name is not replaced either.
            struct stat now {};
            if (::lstat(m_path.constData(), &now) == 0 && !S_ISREG(now.st_mode))
                return fail(KindError(now.st_mode));
            if (::rename(m_named.constData(), m_path.constData()) != 0)
                return fail(errno);
        } else {
            if (::link(m_named.constData(), m_path.constData()) != 0)
                return fail(errno);
            ::unlink(m_named.constData());
        }
        m_named.clear(); // now the target's name: never removed from here on
    }
    const int fd = m_fd;
    m_fd = -1;
    ::close(fd); // the content is synced: nothing is left for close to report
    // The new name itself survives a power cut only once the folder is written.
    const int folder = ::open(FolderOf(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder != -1) {
        const bool synced = ::fsync(folder) == 0 || errno == EINVAL;
        const int error = errno;
        ::close(folder);
        if (!synced) {
            m_failed = true;
            m_errno = error;
            m_error =
                QStringLiteral("Файл «%1» записан, но папка не сохранена на диске: %2.").arg(m_target, Reason(error));
            if (m_log)
                m_log->Write(QStringLiteral("\n") + EscapedText(m_error) + QStringLiteral("\n"));
            return false;
        }
    }
    return true;
}

void CReplacingFile::Cancel()
{
    if (!m_named.isEmpty()) {
        ::unlink(m_named.constData()); // while still held, so no sweep reads it meanwhile
        m_named.clear();
    }
    if (m_fd != -1) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_inPlace = false;
}

QString CReplacingFile::PendingPath() const
{
    if (m_fd == -1)
        return {};
    return m_named.isEmpty() ? QStringLiteral("/proc/self/fd/%1").arg(m_fd) : QFile::decodeName(m_named);
}

bool CReplacingFile::IsTemporaryName(const QString& name)
{
    static const QRegularExpression own(QStringLiteral("^\\.pricel-[0-9a-f]{8}-.*\\.part$"),
                                        QRegularExpression::DotMatchesEverythingOption);
    return own.match(name).hasMatch();
}

namespace {

// What older versions left: the workbook's sheet stream, its package (and
// the zip library's own temporary of it), the DBF table's hidden name.
bool IsOlderTemporaryName(const QString& name)
{
    static const QRegularExpression older(
        QStringLiteral("^(?:\\.pricel-sheet-[A-Za-z0-9]{6}"
                       "|\\..+\\.xlsx\\.[0-9]+-[0-9a-f]{8}\\.part(?:\\.[A-Za-z0-9]{6})?"
                       "|\\..+\\.[0-9a-f]{8}\\.part)$"),
        QRegularExpression::DotMatchesEverythingOption);
    return older.match(name).hasMatch();
}

} // namespace

int CReplacingFile::SweepLeftovers(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return 0;
    // Older versions held no lock: their files are taken only once nobody
    // has written them for an hour.
    const qint64 olderBefore = QDateTime::currentSecsSinceEpoch() - 3600;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const bool own = IsTemporaryName(name);
        if (!own && !IsOlderTemporaryName(name))
            continue;
        const QByteArray file = path + '/' + entry->d_name;
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd == -1)
            continue;
        struct stat held {
        }, named{};
        // A live writer holds its lock until the file is in place or removed.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && (own || held.st_mtime < olderBefore) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(file.constData(), &named) == 0 && SameFile(held, named) &&
            ::unlink(file.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

CReplacingDevice::CReplacingDevice(CReplacingFile& file)
    : m_file(file)
{
    setOpenMode(QIODevice::WriteOnly | QIODevice::Unbuffered);
    m_gathered.reserve(64 * 1024);
}

qint64 CReplacingDevice::readData(char*, qint64)
{
    return -1;
}

qint64 CReplacingDevice::writeData(const char* data, qint64 size)
{
    constexpr qint64 kGathered = 64 * 1024;
    if (m_gathered.size() + size > kGathered && !Drain())
        return -1;
    if (size >= kGathered) {
        if (!m_file.Write(data, size)) {
            setErrorString(m_file.Error());
            return -1;
        }
        return size;
    }
    m_gathered.append(data, size);
    return size;
}

bool CReplacingDevice::Drain()
{
    const bool ok = m_file.Write(m_gathered);
    m_gathered.clear();
    if (!ok)
        setErrorString(m_file.Error());
    return ok;
}

bool CReplacingDevice::Finish()
{
    return Drain();
}
