/*
 * Wraps a POSIX file descriptor with open, lock, read, write, seek and size calls that report
 * failure through their results. Open turns the mode flags into open(2) flags and takes a
 * non-blocking exclusive flock for any writable access. Only after that does it truncate or seek
 * to the end. Close releases the descriptor and its lock together, and every other call returns -1
 * or kInvalidPos while nothing is open.
 */
#include "shell/CFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CFile::~CFile()
{
    Close();
}

bool CFile::Open(const char* path, unsigned flags)
{
    // Reopening drops any earlier descriptor and its lock first, so a second Open on the same
    // object leaves nothing behind.
    Close();
    int access = O_RDONLY;
    // Read-write wins when both write bits are set; with neither bit, the file opens read-only.
    if (flags & modeReadWrite)
        access = O_RDWR;
    else if (flags & modeWrite)
        access = O_WRONLY;
    const bool create = flags & modeCreate;
    const bool truncate = flags & modeTruncate;

    // Never pass O_TRUNC here: the file may be held by another writer, and
    // cutting it before the lock is checked would destroy that writer's data.
    int oflags = access | O_CLOEXEC;
    if (create)
        oflags |= O_CREAT;
    const int fd = ::open(path, oflags, 0644);
    if (fd == -1)
        return false;

    if (access != O_RDONLY) {
        // LOCK_NB makes Open fail at once when another writer holds the file, instead of waiting
        // for it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // m_fd is set before the seek because SeekToEnd reads it; a failed seek closes the file again,
    // so a failed Open leaves nothing open.
    if ((flags & modeAppend) && SeekToEnd() == kInvalidPos) {
        Close();
        return false;
    }
    return true;
}

void CFile::Close()
{
    if (m_fd == -1)
        return;
    ::close(m_fd); // releases the lock as well
    m_fd = -1;
}

long long CFile::Read(void* buffer, std::size_t count)
{
    if (m_fd == -1)
        return -1;
    for (;;) {
        // EINTR restarts the read; a short count is returned as is, and 0 means end of file.
        const ssize_t n = ::read(m_fd, buffer, count);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

long long CFile::Write(const void* buffer, std::size_t count)
{
    if (m_fd == -1)
        return -1;
    const char* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    // Loops over short writes, so success always returns count; any error other than EINTR returns
    // -1, and bytes already written stay in the file.
    while (done < count) {
        const ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

long long CFile::WriteText(const char* text)
{
    return Write(text, std::strlen(text));
}

std::uint64_t CFile::SeekToEnd()
{
    if (m_fd == -1)
        return kInvalidPos;
    const off_t pos = ::lseek(m_fd, 0, SEEK_END);
    return pos < 0 ? kInvalidPos : static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::SeekTo(std::uint64_t offset)
{
    if (m_fd == -1)
        return kInvalidPos;
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET);
    return pos < 0 ? kInvalidPos : static_cast<std::uint64_t>(pos);
}

std::uint64_t CFile::GetSize() const
{
    struct stat st {};
    if (m_fd == -1 || ::fstat(m_fd, &st) != 0)
        return kInvalidPos;
    return static_cast<std::uint64_t>(st.st_size);
}

bool CFile::SetLength(std::uint64_t length)
{
    return m_fd != -1 && ::ftruncate(m_fd, static_cast<off_t>(length)) == 0;
}
