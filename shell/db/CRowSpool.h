#pragma once

#include "export/CRowSource.h"

#include <QDataStream>
#include <QTemporaryFile>

// Rows of texts kept in a temporary file while a result is read and handed
// back one at a time afterwards, as often as asked: a writer that needs the
// number of rows before the first one (a workbook) takes a large result
// without holding it in memory. The file goes when the spool does.
class CRowSpool : public CRowSource {
public:
    // False with the reason (naming the file) when the file cannot be made.
    bool Open(QString* error);
    // False once a write failed (Error() tells why).
    bool Append(const QStringList& row);
    // Checks every write and rewinds: the rows can be read from the first.
    bool Finish();
    bool Rewind();
    bool Next(QStringList& row) override;
    qint64 Count() const { return m_count; }
    QString Error() const { return m_error; }

private:
    QTemporaryFile m_file;
    QDataStream m_stream;
    qint64 m_count = 0;
    QString m_error;
};
