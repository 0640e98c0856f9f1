#pragma once

#include "shell/db/CStatement.h"

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <memory>

class CJobContext;
class CLogFile;

// Reads a large result row by row straight from the server through the
// MariaDB client library, on the program's own connection (its session
// settings, time-outs, SQL mode and TLS), without storing the result: the
// server sends while the program works. Values stay the server's text; a
// consumer converts only what it needs (decimals stay exact text, dates are
// cut from their parts, never parsed through a time zone).
//
// A statement without values goes as plain text; one with values is
// prepared and its values bound (never pasted into the text), its rows
// fetched one at a time. Errors throw CDbError with the server's text, as
// CSqlRunner does; a connection lost or a statement killed (a cancelled job)
// mid-way is reported there too, never taken for the end of the rows.
//
// While a reader is open its connection serves nothing else; the rows left
// unread are drained when it closes.
class CRowReader {
public:
    enum class Kind : quint8 {
        Text, // strings; decimals and floating point numbers too (exact text)
        Integer,
        Unsigned,
        Date,
        DateTime,
        Time,
        Binary,
    };
    enum class Protocol {
        Auto, // text without values, prepared with them
        Prepared, // always prepared (to compare the two)
    };

    CRowReader(QSqlDatabase db, CLogFile* log);
    ~CRowReader();
    CRowReader(const CRowReader&) = delete;
    CRowReader& operator=(const CRowReader&) = delete;

    void SetProtocol(Protocol protocol) { m_protocol = protocol; }
    // Sends the statement (traced when `trace` and the log's trace is on);
    // `checkConnection` reopens a lost connection first (not for the
    // statements of a job's session, whose temporary tables went with it).
    // An open result of this reader is closed first.
    void Open(const CStatement& statement, bool trace = true, bool checkConnection = true);
    // Reads what is left of the result and frees it; never throws.
    void Close() noexcept;

    const QStringList& Fields() const { return m_fields; }
    int Columns() const { return int(m_fields.size()); }
    Kind ColumnKind(int column) const;

    // The next row; false after the last one. Throws CDbError when the
    // server or the connection fails on the way.
    bool Next();
    qint64 RowsRead() const { return m_rows; }

    bool IsNull(int column) const;
    // The server's text of the value (empty for NULL), valid until Next().
    QByteArrayView Raw(int column) const;
    // The value as FieldText gives it for the value Qt's driver reads: NULL
    // empty, dates "yyyy-MM-dd", date-times "yyyy-MM-dd HH:mm:ss" (without
    // fractions), everything else as the server writes it.
    QString Text(int column) const;
    // The value as Qt's driver gives it with high precision (decimals as
    // text, dates as QDate/QDateTime), for grids.
    QVariant Value(int column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QSqlDatabase m_db;
    CLogFile* m_log;
    Protocol m_protocol = Protocol::Auto;
    QStringList m_fields;
    qint64 m_rows = 0;
};
