/*
 * Runs statements on one QSqlDatabase. Run optionally pings and reopens the connection, writes the
 * trace, executes through ExecBound with high precision and the forward-only setting, and turns a
 * failure into a CDbError through Failure. Failure adds kLostDuring when IsConnectionLostCode
 * lists the code. DescribeValue writes a value as a quoted SQL-like literal, for the trace and for
 * CStatement's DescribeValues and Rendered. Execute and Open both go through Run and differ only
 * in whether the query is returned.
 */
#include "shell/db/CSqlRunner.h"

#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString DescribeValue(const QVariant& value)
{
    // Null is checked before the type, so a null integer shows as NULL rather than 0.
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return value.toString();
    case QMetaType::QDate:
        return QLatin1Char('\'') + value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
    case QMetaType::QDateTime:
        return QLatin1Char('\'') + value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
               QLatin1Char('\'');
    default:
        // Strings and every other type go through EscapedText and are quoted.
        return QLatin1Char('\'') + EscapedText(value.toString()) + QLatin1Char('\'');
    }
}

} // namespace

const QString CSqlRunner::kLostDuring =
    QStringLiteral("Связь с сервером базы данных прервана во время выполнения запроса. Запрос не повторялся: "
                   "выполните действие ещё раз.");
const QString CSqlRunner::kNoConnection = QStringLiteral("Нет соединения с сервером базы данных.");

bool CSqlRunner::ExecBound(QSqlQuery& query, const CStatement& statement)
{
    // Without values the text is executed directly, never prepared.
    if (!statement.HasValues())
        return query.exec(statement.text);
    if (!query.prepare(statement.text))
        return false;
    // Positional values are bound by index in list order, and named ones by name afterwards.
    for (int i = 0; i < statement.values.size(); ++i)
        query.bindValue(i, statement.values.at(i));
    for (const auto& [name, value] : statement.named)
        query.bindValue(name, value);
    return query.exec();
}

bool CSqlRunner::IsConnectionLost(const QSqlError& error)
{
    return IsConnectionLostCode(error.nativeErrorCode());
}

CDbError CSqlRunner::Failure(const QString& code, const QString& serverText)
{
    // For example, code "2013" gives a ConnectionLost error whose text is kLostDuring, a newline,
    // then the server's text; any code not in the list gives a Database error with the server's
    // text alone.
    if (IsConnectionLostCode(code))
        return CDbError(kLostDuring + QLatin1Char('\n') + serverText, CError::Kind::ConnectionLost, code);
    return CDbError(serverText, CError::Kind::Database, code);
}

bool CSqlRunner::IsConnectionLostCode(const QString& code)
{
    static const QStringList codes{
        QStringLiteral("2006"), // server has gone away
        QStringLiteral("2013"), // lost connection during query (also the read time-out)
        QStringLiteral("2055"), // lost connection, with the system's reason
        QStringLiteral("1927"), // connection was killed
        QStringLiteral("4031"), // disconnected by the server for inactivity
        QStringLiteral("1053"), // server shutdown in progress
    };
    // Exact string comparison: an empty code or any code not listed is not a lost connection.
    return codes.contains(code);
}

void CSqlRunner::EnsureConnected(QSqlDatabase db)
{
    if (db.isOpen()) {
        QSqlQuery ping(db);
        // "do 1" evaluates an expression without returning rows; when it succeeds the open
        // connection is kept as it is.
        if (ping.exec(QStringLiteral("do 1")))
            return;
    }
    // A closed connection or a failed ping is closed before reopening, so Open starts from a clean
    // state.
    db.close();
    QString error;
    if (!CDbConnections::Open(db, &error))
        throw CDbError(kNoConnection + QLatin1Char('\n') + error, CError::Kind::ConnectionLost);
}

QString CStatement::DescribeValues() const
{
    QStringList parts;
    for (const QVariant& v : values)
        parts << DescribeValue(v);
    // Named values follow the positional ones, each written as name=value.
    for (const auto& [name, v] : named)
        parts << name + QLatin1Char('=') + DescribeValue(v);
    return parts.join(QStringLiteral(", "));
}

QString CStatement::Rendered() const
{
    QString out;
    int next = 0;
    for (const QChar c : text) {
        // For example, "a=? and b=?" with values {1, "x"} becomes "a=1 and b='x'"; any '?' beyond
        // the values stays as written.
        if (c == QLatin1Char('?') && next < values.size())
            out += DescribeValue(values.at(next++));
        else
            out += c;
    }
    return out;
}

CSqlRunner::CSqlRunner(QSqlDatabase db, CLogFile* log, bool trace, Session session)
    : m_db(std::move(db))
    , m_log(log)
    , m_trace(trace)
    , m_session(session)
{
}

void CSqlRunner::Execute(const CStatement& statement)
{
    Run(statement);
}

QSqlQuery CSqlRunner::Open(const CStatement& statement)
{
    return Run(statement);
}

void CSqlRunner::Trace(const CStatement& statement)
{
    if (m_trace)
        TraceStatement(m_log, statement);
}

void CSqlRunner::TraceStatement(CLogFile* log, const CStatement& statement)
{
    if (!log)
        return;
    // One write for both lines: a job's worker thread may trace at the same
    // time, and its entry must not land between a statement and its values.
    if (statement.HasValues())
        log->TraceSql(statement.text, statement.DescribeValues());
    else
        log->TraceSql(statement.text);
}

QSqlQuery CSqlRunner::Run(const CStatement& statement)
{
    // In Keep mode there is no check: a lost connection shows up as the statement's own failure,
    // with kLostDuring.
    if (m_session == Session::Reopen)
        EnsureConnected(m_db);
    Trace(statement);
    QSqlQuery query(m_db);
    // Decimals as the server writes them ("0.5000"), not rounded through double.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // Set before exec so the result is read forward only when asked.
    query.setForwardOnly(m_forwardOnly);
    if (!ExecBound(query, statement)) {
        const QSqlError error = query.lastError();
        throw Failure(error.nativeErrorCode(), ServerText(error));
    }
    return query;
}
