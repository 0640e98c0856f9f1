#pragma once

#include "shell/CFile.h"
#include "shell/CReplacingFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The 32 bytes that open a dBASE file (numbers little-endian on disk).
struct DBF_HEADER {
    std::uint8_t version = 0x03;
    std::uint8_t date[3] = {0, 0, 0}; // zero, not the current date
    std::uint32_t recordCount = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t reserved[20] = {};
};

// One field descriptor, exactly as it stands in the file.
struct DBF_FIELD {
    char name[11] = {};
    char type = 'C';
    std::uint32_t displacement = 0;
    std::uint8_t length = 0;
    std::uint8_t decimals = 0;
    std::uint8_t reserved[14] = {};

    static DBF_FIELD Make(const char* name, char type, int length, int decimals = 0);
};

// The file a table is written to: the program's replacing file (written
// beside the target, put in place by one rename once it is complete). Until
// then a file already under the target's name stays as it was.
class CDbfFile : public CBinaryFile {
public:
    CDbfFile();
    ~CDbfFile();
    bool OpenBeside(const std::string& target);
    // Writes everything to the disk, puts the file under the target's name and
    // closes it; on failure the file is discarded.
    bool Publish();
    // Closes and forgets the file; the target is untouched.
    void Discard();
    // Where the table can be read while it is being written.
    std::string PendingPath() const;
    // The system's error number of the last failure, 0 when none.
    int Error() const { return m_error; }
    void SetError(int error) { m_error = error; }

private:
    std::unique_ptr<CReplacingFile> m_file;
    int m_error = 0;
};

// Writes a dBASE III table: header, field descriptors, fixed-length records.
// Up to 200 records are kept in memory and changed ones written in runs. The
// table is written beside the target and takes its name only in Close, so an
// older file of the name is replaced whole or not at all; a writer destroyed
// without Close leaves the older file as it was.
class CDBF : public DBF_HEADER {
public:
    static constexpr int kCacheRecords = 200;

    CDBF();
    virtual ~CDBF();
    CDBF(const CDBF&) = delete;
    CDBF& operator=(const CDBF&) = delete;

    // `fields` ends with an entry whose name is empty.
    bool Create(const char* fileName, const DBF_FIELD* fields);
    // `values` (texts ended by a null entry) fill the fields from the first; may be null.
    bool AppendRecord(const char* const* values = nullptr);
    virtual bool SetFieldValue(int index, const char* value);
    // `buffer` must hold the field's length + 1 bytes.
    virtual bool GetFieldValue(int index, char* buffer);
    std::string GetFieldValue(int index);
    bool Flush();
    // Writes what is left, then puts the table under its name. False when a
    // write fails (the writer stays open and may be closed again) or when the
    // table could not be put in place (then it is discarded).
    bool Close();
    bool IsOpen() const { return m_open; }
    // The system's error number of the last failed operation, 0 when none.
    int Error() const { return m_file.Error(); }
    // Where the unfinished table can be read (tests).
    std::string PendingPath() const { return m_file.PendingPath(); }

    // The stored form of a value in a field, as SetFieldValue writes it.
    static std::string FieldBytes(const DBF_FIELD& field, const std::string& value);

private:
    bool WriteHeader(bool withDescriptors);
    char* Slot(int slot) { return m_cache.data() + static_cast<std::size_t>(slot) * recordLength; }

    CDbfFile m_file;
    std::vector<DBF_FIELD> m_fields;
    std::vector<char> m_cache;
    std::vector<bool> m_changed;
    std::string m_fileName;
    int m_fieldCount = 0;
    int m_cacheSize = kCacheRecords;
    int m_current = 0;
    bool m_headerChanged = false;
    std::uint32_t m_firstCached = 0;
    bool m_open = false;
};
