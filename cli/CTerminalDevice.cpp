/*
 * Implements the write-only standard-error device. Each write is decoded as UTF-8, escaped by
 * TerminalText, and written to the descriptor until every byte has gone out or a real error
 * occurs.
 */
#include "cli/CTerminalDevice.h"

#include "shell/EscapedText.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

CTerminalDevice::CTerminalDevice(int fd)
    : m_fd(fd)
{
    setOpenMode(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 CTerminalDevice::readData(char*, qint64)
{
    return -1;
}

qint64 CTerminalDevice::writeData(const char* data, qint64 size)
{
    // The decoder keeps its state between calls, so a character split across two writes is decoded
    // once both halves arrive.
    const QByteArray bytes = TerminalText(m_decoder.decode(QByteArrayView(data, size))).toUtf8();
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
            return -1;
        }
        p += n;
        left -= n;
    }
    return size;
}
