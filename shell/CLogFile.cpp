#include "CLogFile.h"

#include <QString>
#include <QStringEncoder>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/time.h>

CLogFile::~CLogFile()
{
    if (IsOpen()) {
        WriteTimeStamp();
        Write("\nStopped\n");
    }
    Close();
}

bool CLogFile::Open(const char* fileName)
{
    if (!CFile::Open(fileName, modeWrite | modeCreate | modeAppend))
        return false;
    WriteTimeStamp();
    Write("Started\n");
    return true;
}

void CLogFile::Write(const char* text)
{
    Write(text, std::strlen(text));
}

void CLogFile::Write(const char* text, std::size_t length)
{
    const std::lock_guard<std::mutex> lock(m_write);
    if (IsOpen())
        CFile::Write(text, length); // a failed log write is ignored on purpose
}

void CLogFile::Write(const QString& text)
{
    const std::string bytes = ToCp1251(text);
    Write(bytes.data(), bytes.size());
}

void CLogFile::WriteTimeStamp()
{
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    struct tm local {};
    const time_t seconds = tv.tv_sec;
    ::localtime_r(&seconds, &local);
    const std::string stamp = "\n"
        + FormatTimeStamp(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(tv.tv_usec / 1000));
    Write(stamp.data(), stamp.size());
}

void CLogFile::TraceSql(const QString& statement)
{
    if (m_trace)
        Write(statement + QStringLiteral("\r\n"));
}

std::string CLogFile::FormatTimeStamp(int month, int day, int hour, int minute, int second, int millisecond)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d %02d:%02d:%02d.%03d ", month, day, hour, minute, second,
                  millisecond);
    return buffer;
}

std::string CLogFile::ToCp1251(const QString& text)
{
    // Characters outside windows-1251 become '?' rather than being dropped.
    QStringEncoder encoder("windows-1251", QStringConverter::Flag::Default);
    if (!encoder.isValid())
        return text.toLatin1().toStdString();
    const QByteArray bytes = encoder.encode(text);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
