#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class CReplacingFile;
class QIODevice;

// Writes a zip package front to back into a replacing file. Small parts are
// deflated whole; one large part at a time is streamed: what is written to
// the device Begin gives is deflated and written on a thread of its own while
// the writer goes on producing, through a few buffers of bounded size, so the
// part is never held whole nor put into a scratch file. Its local header is
// completed in place (a positioned write) once its sizes are known, so the
// package has the plain layout every reader knows, without data descriptors.
// Parts and the package stay under 4 GiB (no ZIP64): larger is refused.
class CZipWriter {
public:
    explicit CZipWriter(CReplacingFile& file);
    ~CZipWriter(); // stops a streamed part still open, writing nothing more
    CZipWriter(const CZipWriter&) = delete;
    CZipWriter& operator=(const CZipWriter&) = delete;

    bool Add(const QString& name, const QByteArray& data, int level);
    // The device to write the part's bytes to, until End; a write fails
    // (returns -1) once the file could not take the compressed bytes.
    QIODevice* Begin(const QString& name, int level);
    bool End();
    // Drops the streamed part (a stopped save): its thread ends, nothing more is written.
    void Abort();
    // The central directory and the end record.
    bool Finish();
    // Why the package could not be written (in Russian, for the message),
    // when the file itself did not fail (the file's Error() says that).
    QString Error() const { return m_error; }

    // Bytes of the streamed part held between producer and compressor at most.
    static constexpr int kBuffer = 256 * 1024;
    static constexpr int kQueued = 4;

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint64 compressed = 0, size = 0, offset = 0;
    };
    class Stream;

    bool WriteBytes(const char* data, qint64 size);
    QByteArray LocalHeader(const Entry& entry) const;
    bool Fail(const QString& reason);

    CReplacingFile& m_file;
    std::vector<Entry> m_entries;
    std::unique_ptr<Stream> m_stream;
    quint64 m_offset = 0;
    quint16 m_time = 0, m_date = 0;
    QString m_error;
};
