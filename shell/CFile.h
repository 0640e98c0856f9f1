#pragma once

#include <cstddef>
#include <cstdint>

// Thin wrapper of an operating-system file handle. Every operation reports
// failure through its result, never by throwing.
//
// Sharing: a file opened for writing is held with an exclusive advisory lock,
// so a second writer (another process, or another CFile in this one) is
// refused while the first holds it; plain readers are not affected.
class CFile {
public:
    enum Flags : unsigned {
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x0100,
        modeTruncate = 0x0200,
        modeAppend = 0x0800,
        modeRaw = 0x8000, // accepted, no effect: files are always bytes
    };
    static constexpr std::uint64_t kInvalidPos = ~std::uint64_t(0);

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool Open(const char* path, unsigned flags);
    void Close();
    bool IsOpen() const { return m_fd != -1; }

    long long Read(void* buffer, std::size_t count);
    long long Write(const void* buffer, std::size_t count);
    long long WriteText(const char* text);
    std::uint64_t SeekToEnd();
    std::uint64_t SeekTo(std::uint64_t offset);
    std::uint64_t GetSize() const;
    // Cuts or extends the file to the given length; false on failure.
    bool SetLength(std::uint64_t length);

protected:
    int m_fd = -1;
};

// Binary variant used by the DBF writer: Open always adds the raw flag.
class CBinaryFile : public CFile {
public:
    bool Open(const char* path, unsigned flags) { return CFile::Open(path, flags | modeRaw); }
};
