#pragma once

#include <QIODevice>
#include <QStringDecoder>

// Standard error of the batch tool: every text reaches the descriptor with
// its control characters escaped as TerminalText does (line feeds stay), so
// that no stored text (a name, a file name from the dialer's INI, a server's
// message) can forge a line or drive the terminal, whichever message it
// travels in. UTF-8 split between two writes is put together first. The
// progress line, whose own carriage return and erase sequence must reach
// the terminal, writes to the descriptor apart from this.
class CTerminalDevice : public QIODevice {
public:
    explicit CTerminalDevice(int fd);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    int m_fd;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
};
