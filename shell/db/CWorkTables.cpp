#include "shell/db/CWorkTables.h"

#include "shell/db/CRowReader.h"

#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"

#include "shell/CLogFile.h"
#include "shell/EscapedText.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>

const QList<CSessionSettings::Setting> CWorkTables::kLockFreeRead{
    {QStringLiteral("tx_isolation"), QStringLiteral("READ-COMMITTED")},
};

CWorkTables::CWorkTables(QSqlDatabase db, QStringList names, CLogFile* log)
    : m_db(std::move(db))
    , m_names(std::move(names))
    , m_log(log)
{
}

QString CWorkTables::CreateAs(const QString& name)
{
    // A Galera node with wsrep_mode=REQUIRED_PRIMARY_KEY refuses any table
    // created without a primary key, temporary ones too. The key is a row
    // number of its own, invisible: `select *` and `insert into NAME select`
    // see the selected columns only, and rows stay in the order inserted.
    return QStringLiteral("create temporary table ") + name + QLatin1Char(' ') + QLatin1String(kRowKey) +
           QStringLiteral(" as ");
}

CStatement CWorkTables::DropStatement(const QString& name)
{
    return CStatement(QStringLiteral("drop temporary table if exists ") + name);
}

QList<CStatement> CWorkTables::DropStatements() const
{
    QList<CStatement> drops;
    for (const QString& name : m_names)
        drops << DropStatement(name);
    return drops;
}

void CWorkTables::Begin()
{
    CSqlRunner::EnsureConnected(m_db);
}

bool CWorkTables::FillsFromSelect(const QString& text)
{
    static const QRegularExpression filling(
        QStringLiteral(R"(^\s*(create\s+temporary\s+table|insert\s+into)\b.*\bselect\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return filling.match(text).hasMatch();
}

bool CWorkTables::IsAbort(const QString& code)
{
    // Deadlock, and the name a cluster gives a statement it aborted for a
    // replicated write. A lock wait time-out (1205) is not retried: it
    // already waited the server's full time, and a lock held that long is
    // no passing conflict.
    return code == QLatin1String("1213");
}

void CWorkTables::Execute(const CStatement& statement, bool trace)
{
    const auto run = [&](const CStatement& s) { CSqlRunner(m_db, m_log, trace, CSqlRunner::Session::Keep).Execute(s); };
    if (!FillsFromSelect(statement.text)) {
        run(statement);
        return;
    }
    static const QRegularExpression created(
        QStringLiteral(R"(^\s*create\s+temporary\s+table\s+(?:if\s+not\s+exists\s+)?`?(\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    for (int attempt = 1;; ++attempt) {
        try {
            CSessionSettings(m_db, kLockFreeRead, m_log).Around([&] { run(statement); });
            return;
        } catch (const CDbError& e) {
            if (!IsAbort(e.Code()) || attempt > kAbortRetries)
                throw;
            if (m_log)
                m_log->Write(EscapedLine(QStringLiteral("\nЗапрос прерван сервером (взаимоблокировка или конфликт с "
                                                        "записью на другом узле кластера), повтор %1 из %2: %3\n")
                                             .arg(attempt)
                                             .arg(kAbortRetries)
                                             .arg(e.Text())));
            // From the state before the statement: a table it created goes.
            if (const auto match = created.match(statement.text); match.hasMatch())
                run(DropStatement(match.captured(1)));
            // The write that won goes through before the next try.
            QThread::msleep(100 * attempt);
        }
    }
}

QSqlQuery CWorkTables::Open(const CStatement& statement, bool trace)
{
    // A job's result is read once, from the first row to the last.
    CSqlRunner runner(m_db, m_log, trace, CSqlRunner::Session::Keep);
    runner.SetForwardOnly(true);
    return runner.Open(statement);
}

void CWorkTables::Stream(CRowReader& reader, const CStatement& statement, bool trace)
{
    // On the job's session as it is: a lost connection took the tables with it.
    reader.Open(statement, trace, false);
}

bool CWorkTables::Drop(QString* error) noexcept
{
    if (!m_db.isOpen())
        return true; // nothing to drop: the tables live only in a session
    try {
        for (const CStatement& drop : DropStatements())
            Execute(drop);
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}
