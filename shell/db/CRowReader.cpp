/*
 * Streams a result from the MariaDB client library row by row and turns each value into the text
 * the server's text protocol sends, so Raw, Text and Value read one form on either path. Open
 * either sends plain text and reads an unbuffered result, or prepares the statement with named
 * placeholders made positional, binds its values and binds one result buffer per column. Next
 * fetches a row and points each Column's data and size at the library's row, at a number or time
 * written into the column's scratch text, or at its string buffer. Open comes before Next; Close
 * frees both paths and is called again by Open and the destructor.
 */
#include "shell/db/CRowReader.h"

#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// Integer types, YEAR included, split on the unsigned flag; every type not listed, such as
// decimals, floating point numbers and strings, is read as Text.
CRowReader::Kind KindOf(const MYSQL_FIELD& field)
{
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return (field.flags & UNSIGNED_FLAG) ? CRowReader::Kind::Unsigned : CRowReader::Kind::Integer;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return CRowReader::Kind::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return CRowReader::Kind::DateTime;
    case MYSQL_TYPE_TIME:
        return CRowReader::Kind::Time;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        // As Qt's driver: text columns come as blobs too, only binary ones are bytes.
        return (field.flags & BINARY_FLAG) ? CRowReader::Kind::Binary : CRowReader::Kind::Text;
    default:
        return CRowReader::Kind::Text;
    }
}

// Exactly n decimal digits as a number, or -1 as soon as one character is not a digit: "0912" with
// n 4 gives 912, "09a2" gives -1.
int Digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// "yyyy-MM-dd" at p, checked as QDate would take it; invalid when a part is zero.
QDate DateAt(const char* p, qsizetype n)
{
    // Shorter than 10 characters or with the dashes elsewhere gives an invalid QDate.
    if (n < 10 || p[4] != '-' || p[7] != '-')
        return {};
    const int y = Digits(p, 4), m = Digits(p + 5, 2), d = Digits(p + 8, 2);
    // A zero part or a non-digit part (-1) gives an invalid date; QDate itself then rejects values
    // out of range, such as month 13.
    if (y <= 0 || m <= 0 || d <= 0)
        return {};
    return QDate(y, m, d);
}

// "HH:mm:ss[.ffffff]" at p; invalid beyond a day, as QTime takes it.
QTime TimeAt(const char* p, qsizetype n)
{
    // Hours take exactly two digits: a text such as "100:00:00" has no colon at index 2 and is
    // invalid, and 25 to 99 hours pass here but QTime rejects them.
    if (n < 8 || p[2] != ':' || p[5] != ':')
        return {};
    const int h = Digits(p, 2), m = Digits(p + 3, 2), s = Digits(p + 6, 2);
    if (h < 0 || m < 0 || s < 0)
        return {};
    int ms = 0;
    if (n > 9 && p[8] == '.') {
        // Milliseconds: the first three digits of the fraction, cut (never rounded up a second).
        for (int i = 0; i < 3; ++i) {
            const qsizetype at = 9 + i;
            // Missing digits count as zeros, so ".5" gives 500 ms and ".123456" gives 123 ms.
            ms = ms * 10 + (at < n && p[at] >= '0' && p[at] <= '9' ? p[at] - '0' : 0);
        }
    }
    return QTime(h, m, s, ms);
}

// The server writes numbers, dates and times in ASCII, so Latin-1 decodes them one byte per
// character.
QString Latin(const char* p, qsizetype n)
{
    return QString::fromLatin1(p, n);
}

// Writes value zero-padded and right-aligned in exactly width digits, then moves p past them: 7 in
// width 2 gives "07", and 123 in width 2 gives "23" because only width digits are written.
void PutNumber(char*& p, unsigned value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    p += width;
}

// A MYSQL_TIME written as the server writes the column in the text protocol.
int TimeText(const MYSQL_TIME& t, enum_field_types type, unsigned decimals, char* out)
{
    char* p = out;
    if (type == MYSQL_TYPE_TIME) {
        if (t.neg)
            *p++ = '-';
        // A TIME's days fold into its hours: day 1 and hour 2 give 26. The width grows with the
        // hours, so 26 gives "26" and 838 gives "838".
        const unsigned hours = t.hour + t.day * 24;
        PutNumber(p, hours, hours > 99 ? (hours > 999 ? 4 : 3) : 2);
    } else {
        PutNumber(p, t.year, 4);
        *p++ = '-';
        PutNumber(p, t.month, 2);
        *p++ = '-';
        PutNumber(p, t.day, 2);
        // Date columns stop after the day, 10 characters in all.
        if (type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE)
            return int(p - out);
        *p++ = ' ';
        PutNumber(p, t.hour, 2);
    }
    *p++ = ':';
    PutNumber(p, t.minute, 2);
    *p++ = ':';
    PutNumber(p, t.second, 2);
    // The fraction takes as many digits as the column's decimals; outside 1 to 6 no fraction is
    // written. second_part 120000 with 2 decimals is padded to "120000" and cut to ".12".
    if (decimals > 0 && decimals <= 6) {
        *p++ = '.';
        char fraction[6];
        char* f = fraction;
        PutNumber(f, unsigned(t.second_part), 6);
        std::memcpy(p, fraction, decimals);
        p += decimals;
    }
    return int(p - out);
}

// Named placeholders (":name") become positional ones in the order they
// appear, as Qt's driver does for this server; quoted text is left alone.
QString Positional(const CStatement& statement, QVariantList& values)
{
    // Without named values, the positional values and the text pass through unchanged.
    if (statement.named.isEmpty()) {
        values = statement.values;
        return statement.text;
    }
    QString out;
    const QString& text = statement.text;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes every character is copied until the same quote character closes them, so a
        // colon in a string literal never becomes a placeholder.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            out += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            quote = c;
            out += c;
            continue;
        }
        // A colon followed by a letter, digit or underscore starts a name. Each occurrence becomes
        // its own "?" with its own value, so "a = :id OR b = :id" gives "a = ? OR b = ?" with the
        // value of :id twice.
        if (c == QLatin1Char(':') && i + 1 < text.size() &&
            (text.at(i + 1).isLetterOrNumber() || text.at(i + 1) == QLatin1Char('_'))) {
            qsizetype end = i + 1;
            while (end < text.size() && (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('_')))
                ++end;
            // The name keeps its colon, so it is compared with the named keys colon included.
            const QString name = text.mid(i, end - i);
            QVariant value;
            // The last matching entry wins; a name with no entry leaves an invalid QVariant, which
            // Open binds as NULL.
            for (const auto& [n, v] : statement.named)
                if (n == name)
                    value = v;
            values << value;
            out += QLatin1Char('?');
            // Jumps to the name's last character, since the loop's increment steps past it.
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// The statement's error; a row the server refused mid-way leaves it on the
// connection instead.
CDbError StatementFailure(MYSQL_STMT* stmt, MYSQL* mysql)
{
    // The statement's own error comes first, then the connection's; when both are zero a
    // lost-connection error is reported, so a failure always carries a number and text.
    if (mysql_stmt_errno(stmt) != 0)
        return CSqlRunner::Failure(QString::number(mysql_stmt_errno(stmt)), QString::fromUtf8(mysql_stmt_error(stmt)));
    if (mysql_errno(mysql) != 0)
        return CSqlRunner::Failure(QString::number(mysql_errno(mysql)), QString::fromUtf8(mysql_error(mysql)));
    return CSqlRunner::Failure(QStringLiteral("2013"), QStringLiteral("Lost connection to server during query"));
}

} // namespace

// Holds one path's state at a time: result, row and lengths for the text protocol, stmt and meta
// for a prepared statement. Open fills one set and Close resets both.
struct CRowReader::Impl {
    MYSQL* mysql = nullptr;
    // Text protocol.
    MYSQL_RES* result = nullptr;
    MYSQL_ROW row = nullptr;
    unsigned long* lengths = nullptr;
    // Prepared statement.
    MYSQL_STMT* stmt = nullptr;
    MYSQL_RES* meta = nullptr;

    // One column's kind and the value of the current row; the bind fields are filled by the
    // library on each prepared fetch.
    struct Column {
        Kind kind = Kind::Text;
        enum_field_types type = MYSQL_TYPE_STRING;
        unsigned decimals = 0;
        // The prepared statement's buffers.
        std::vector<char> buffer;
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool error = 0;
        long long integer = 0;
        MYSQL_TIME time{};
        // Scratch space for an integer or a time rewritten as text; a long long takes at most 20
        // characters.
        char text[48]{};
        // The current value: null only for SQL NULL, otherwise pointing into the library's row,
        // into text or into buffer, and valid until the next fetch.
        const char* data = nullptr;
        qsizetype size = 0;
    };
    std::vector<Column> columns;
    std::vector<MYSQL_BIND> binds;

    // Parameters, kept alive until the statement is executed.
    struct Param {
        // The bind holds a pointer into these bytes, so they must stay unchanged until the
        // statement is executed.
        QByteArray bytes;
        long long integer = 0;
        double real = 0;
        MYSQL_TIME time{};
        my_bool isNull = 0;
        unsigned long length = 0;
    };
};

CRowReader::CRowReader(QSqlDatabase db, CLogFile* log)
    : d(std::make_unique<Impl>())
    , m_db(std::move(db))
    , m_log(log)
{
}

CRowReader::~CRowReader()
{
    // Closing drains the rows still unread, so the connection can take the next statement.
    Close();
}

// Each handle is null-checked and reset, so Close can be called any number of times; with the
// columns cleared and no handle left, Next returns false.
void CRowReader::Close() noexcept
{
    // Freeing an unbuffered result reads the rows the server still sends.
    if (d->result)
        mysql_free_result(d->result);
    if (d->meta)
        mysql_free_result(d->meta);
    if (d->stmt)
        mysql_stmt_close(d->stmt);
    d->result = nullptr;
    d->meta = nullptr;
    d->stmt = nullptr;
    d->row = nullptr;
    d->lengths = nullptr;
    d->columns.clear();
    d->binds.clear();
}

CRowReader::Kind CRowReader::ColumnKind(int column) const
{
    // at() throws std::out_of_range for a column outside the current result, or when the statement
    // has no result.
    return d->columns.at(column).kind;
}

void CRowReader::Open(const CStatement& statement, bool trace, bool checkConnection)
{
    // Closes the previous result first: its unread rows would otherwise stand in the way of the
    // new statement on this connection.
    Close();
    m_fields.clear();
    m_rows = 0;
    if (checkConnection)
        CSqlRunner::EnsureConnected(m_db);
    if (trace)
        CSqlRunner::TraceStatement(m_log, statement);
    d->mysql = CDbConnections::Handle(m_db);
    // No handle under the connection is reported as a lost connection.
    if (!d->mysql)
        throw CDbError(CSqlRunner::kNoConnection, CError::Kind::ConnectionLost);
    MYSQL* const mysql = d->mysql;
    const auto fail = [mysql]() {
        return CSqlRunner::Failure(QString::number(mysql_errno(mysql)), QString::fromUtf8(mysql_error(mysql)));
    };

    // Plain text only for Auto with no values; Prepared takes the prepared path even without
    // values.
    if (!statement.HasValues() && m_protocol == Protocol::Auto) {
        const QByteArray text = statement.text.toUtf8();
        if (mysql_real_query(mysql, text.constData(), text.size()) != 0)
            throw fail();
        // An unbuffered result: each row comes from the server when it is fetched. Null with no
        // error number is a statement without a result set, such as an INSERT; the reader then has
        // no columns and Next returns false.
        d->result = mysql_use_result(mysql);
        if (!d->result) {
            if (mysql_errno(mysql) != 0)
                throw fail();
            return; // a statement without rows
        }
        const unsigned n = mysql_num_fields(d->result);
        const MYSQL_FIELD* fields = mysql_fetch_fields(d->result);
        d->columns.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            m_fields << QString::fromUtf8(fields[i].name, fields[i].name_length);
            d->columns[i].kind = KindOf(fields[i]);
            d->columns[i].type = fields[i].type;
        }
        return;
    }

    d->stmt = mysql_stmt_init(mysql);
    if (!d->stmt)
        throw fail();
    MYSQL_STMT* const stmt = d->stmt;
    const auto stmtFail = [stmt, mysql]() { return StatementFailure(stmt, mysql); };
    // Rows come as they are fetched: no cursor, no stored result.
    unsigned long cursor = CURSOR_TYPE_NO_CURSOR;
    mysql_stmt_attr_set(stmt, STMT_ATTR_CURSOR_TYPE, &cursor);
    QVariantList values;
    // Positional fills values in the order of the placeholders in the text it returns.
    const QByteArray text = Positional(statement, values).toUtf8();
    if (mysql_stmt_prepare(stmt, text.constData(), text.size()) != 0)
        throw stmtFail();

    // The parameter storage and its binds live until the end of Open, past the execute that sends
    // them.
    std::vector<Impl::Param> params(values.size());
    std::vector<MYSQL_BIND> paramBinds(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant& v = values.at(i);
        Impl::Param& p = params[i];
        MYSQL_BIND& b = paramBinds[i];
        // Zeroed, so is_null, length, is_unsigned and the other fields not set below are empty.
        std::memset(&b, 0, sizeof b);
        // An invalid QVariant, such as an unmatched name, binds as NULL just like a null one.
        if (v.isNull() || !v.isValid()) {
            b.buffer_type = MYSQL_TYPE_NULL;
            p.isNull = 1;
            b.is_null = &p.isNull;
            continue;
        }
        // Bool and every signed integer widen to a long long, so true goes as 1.
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            p.integer = v.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &p.integer;
            break;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // An unsigned value keeps its bits in the signed field and is_unsigned tells the
            // library so: the largest quint64 is passed as 18446744073709551615.
            p.integer = static_cast<long long>(v.toULongLong());
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.is_unsigned = 1;
            b.buffer = &p.integer;
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            p.real = v.toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &p.real;
            break;
        // Only year, month and day are set; the other MYSQL_TIME fields stay zero from Param's
        // initialiser.
        case QMetaType::QDate: {
            const QDate date = v.toDate();
            p.time.year = unsigned(date.year());
            p.time.month = unsigned(date.month());
            p.time.day = unsigned(date.day());
            p.time.time_type = MYSQL_TIMESTAMP_DATE;
            b.buffer_type = MYSQL_TYPE_DATE;
            b.buffer = &p.time;
            break;
        }
        case QMetaType::QDateTime: {
            // The date and time as held, without a time zone's conversion.
            const QDateTime dt = v.toDateTime();
            const QDate date = dt.date();
            const QTime time = dt.time();
            p.time.year = unsigned(date.year());
            p.time.month = unsigned(date.month());
            p.time.day = unsigned(date.day());
            p.time.hour = unsigned(time.hour());
            p.time.minute = unsigned(time.minute());
            p.time.second = unsigned(time.second());
            // Milliseconds to microseconds: 250 ms becomes 250000.
            p.time.second_part = unsigned(time.msec()) * 1000;
            p.time.time_type = MYSQL_TIMESTAMP_DATETIME;
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &p.time;
            break;
        }
        case QMetaType::QByteArray:
            p.bytes = v.toByteArray();
            p.length = static_cast<unsigned long>(p.bytes.size());
            b.buffer_type = MYSQL_TYPE_BLOB;
            b.buffer = p.bytes.data();
            b.buffer_length = p.length;
            b.length = &p.length;
            break;
        default:
            // Every other type goes as its QVariant::toString text, encoded as UTF-8.
            p.bytes = v.toString().toUtf8();
            p.length = static_cast<unsigned long>(p.bytes.size());
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = p.bytes.data();
            b.buffer_length = p.length;
            b.length = &p.length;
            break;
        }
    }
    // A statement without placeholders binds no parameters.
    if (!paramBinds.empty() && mysql_stmt_bind_param(stmt, paramBinds.data()) != 0)
        throw stmtFail();
    if (mysql_stmt_execute(stmt) != 0)
        throw stmtFail();
    d->meta = mysql_stmt_result_metadata(stmt);
    // No metadata means no result set: meta stays null, so Next returns false.
    if (!d->meta)
        return; // a statement without rows
    const unsigned n = mysql_num_fields(d->meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(d->meta);
    d->columns.resize(n);
    d->binds.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        m_fields << QString::fromUtf8(fields[i].name, fields[i].name_length);
        Impl::Column& c = d->columns[i];
        c.kind = KindOf(fields[i]);
        c.type = fields[i].type;
        c.decimals = fields[i].decimals;
        MYSQL_BIND& b = d->binds[i];
        std::memset(&b, 0, sizeof b);
        b.is_null = &c.isNull;
        b.length = &c.length;
        b.error = &c.error;
        // Integers land in the column's integer, dates and times in its MYSQL_TIME, and Text and
        // Binary columns in its string buffer.
        switch (c.kind) {
        case Kind::Integer:
        case Kind::Unsigned:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.is_unsigned = c.kind == Kind::Unsigned;
            b.buffer = &c.integer;
            break;
        case Kind::Date:
        case Kind::DateTime:
        case Kind::Time:
            // The column's own date or time type, so the library fills the MYSQL_TIME.
            b.buffer_type = fields[i].type;
            b.buffer = &c.time;
            b.buffer_length = sizeof c.time;
            break;
        default: {
            // The column's width when it is small; a longer value is fetched again whole.
            const unsigned long width = fields[i].length;
            // Width plus one, kept between 64 and 4096: a width of 10 gets 64 bytes, 1000 gets
            // 1001, and 100000 gets 4096.
            c.buffer.resize(std::clamp<unsigned long>(width + 1, 64, 4096));
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = c.buffer.data();
            b.buffer_length = static_cast<unsigned long>(c.buffer.size());
            break;
        }
        }
    }
    // Bound once here; Next binds again only after a buffer has grown.
    if (mysql_stmt_bind_result(stmt, d->binds.data()) != 0)
        throw stmtFail();
}

bool CRowReader::Next()
{
    if (d->result) {
        // A null row is both the end and a failure; the connection's error number tells them
        // apart.
        d->row = mysql_fetch_row(d->result);
        if (!d->row) {
            // The end, or the server or the connection failed on the way
            // (a KILL QUERY of a cancelled job ends here too).
            if (mysql_errno(d->mysql) != 0) {
                // The error is taken before Close, so its text is that of the failure and not of
                // the freeing that follows.
                const CDbError error = CSqlRunner::Failure(QString::number(mysql_errno(d->mysql)),
                                                           QString::fromUtf8(mysql_error(d->mysql)));
                Close();
                throw error;
            }
            return false;
        }
        // The lengths carry each value's size, since a value may hold zero bytes; a NULL value has
        // a null row pointer, so data marks it.
        d->lengths = mysql_fetch_lengths(d->result);
        const std::size_t n = d->columns.size();
        for (std::size_t i = 0; i < n; ++i) {
            d->columns[i].data = d->row[i];
            d->columns[i].size = qsizetype(d->lengths[i]);
        }
        ++m_rows;
        return true;
    }
    // No result set, or the reader already closed.
    if (!d->stmt || !d->meta)
        return false;
    // 0 is a row, MYSQL_NO_DATA the end and 1 a failure; any other status, truncation included,
    // goes on to the columns, where a value too long for its buffer is fetched again.
    const int status = mysql_stmt_fetch(d->stmt);
    if (status == MYSQL_NO_DATA)
        return false;
    if (status == 1) {
        const CDbError error = StatementFailure(d->stmt, d->mysql);
        Close();
        throw error;
    }
    const std::size_t n = d->columns.size();
    bool rebind = false;
    for (std::size_t i = 0; i < n; ++i) {
        Impl::Column& c = d->columns[i];
        if (c.isNull) {
            c.data = nullptr;
            c.size = 0;
            continue;
        }
        switch (c.kind) {
        case Kind::Integer:
        case Kind::Unsigned: {
            // Written as decimal text, as the text protocol sends it; an Unsigned column reads the
            // stored bits as unsigned, so bits stored as -1 give 18446744073709551615.
            const auto r = c.kind == Kind::Unsigned ? std::to_chars(c.text, c.text + sizeof c.text,
                                                                    static_cast<unsigned long long>(c.integer))
                                                    : std::to_chars(c.text, c.text + sizeof c.text, c.integer);
            c.data = c.text;
            c.size = r.ptr - c.text;
            break;
        }
        case Kind::Date:
        case Kind::DateTime:
        case Kind::Time:
            c.size = TimeText(c.time, c.type, c.decimals, c.text);
            c.data = c.text;
            break;
        default:
            // length is the value's full length even when the buffer took only part of it, and the
            // buffer needs one byte more than the value: a 64-byte value in a 64-byte buffer is
            // fetched again into 65 bytes.
            if (c.length >= c.buffer.size()) {
                // Longer than the buffer: the whole value, into a buffer that fits it.
                c.buffer.resize(c.length + 1);
                MYSQL_BIND& b = d->binds[i];
                b.buffer = c.buffer.data();
                b.buffer_length = static_cast<unsigned long>(c.buffer.size());
                // Offset 0 fetches the whole value into the larger buffer.
                if (mysql_stmt_fetch_column(d->stmt, &b, unsigned(i), 0) != 0) {
                    const CDbError error = StatementFailure(d->stmt, d->mysql);
                    Close();
                    throw error;
                }
                rebind = true;
            }
            c.data = c.buffer.data();
            c.size = qsizetype(c.length);
            break;
        }
    }
    // The next rows bind the larger buffers; only once this row is read:
    // libmariadb 3.3.19 zeroes the lengths of every column when binding.
    if (rebind)
        mysql_stmt_bind_result(d->stmt, d->binds.data());
    // Counts only rows actually delivered, on either path.
    ++m_rows;
    return true;
}

bool CRowReader::IsNull(int column) const
{
    // An empty string has a data pointer, so only SQL NULL reads as null.
    return d->columns.at(column).data == nullptr;
}

QByteArrayView CRowReader::Raw(int column) const
{
    const Impl::Column& c = d->columns.at(column);
    // A view into memory the reader owns; the next fetch or Close may reuse or free it.
    return c.data ? QByteArrayView(c.data, c.size) : QByteArrayView();
}

QString CRowReader::Text(int column) const
{
    const Impl::Column& c = d->columns.at(column);
    if (!c.data)
        return {};
    switch (c.kind) {
    case Kind::Date:
        // A zero or malformed date gives empty text; a valid one gives its first 10 characters.
        return DateAt(c.data, c.size).isValid() ? Latin(c.data, 10) : QString();
    case Kind::DateTime:
        // Without the fraction; a zero date is no date, as Qt's driver reads it.
        return c.size >= 19 && c.data[10] == ' ' && DateAt(c.data, c.size).isValid() &&
                       TimeAt(c.data + 11, c.size - 11).isValid()
                   ? Latin(c.data, 19)
                   : QString();
    case Kind::Time: // as Qt's driver: the server's text (a time may pass a day)
    case Kind::Integer:
    case Kind::Unsigned:
        return Latin(c.data, c.size);
    default:
        // Text and Binary columns both decode as UTF-8.
        return QString::fromUtf8(c.data, c.size);
    }
}

QVariant CRowReader::Value(int column) const
{
    // A NULL value becomes a null QVariant of the type the column's values have, so every cell of
    // a column carries one type.
    const Impl::Column& c = d->columns.at(column);
    switch (c.kind) {
    case Kind::Integer: {
        if (!c.data)
            return QVariant(c.type == MYSQL_TYPE_LONGLONG ? QMetaType(QMetaType::LongLong) : QMetaType(QMetaType::Int));
        long long v = 0;
        // A text that does not parse leaves the value 0.
        std::from_chars(c.data, c.data + c.size, v);
        return c.type == MYSQL_TYPE_LONGLONG ? QVariant(qlonglong(v)) : QVariant(int(v));
    }
    case Kind::Unsigned: {
        if (!c.data)
            return QVariant(c.type == MYSQL_TYPE_LONGLONG ? QMetaType(QMetaType::ULongLong)
                                                          : QMetaType(QMetaType::UInt));
        unsigned long long v = 0;
        std::from_chars(c.data, c.data + c.size, v);
        return c.type == MYSQL_TYPE_LONGLONG ? QVariant(qulonglong(v)) : QVariant(uint(v));
    }
    case Kind::Date:
        return c.data ? QVariant(DateAt(c.data, c.size)) : QVariant(QMetaType(QMetaType::QDate));
    case Kind::DateTime: {
        if (!c.data)
            return QVariant(QMetaType(QMetaType::QDateTime));
        const QDate date = DateAt(c.data, c.size);
        // The time starts after "yyyy-MM-dd "; a zero date or an invalid time gives an invalid
        // QDateTime, not a null variant.
        const QTime time = c.size > 11 ? TimeAt(c.data + 11, c.size - 11) : QTime();
        return date.isValid() && time.isValid() ? QVariant(QDateTime(date, time)) : QVariant(QDateTime());
    }
    case Kind::Time:
        // A time stays the server's text, since it may pass a day.
        return c.data ? QVariant(Latin(c.data, c.size)) : QVariant(QMetaType(QMetaType::QString));
    case Kind::Binary:
        return c.data ? QVariant(QByteArray(c.data, c.size)) : QVariant(QMetaType(QMetaType::QByteArray));
    default:
        // Text columns, decimals and floating point numbers included, become a QString of the
        // server's text.
        return c.data ? QVariant(QString::fromUtf8(c.data, c.size)) : QVariant(QMetaType(QMetaType::QString));
    }
}
