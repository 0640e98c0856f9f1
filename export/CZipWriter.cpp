/*
 * Builds a zip package front to back. Add deflates a whole part in memory and writes its local
 * header and data. Begin writes a header with zero CRC and sizes and hands out a Stream device,
 * and End collects the stream's CRC and sizes and patches them into that header with pwrite.
 * Finish then appends the central directory and end record from the collected entries. m_offset
 * tracks where the next byte lands and becomes each entry's offset. At most one stream is open at
 * a time: Add, Begin and Finish refuse while one is, and End refuses when none is.
 */
#include "export/CZipWriter.h"

#include "shell/CReplacingFile.h"

#include <QIODevice>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

// The largest value the 32-bit size and offset fields can hold.
constexpr quint64 kZip32Limit = 0xFFFFFFFFull;

void Put16(QByteArray& out, quint16 v)
{
    // Little-endian: Put16(0x1234) appends 0x34 and then 0x12.
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void Put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// Names are stored in UTF-8; the flag says so where one is not plain ASCII.
quint16 NameFlags(const QByteArray& name)
{
    // Bit 11 (0x0800) of the general purpose flags marks a UTF-8 name.
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return 0x0800;
    return 0;
}

} // namespace

// The streamed part: the writer's side fills a buffer and hands it over when
// full (waiting while kQueued are already waiting); the compressor's thread
// takes buffers in order, keeps the CRC, deflates them and writes the result
// to the file. Only that thread touches the file until Close or Stop returns.
class CZipWriter::Stream : public QIODevice {
public:
    Stream(CReplacingFile& file, int level)
        : m_file(file)
        , m_level(level)
    {
        // Write-only and unbuffered, so each write goes straight to writeData.
        setOpenMode(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    // Joins the thread, so it never outlives the members it uses.
    ~Stream() override { Stop(); }

    bool isSequential() const override { return true; }

    bool Start()
    {
        // Zeroed fields leave zalloc, zfree and opaque null, which selects zlib's default
        // allocator.
        m_z = {};
        // A negative window size makes deflate emit a raw stream with no zlib header or trailer,
        // which is how zip method 8 stores data.
        if (deflateInit2(&m_z, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        m_zOpen = true;
        m_current.reserve(kBuffer);
        m_out.resize(kOut);
        try {
            // If the thread cannot be created, the deflate state opened above is still released by
            // the destructor's Stop.
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Hands the last bytes over and waits until everything is written.
    bool Close()
    {
        // The partial last buffer goes out first. If that fails, Stop ends the thread and Close
        // returns false.
        if (!m_current.isEmpty() && !Push())
            return Stop(), false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The flag is set under the lock so Run's wait predicate sees it, and notified after
            // the lock is released.
            m_closing = true;
        }
        m_changed.notify_all();
        // The join waits until Run has deflated every queued buffer and finished the stream, so
        // m_failed can be read without the lock.
        if (m_thread.joinable())
            m_thread.join();
        End();
        return !m_failed;
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Run returns at its next wait, after the chunk it is deflating, and drops buffers
            // still queued. A Push blocked on a full queue then fails.
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        End();
    }

    // These are valid only after Close or Stop has joined the thread, since the compressor writes
    // them without the lock.
    quint32 Crc() const { return m_crc; }
    quint64 Size() const { return m_size; }
    quint64 Compressed() const { return m_compressed; }
    bool Deflated() const { return m_deflated; }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 total = size;
        // For example, writing 600 KiB into an empty buffer pushes two full 256 KiB buffers and
        // leaves 88 KiB in m_current for the next write or Close.
        while (size > 0) {
            const qint64 take = std::min<qint64>(size, kBuffer - m_current.size());
            m_current.append(data, take);
            data += take;
            size -= take;
            // On failure, the bytes taken before this point are already queued or lost, and the
            // caller gets -1.
            if (m_current.size() >= kBuffer && !Push())
                return -1;
        }
        return total;
    }

private:
    static constexpr int kOut = 256 * 1024;

    bool Push()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Blocks the writer while kQueued buffers wait. At most that many full buffers, plus the
        // current one and the one being deflated, are held at once.
        m_changed.wait(lock, [this] { return int(m_full.size()) < kQueued || m_failed || m_stopping; });
        if (m_failed || m_stopping) {
            setErrorString(QStringLiteral("сжатый лист не записан"));
            return false;
        }
        m_full.push_back(std::move(m_current));
        // Reuses a buffer that Run emptied, with its capacity kept, instead of allocating a new
        // one.
        if (!m_free.empty()) {
            m_current = std::move(m_free.back());
            m_free.pop_back();
        } else {
            m_current = QByteArray();
            m_current.reserve(kBuffer);
        }
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    void Run()
    {
        for (;;) {
            QByteArray chunk;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // Stopping is checked before the queue, so a stop drops any pending buffers.
                m_changed.wait(lock, [this] { return !m_full.empty() || m_closing || m_stopping; });
                if (m_stopping)
                    return;
                // Reached only when closing. The queue is drained first, so handed-over data is
                // never lost on Close.
                if (m_full.empty())
                    break; // closing, and all was handed over
                chunk = std::move(m_full.front());
                m_full.pop_front();
            }
            // Wakes a Push waiting for room. The chunk is then deflated outside the lock, so the
            // writer keeps filling buffers meanwhile.
            m_changed.notify_all();
            const bool ok = Deflate(chunk.constData(), chunk.size(), Z_NO_FLUSH);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!ok)
                    m_failed = true;
                chunk.resize(0); // keeps its room for the next buffer
                m_free.push_back(std::move(chunk));
            }
            m_changed.notify_all();
            // After a failure the thread ends, and later pushes fail through m_failed.
            if (!ok)
                return;
        }
        // Finishing flushes everything zlib still holds. m_deflated is true only when the final
        // block and its write succeeded.
        const bool ok = Deflate(nullptr, 0, Z_FINISH);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = m_failed || !ok;
        m_deflated = ok;
    }

    bool Deflate(const char* data, qsizetype size, int flush)
    {
        // CRC and uncompressed size are taken on the raw bytes, before compression.
        if (size > 0)
            m_crc = quint32(crc32_z(m_crc, reinterpret_cast<const Bytef*>(data), z_size_t(size)));
        m_size += quint64(size);
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_z.avail_in = uInt(size);
        for (;;) {
            m_z.next_out = reinterpret_cast<Bytef*>(m_out.data()) + m_pending;
            m_z.avail_out = uInt(kOut - m_pending);
            const int result = deflate(&m_z, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            m_pending = kOut - int(m_z.avail_out);
            // m_out gathers output across calls and goes to the file only when full, so writes
            // come in kOut pieces. The loop then calls deflate again with the emptied buffer.
            if (m_pending == kOut) {
                if (!WriteOut())
                    return false;
                continue;
            }
            // With Z_NO_FLUSH, output may stay in zlib or in m_out once the input is consumed.
            // Only Z_FINISH forces all of it out, and the last partial buffer is written below.
            if (flush == Z_FINISH ? result == Z_STREAM_END : m_z.avail_in == 0)
                break;
        }
        return flush != Z_FINISH || WriteOut();
    }

    bool WriteOut()
    {
        if (!m_file.Write(m_out.constData(), m_pending))
            return false;
        // Counts only bytes the file accepted. End adds this count to the writer's offset.
        m_compressed += quint64(m_pending);
        m_pending = 0;
        return true;
    }

    void End()
    {
        // The guard makes End safe to call twice, as with Close followed by the destructor's Stop.
        if (m_zOpen)
            deflateEnd(&m_z);
        m_zOpen = false;
    }

    CReplacingFile& m_file;
    const int m_level;
    z_stream m_z{};
    bool m_zOpen = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_full;
    std::vector<QByteArray> m_free;
    QByteArray m_current; // the writer's side only
    bool m_closing = false, m_stopping = false, m_failed = false, m_deflated = false;
    // The compressor's side only, read after it ended.
    QByteArray m_out;
    int m_pending = 0;
    quint32 m_crc = 0;
    quint64 m_size = 0, m_compressed = 0;
};

CZipWriter::CZipWriter(CReplacingFile& file)
    : m_file(file)
{
    // Every entry is dated 1980-01-01 00:00, as Excel dates its own: the same
    // content gives the same bytes, whenever it is written.
    m_time = 0;
    // DOS date fields: day 1 in bits 0 to 4, month 1 in bits 5 to 8, and year 0 (meaning 1980) in
    // bits 9 to 15. A time of 0 is midnight.
    m_date = quint16((1 << 5) | 1);
}

CZipWriter::~CZipWriter()
{
    Abort();
}

bool CZipWriter::Fail(const QString& reason)
{
    // Keeps only the first reason. It always returns false so callers can return it directly.
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

bool CZipWriter::WriteBytes(const char* data, qint64 size)
{
    // The offset advances only on success, and the file's own Error() holds the cause of a
    // failure.
    if (!m_file.Write(data, size))
        return false;
    m_offset += quint64(size);
    return true;
}

QByteArray CZipWriter::LocalHeader(const Entry& entry) const
{
    // The header is 30 fixed bytes followed by the name. The CRC sits at byte 14 and the sizes at
    // bytes 18 and 22; End relies on that layout.
    QByteArray h;
    h.reserve(30 + entry.name.size());
    Put32(h, 0x04034b50);
    // Version 2.0 is the minimum version needed to extract deflated data.
    Put16(h, 20);
    Put16(h, NameFlags(entry.name));
    Put16(h, 8); // deflated
    Put16(h, m_time);
    Put16(h, m_date);
    Put32(h, entry.crc);
    // For a part opened with Begin, the CRC and sizes are still zero here.
    Put32(h, quint32(entry.compressed));
    Put32(h, quint32(entry.size));
    Put16(h, quint16(entry.name.size()));
    Put16(h, 0);
    h.append(entry.name);
    return h;
}

bool CZipWriter::Add(const QString& name, const QByteArray& data, int level)
{
    if (m_stream)
        return Fail(QStringLiteral("части книги записаны не по порядку"));
    Entry entry;
    entry.name = name.toUtf8();
    entry.offset = m_offset;
    entry.size = quint64(data.size());
    entry.crc = quint32(crc32_z(0, reinterpret_cast<const Bytef*>(data.constData()), z_size_t(data.size())));
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Fail(QStringLiteral("ошибка сжатия"));
    // deflateBound gives the largest possible output for this input, so one Z_FINISH call must end
    // the stream; any other result is a failure.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return Fail(QStringLiteral("ошибка сжатия"));
    entry.compressed = quint64(out.size());
    // The entry's start offset is stored in 32 bits in the central directory, so it must fit.
    if (m_offset > kZip32Limit)
        return Fail(QStringLiteral("книга больше 4 ГБ"));
    const QByteArray header = LocalHeader(entry);
    // On a write failure the entry is not recorded, and the file's Error() holds the cause.
    if (!WriteBytes(header.constData(), header.size()) || !WriteBytes(out.constData(), out.size()))
        return false;
    m_entries.push_back(entry);
    return true;
}

QIODevice* CZipWriter::Begin(const QString& name, int level)
{
    if (m_stream) {
        Fail(QStringLiteral("части книги записаны не по порядку"));
        return nullptr;
    }
    if (m_offset > kZip32Limit) {
        Fail(QStringLiteral("книга больше 4 ГБ"));
        return nullptr;
    }
    Entry entry;
    entry.name = name.toUtf8();
    entry.offset = m_offset;
    const QByteArray header = LocalHeader(entry); // sizes and CRC follow in End
    if (!WriteBytes(header.constData(), header.size()))
        return nullptr;
    // The entry is recorded now, so End finds it as m_entries.back().
    m_entries.push_back(entry);
    m_stream = std::make_unique<Stream>(m_file, level);
    if (!m_stream->Start()) {
        m_stream.reset();
        Fail(QStringLiteral("не удалось запустить сжатие"));
        return nullptr;
    }
    return m_stream.get();
}

bool CZipWriter::End()
{
    if (!m_stream)
        return Fail(QStringLiteral("части книги записаны не по порядку"));
    // Close is always called, and the result also requires the stream to have finished its
    // deflate.
    const bool ok = m_stream->Close() && m_stream->Deflated();
    Entry& entry = m_entries.back();
    entry.crc = m_stream->Crc();
    entry.size = m_stream->Size();
    entry.compressed = m_stream->Compressed();
    m_stream.reset();
    // The offset advances by the compressed bytes actually written, even on failure, so it keeps
    // matching the file's end.
    m_offset += entry.compressed;
    if (!ok)
        return m_file.Error().isEmpty() ? Fail(QStringLiteral("ошибка сжатия")) : false;
    if (entry.size > kZip32Limit || entry.compressed > kZip32Limit)
        return Fail(QStringLiteral("лист книги больше 4 ГБ"));
    // The header was written before the sizes were known: complete it where it lies.
    QByteArray sizes;
    Put32(sizes, entry.crc);
    Put32(sizes, quint32(entry.compressed));
    Put32(sizes, quint32(entry.size));
    qint64 done = 0;
    // Writes the 12 bytes of CRC, compressed size and size over the zeros at byte 14 of the
    // header. pwrite does not move the file position, so later writes still append at the end.
    // Interrupted and partial writes are retried, and a zero-byte write is treated as EIO.
    while (done < sizes.size()) {
        const ssize_t n = ::pwrite(m_file.Handle(), sizes.constData() + done, size_t(sizes.size() - done),
                                   off_t(entry.offset + 14 + quint64(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_file.SetFailed(n < 0 ? errno : EIO);
            return false;
        }
        done += n;
    }
    return true;
}

void CZipWriter::Abort()
{
    // Destroying the stream runs Stop: the thread is joined and queued data is dropped.
    m_stream.reset();
}

bool CZipWriter::Finish()
{
    if (m_stream)
        return Fail(QStringLiteral("части книги записаны не по порядку"));
    if (m_offset > kZip32Limit)
        return Fail(QStringLiteral("книга больше 4 ГБ"));
    QByteArray directory;
    for (const Entry& e : m_entries) {
        Put32(directory, 0x02014b50);
        Put16(directory, 20); // made by: version 2.0, attributes as MS-DOS has them
        Put16(directory, 20);
        Put16(directory, NameFlags(e.name));
        Put16(directory, 8);
        Put16(directory, m_time);
        Put16(directory, m_date);
        Put32(directory, e.crc);
        Put32(directory, quint32(e.compressed));
        Put32(directory, quint32(e.size));
        Put16(directory, quint16(e.name.size()));
        Put16(directory, 0); // extra
        Put16(directory, 0); // comment
        Put16(directory, 0); // disk
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        // Each entry's offset is where its local header begins.
        Put32(directory, quint32(e.offset));
        directory.append(e.name);
    }
    // The entry count fields are 16 bits wide.
    if (m_entries.size() > 0xFFFF)
        return Fail(QStringLiteral("в книге больше 65 535 частей"));
    const quint64 start = m_offset;
    QByteArray end;
    // End of central directory record: disk numbers 0, the entry count for this disk and in total,
    // the directory's size and start, and a comment length of 0.
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, quint16(m_entries.size()));
    Put16(end, quint16(m_entries.size()));
    Put32(end, quint32(directory.size()));
    Put32(end, quint32(start));
    Put16(end, 0);
    return WriteBytes(directory.constData(), directory.size()) && WriteBytes(end.constData(), end.size());
}
