#include "shell/db/CWorkTables.h"

#include "shell/db/CRowReader.h"

#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"

#include <QSqlQuery>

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

void CWorkTables::Execute(const CStatement& statement, bool trace)
{
    CSqlRunner(m_db, m_log, trace, CSqlRunner::Session::Keep).Execute(statement);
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
