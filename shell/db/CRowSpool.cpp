/*
 * Keeps rows in a temporary file as records of a quint32 field count followed by each text as a
 * UTF-8 byte array, all written through one QDataStream. Open must succeed before anything else;
 * Append writes and counts rows; Finish checks the writes, flushes and rewinds; Next then reads
 * one record per call. Rewind lets the same rows be read again from the first.
 */
#include "shell/db/CRowSpool.h"

#include <QDir>

bool CRowSpool::Open(QString* error)
{
    // QTemporaryFile replaces the trailing XXXXXX with unique characters, so spools open at the
    // same time never share a file.
    m_file.setFileTemplate(QDir::tempPath() + QStringLiteral("/pricel-rows-XXXXXX"));
    if (!m_file.open()) {
        m_error = QStringLiteral("Не удалось создать временный файл строк в %1: %2")
                      .arg(QDir::toNativeSeparators(QDir::tempPath()), m_file.errorString());
        if (error)
            *error = m_error;
        return false;
    }
    m_stream.setDevice(&m_file);
    return true;
}

bool CRowSpool::Append(const QStringList& row)
{
    m_stream << quint32(row.size());
    for (const QString& text : row)
        m_stream << text.toUtf8();
    if (m_stream.status() != QDataStream::Ok) {
        m_error = QStringLiteral("Не удалось записать временный файл строк %1: %2")
                      .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString());
        return false;
    }
    ++m_count;
    return true;
}

bool CRowSpool::Finish()
{
    if (m_stream.status() == QDataStream::Ok && m_file.flush())
        return Rewind();
    m_error = QStringLiteral("Не удалось записать временный файл строк %1: %2")
                  .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString());
    return false;
}

bool CRowSpool::Rewind()
{
    // A failed read leaves the stream's status set and every later read fails, so it is cleared
    // before the seek.
    m_stream.resetStatus();
    return m_file.seek(0);
}

bool CRowSpool::Next(QStringList& row)
{
    // At the end the row is left untouched and false ends the reading loop.
    if (m_stream.atEnd())
        return false;
    quint32 n = 0;
    m_stream >> n;
    row.clear();
    row.reserve(n);
    QByteArray bytes;
    // The loop stops at the first failed read, and the status check below reports it.
    for (quint32 i = 0; i < n && m_stream.status() == QDataStream::Ok; ++i) {
        m_stream >> bytes;
        row << QString::fromUtf8(bytes);
    }
    return m_stream.status() == QDataStream::Ok;
}
