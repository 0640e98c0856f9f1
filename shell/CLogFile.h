#pragma once

#include "CFile.h"

#include <mutex>
#include <string>

class QString;

// The program's event log. Texts are appended as windows-1251 bytes exactly
// as given (callers put in their own line feeds); only the start and stop
// entries carry a time stamp. Every write goes straight to the file, so the
// log is complete up to the last entry even after a crash. Writes while the
// log is closed do nothing.
class CLogFile : public CFile {
public:
    CLogFile() = default;
    virtual ~CLogFile();

    // Opens for write, create and append, then writes the start entry.
    bool Open(const char* fileName);

    void Write(const char* text);
    void Write(const char* text, std::size_t length);
    // Program texts are Unicode; the file holds windows-1251.
    void Write(const QString& text);
    void WriteTimeStamp();
    // The statement text followed by CR LF, only while tracing is on.
    void TraceSql(const QString& statement);

    // Follows the `debug` setting.
    void SetTraceEnabled(bool on) { m_trace = on; }
    bool TraceEnabled() const { return m_trace; }

    // "MM.DD hh:mm:ss.mmm " as the stamp is written.
    static std::string FormatTimeStamp(int month, int day, int hour, int minute, int second, int millisecond);
    static std::string ToCp1251(const QString& text);

private:
    bool m_trace = false;
    // Jobs log from their worker threads: each entry goes out whole.
    std::mutex m_write;
};
