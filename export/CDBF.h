#pragma once

#include "CFile.h"

#include <cstdint>
#include <string>
#include <vector>

// The 32 bytes that open a dBASE file (numbers little-endian on disk).
struct _DBF_HEADER {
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

// Writes a dBASE III table: header, field descriptors, fixed-length records.
// Up to 200 records are kept in memory and changed ones written in runs; the
// file is complete after Close. An existing file of the name is cut to
// length first, so no stale bytes of an older table remain behind the new one.
class CDBF : public _DBF_HEADER {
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
    bool Close();
    bool IsOpen() const { return m_open; }

    // The stored form of a value in a field, as SetFieldValue writes it.
    static std::string FieldBytes(const DBF_FIELD& field, const std::string& value);

private:
    bool WriteHeader(bool withDescriptors);
    char* Slot(int slot) { return m_cache.data() + static_cast<std::size_t>(slot) * recordLength; }

    CBinaryFile m_file;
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
