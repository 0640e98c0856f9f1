/*
 * Writes dBASE tables through a replacing file that takes the target's name only when published.
 * Create lays out field offsets and writes the header with its descriptors. AppendRecord and
 * SetFieldValue fill records in an in-memory cache of m_cacheSize records, and Flush writes the
 * changed span and then the header. Close publishes the table. The calls must run Create, then
 * AppendRecord before each record's SetFieldValue calls, then Close; a writer destroyed unclosed
 * discards its file.
 */
#include "export/CDBF.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Low byte first, as dBASE stores numbers: 0x0123 gives 0x23 then 0x01.
void Put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, std::uint32_t v)
{
    // Byte i holds bits 8*i to 8*i+7, lowest first.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// Numbers: right-aligned, the point at length - decimals - 1, exactly
// `decimals` digits after it, extra digits dropped (not rounded). An integer
// part that does not fit fills the field with '*', as dBASE shows an
// overflow, rather than storing a different amount.
void NumberInto(char* out, const DBF_FIELD& f, const char* value, std::size_t size)
{
    const int length = f.length;
    const int decimals = f.decimals;
    const char* end = value + size;
    const char* point = std::find(value, end, '.');
    const char* integer = value;
    std::size_t integerSize = static_cast<std::size_t>(point - value);
    // Without a point the fraction is empty, so every decimal place becomes '0'.
    const char* fraction = point == end ? end : point + 1;
    const std::size_t fractionSize = static_cast<std::size_t>(end - fraction);
    // Width left of the point: length 8, decimals 2 gives room 5, and "12.3" is written as "
    // 12.30".
    const int room = decimals > 0 ? length - decimals - 1 : length;
    // Leading spaces are dropped only when the integer part would not fit, so an already padded
    // value can still fit.
    if (static_cast<int>(integerSize) > room) {
        while (integerSize > 0 && *integer == ' ') {
            ++integer;
            --integerSize;
        }
    }
    // room is negative when decimals fill the whole field (length 2, decimals 2 gives -1).
    if (room < 0 || static_cast<int>(integerSize) > room) {
        std::memset(out, '*', static_cast<std::size_t>(length));
        return;
    }
    std::memset(out, ' ', static_cast<std::size_t>(length));
    if (decimals > 0) {
        out[room] = '.';
        for (int i = 0; i < decimals; ++i)
            out[room + 1 + i] = i < static_cast<int>(fractionSize) ? fraction[i] : '0';
    }
    std::memcpy(out + (room - static_cast<int>(integerSize)), integer, integerSize);
}

std::string NumberBytes(const DBF_FIELD& f, const std::string& value)
{
    std::string out(static_cast<std::size_t>(f.length), ' ');
    NumberInto(out.data(), f, value.data(), value.size());
    return out;
}

// Takes at most eight characters, turns non-digits into '0' and pads short input with '0'; an
// empty value gives eight spaces.
std::string DateBytes(const DBF_FIELD&, const std::string& value)
{
    if (value.empty())
        return std::string(8, ' ');
    std::string out(8, '0');
    for (std::size_t i = 0; i < 8 && i < value.size(); ++i)
        out[i] = (value[i] >= '0' && value[i] <= '9') ? value[i] : '0';
    // A first digit other than 1 or 2 gets its first two digits set from the third: "00850120"
    // becomes "19850120", "00250120" becomes "20250120".
    if (out[0] != '1' && out[0] != '2') {
        const bool nineteen = out[2] == '8' || out[2] == '9';
        out[0] = nineteen ? '1' : '2';
        out[1] = nineteen ? '9' : '0';
    }
    return out;
}

} // namespace

CDbfFile::CDbfFile() = default;

CDbfFile::~CDbfFile()
{
    Discard();
}

bool CDbfFile::OpenBeside(const std::string& target)
{
    // Cancels any table still pending, so only one replacing file is ever held.
    Discard();
    m_error = 0;
    m_file = std::make_unique<CReplacingFile>(QFile::decodeName(target.c_str()));
    if (!m_file->Open()) {
        m_error = m_file->ErrorNumber();
        return false;
    }
    // m_fd only marks that a file is open; Publish and Discard set it back to -1.
    m_fd = m_file->Handle(); // borrowed: the replacing file closes it
    return true;
}

bool CDbfFile::Publish()
{
    // Nothing is open after Create failed or after an earlier Publish or Discard.
    if (!m_file || m_fd == -1)
        return false;
    m_fd = -1;
    // m_file is released whether or not the commit succeeded, so a failed publish cannot be
    // retried.
    const bool placed = m_file->Commit();
    if (!placed)
        m_error = m_file->ErrorNumber();
    m_file.reset();
    return placed;
}

void CDbfFile::Discard()
{
    m_fd = -1;
    if (m_file) {
        // The pending file is cancelled, so any older file under the target's name stays as it
        // was.
        m_file->Cancel();
        m_file.reset();
    }
}

std::string CDbfFile::PendingPath() const
{
    return m_file ? m_file->PendingPath().toStdString() : std::string();
}

DBF_FIELD DBF_FIELD::Make(const char* name, char type, int length, int decimals)
{
    DBF_FIELD f;
    // At most 10 characters are copied, so name[10] keeps the zero of its default initialisation.
    std::strncpy(f.name, name, 10);
    f.type = type;
    // Lengths are truncated to 8 bits: 300 would be stored as 44.
    f.length = static_cast<std::uint8_t>(length);
    f.decimals = static_cast<std::uint8_t>(decimals);
    return f;
}

CDBF::CDBF() = default;

// A table never closed is not complete: it does not replace the older file.
CDBF::~CDBF()
{
    m_file.Discard();
}

std::string CDBF::FieldBytes(const DBF_FIELD& f, const std::string& value)
{
    switch (f.type) {
    case 'C': {
        std::string out = value.substr(0, f.length);
        out.resize(f.length, ' ');
        return out;
    }
    case 'N':
    case 'F':
    case 'M':
        return NumberBytes(f, value);
    case 'D':
        return DateBytes(f, value);
    case 'L':
        // Only an upper-case 'T' counts as true ("t" gives 'F'); the rest of the field is spaces.
        return std::string(1, !value.empty() && value[0] == 'T' ? 'T' : 'F') +
               std::string(f.length > 1 ? f.length - 1 : 0, ' ');
    default:
        // Unknown types give no bytes, and SetFieldValue then leaves the field's spaces unchanged.
        return {};
    }
}

bool CDBF::Create(const char* fileName, const DBF_FIELD* fields)
{
    if (m_open)
        return false;
    // The header and record lengths are 16-bit numbers: a table they cannot
    // describe is refused before any file is made.
    std::uint64_t fieldCount = 0, length = 1;
    // The count starts at 1 for each record's leading flag byte, which AppendRecord sets to a
    // space.
    for (const DBF_FIELD* f = fields; f && f->name[0] != '\0'; ++f) {
        ++fieldCount;
        length += f->length;
    }
    // 2046 fields give a 65505-byte header and are accepted; 2047 give 65537 and are refused.
    if (32 * fieldCount + 33 > 0xFFFF || length > 0xFFFF) {
        m_file.SetError(EINVAL);
        return false;
    }
    m_fileName = fileName ? fileName : "";
    if (!m_file.OpenBeside(m_fileName))
        return false;
    recordLength = 1;
    m_fieldCount = 0;
    version = 0x03;
    recordCount = 0;
    m_fields.clear();
    for (const DBF_FIELD* f = fields; f && f->name[0] != '\0'; ++f) {
        m_fields.push_back(*f);
        // Any memo-typed field switches the version byte to 0xF5.
        if (f->type == 'M')
            version = 0xF5;
    }
    m_fieldCount = static_cast<int>(m_fields.size());
    // 32 header bytes, 32 per descriptor and one 0x0D terminator.
    headerLength = static_cast<std::uint16_t>(32 * m_fieldCount + 33);
    m_headerChanged = true;
    std::uint32_t position = 1;
    // Offsets follow the flag byte: fields of lengths 10 and 8 start at 1 and 11, giving
    // recordLength 19.
    for (DBF_FIELD& f : m_fields) {
        f.displacement = position;
        position += f.length;
    }
    recordLength = static_cast<std::uint16_t>(position);
    m_cache.assign(static_cast<std::size_t>(m_cacheSize) * recordLength, 0);
    m_changed.assign(static_cast<std::size_t>(m_cacheSize), false);
    // A header that could not be written discards the file instead of publishing it.
    if (!WriteHeader(true)) {
        m_file.Discard();
        return false;
    }
    m_firstCached = 0;
    m_current = 0;
    m_open = true;
    return true;
}

bool CDBF::WriteHeader(bool withDescriptors)
{
    // Without descriptors only these 32 bytes are rewritten, which is how Flush updates the record
    // count.
    std::vector<unsigned char> bytes(32, 0);
    bytes[0] = version;
    std::memcpy(&bytes[1], date, 3);
    Put32(&bytes[4], recordCount);
    Put16(&bytes[8], headerLength);
    Put16(&bytes[10], recordLength);
    std::memcpy(&bytes[12], reserved, 20);
    if (withDescriptors) {
        for (const DBF_FIELD& f : m_fields) {
            unsigned char d[32] = {};
            std::memcpy(d, f.name, 11);
            d[11] = static_cast<unsigned char>(f.type);
            Put32(&d[12], f.displacement);
            d[16] = f.length;
            d[17] = f.decimals;
            std::memcpy(&d[18], f.reserved, 14);
            bytes.insert(bytes.end(), d, d + 32);
        }
        bytes.push_back(0x0D);
    }
    if (m_file.SeekTo(0) == CFile::kInvalidPos ||
        m_file.Write(bytes.data(), bytes.size()) != static_cast<long long>(bytes.size())) {
        m_file.SetError(errno);
        return false;
    }
    // Only a full write clears the flag, because the descriptors were written with it.
    if (withDescriptors)
        m_headerChanged = false;
    return true;
}

bool CDBF::AppendRecord(const char* const* values)
{
    if (!m_open)
        return false;
    // The cache is full: flush it, then keep its last half and make room after it.
    if (recordCount - m_firstCached >= static_cast<std::uint32_t>(m_cacheSize)) {
        if (!Flush())
            return false;
        // With m_firstCached 0 and recordCount 200, first is 100 and shift is 100, so slots 100 to
        // 199 move to 0 to 99.
        const std::uint32_t first = recordCount - static_cast<std::uint32_t>(m_cacheSize / 2);
        // The records kept are those just written: moved down in the cache
        // rather than read back from the file.
        const std::uint32_t shift = first - m_firstCached;
        if (first >= m_firstCached && shift <= static_cast<std::uint32_t>(m_cacheSize)) {
            const std::size_t kept = static_cast<std::size_t>(m_cacheSize) - shift;
            // The source and destination overlap, hence memmove.
            std::memmove(m_cache.data(), Slot(static_cast<int>(shift)), kept * recordLength);
            m_firstCached = first;
        } else {
            m_firstCached = first;
            const std::uint64_t offset = headerLength + static_cast<std::uint64_t>(recordLength) * m_firstCached;
            // This reads the kept records back from the file when they are not in the cache.
            if (m_file.SeekTo(offset) == CFile::kInvalidPos || m_file.Read(m_cache.data(), m_cache.size()) < 0) {
                m_file.SetError(errno);
                return false;
            }
        }
        // Every slot was flushed above, so nothing left in the cache is dirty.
        std::fill(m_changed.begin(), m_changed.end(), false);
    }
    ++recordCount;
    m_headerChanged = true;
    // The new record's slot: after the shift in the example, recordCount 201 gives slot 100.
    m_current = static_cast<int>(recordCount - m_firstCached - 1);
    std::memset(Slot(m_current), ' ', recordLength);
    // Counted in the header, so written even when no value comes with it.
    m_changed[static_cast<std::size_t>(m_current)] = true;
    if (!values)
        return true;
    // Values fill fields from index 0; one more value than fields fails at SetFieldValue.
    for (int i = 0; values[i]; ++i)
        if (!SetFieldValue(i, values[i]))
            return false;
    return true;
}

bool CDBF::SetFieldValue(int index, const char* value)
{
    if (!m_open || index < 0 || index >= m_fieldCount)
        return false;
    const DBF_FIELD& f = m_fields[static_cast<std::size_t>(index)];
    // Writes into the record AppendRecord last added.
    char* slot = Slot(m_current) + f.displacement;
    if (!value)
        value = "";
    // Texts and numbers straight into the record (the same bytes as FieldBytes).
    if (f.type == 'C') {
        // Stops at the field length, so longer text is cut and shorter text is padded with spaces.
        const std::size_t size = strnlen(value, f.length);
        std::memcpy(slot, value, size);
        std::memset(slot + size, ' ', f.length - size);
    } else if (f.type == 'N' || f.type == 'F' || f.type == 'M') {
        NumberInto(slot, f, value, std::strlen(value));
    } else {
        const std::string bytes = FieldBytes(f, value);
        if (!bytes.empty())
            std::memcpy(slot, bytes.data(), std::min<std::size_t>(bytes.size(), f.length));
    }
    m_changed[static_cast<std::size_t>(m_current)] = true;
    return true;
}

bool CDBF::GetFieldValue(int index, char* buffer)
{
    if (!m_open || index < 0 || index >= m_fieldCount)
        return false;
    const DBF_FIELD& f = m_fields[static_cast<std::size_t>(index)];
    std::string text(Slot(m_current) + f.displacement, f.length);
    if (f.type == 'C') {
        // Text fields lose trailing spaces; other types lose leading ones, so "   12.30" reads as
        // "12.30".
        text.erase(text.find_last_not_of(' ') + 1);
    } else {
        const std::size_t first = text.find_first_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

std::string CDBF::GetFieldValue(int index)
{
    if (index < 0 || index >= m_fieldCount)
        return {};
    // Sized to the field length plus the terminator, as the buffer overload requires.
    std::vector<char> buffer(m_fields[static_cast<std::size_t>(index)].length + 1u, '\0');
    return GetFieldValue(index, buffer.data()) ? std::string(buffer.data()) : std::string();
}

bool CDBF::Flush()
{
    if (!m_open)
        return false;
    const auto first = std::find(m_changed.begin(), m_changed.end(), true);
    if (first != m_changed.end()) {
        const int low = static_cast<int>(first - m_changed.begin());
        // Index of the last changed slot: with slots 3 and 7 changed, low is 3 and high is 7.
        const int high = static_cast<int>(m_changed.rend() - std::find(m_changed.rbegin(), m_changed.rend(), true)) - 1;
        const std::uint64_t offset =
            headerLength + static_cast<std::uint64_t>(recordLength) * (m_firstCached + static_cast<std::uint32_t>(low));
        // One run from the first to the last changed slot, including unchanged slots between them.
        std::vector<char> run(Slot(low), Slot(high) + recordLength);
        // The run reaches the last record, so the 0x1A end-of-file byte follows it.
        if (m_firstCached + static_cast<std::uint32_t>(high) + 1 == recordCount)
            run.push_back(0x1A);
        if (m_file.SeekTo(offset) == CFile::kInvalidPos ||
            m_file.Write(run.data(), run.size()) != static_cast<long long>(run.size())) {
            m_file.SetError(errno);
            return false;
        }
        // Cleared only after a complete write; on failure the slots stay dirty for the next Flush.
        std::fill(m_changed.begin() + low, m_changed.begin() + high + 1, false);
        // The count follows every run; the descriptors come along below when they changed.
        if (!m_headerChanged && !WriteHeader(false))
            return false;
    }
    if (m_headerChanged && !WriteHeader(true))
        return false;
    return true;
}

bool CDBF::Close()
{
    if (m_open) {
        const bool dirty = std::find(m_changed.begin(), m_changed.end(), true) != m_changed.end();
        // A failed flush returns while still open, so Close can be called again.
        if ((dirty || m_headerChanged) && !Flush())
            return false;
        // Cleared before publishing, so a failed publish still leaves the writer closed.
        m_open = false;
        const bool placed = m_file.Publish();
        m_cache.clear();
        m_changed.clear();
        m_fields.clear();
        return placed;
    }
    m_cache.clear();
    m_changed.clear();
    m_fields.clear();
    return true;
}
