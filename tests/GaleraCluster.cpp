/*
 * Reaches the nodes of a Galera test cluster described by environment variables. Each node has a
 * root connection over its own Unix socket, kept under a per-node connection name and reopened
 * when it is closed; the program's user reaches a node over TCP on a port counted from a base. The
 * helpers run statements on a node's root connection, write the program's settings file for one
 * node, and empty the test tables through node 1.
 */
#include "GaleraCluster.h"

#include "TestDb.h"
#include "shell/CSettings.h"
#include "shell/db/CDbConnections.h"

#include <stdexcept>

namespace GaleraCluster {

namespace {

// Nodes are numbered from 1 to kNodes; any other number throws before a connection is touched.
void CheckNode(int node)
{
    if (node < 1 || node > kNodes)
        throw std::invalid_argument("no such node");
}

} // namespace

int Port(int node)
{
    CheckNode(node);
    // With a base of 4000, node 3 gets 4002; an unset or non-numeric base reads as 0, so every
    // node's port is 0 and Available returns false.
    const int base = qEnvironmentVariableIntValue("PRICEL_TEST_GALERA_PORT");
    return base > 0 ? base + node - 1 : 0;
}

QString User()
{
    return qEnvironmentVariable("PRICEL_TEST_GALERA_USER");
}

QString Password()
{
    return qEnvironmentVariable("PRICEL_TEST_GALERA_PASSWORD");
}

bool Available()
{
    // Worked out once per process: later changes to the environment or to the nodes do not change
    // the answer.
    static const bool available = [] {
        if (Port(1) <= 0 || User().isEmpty())
            return false;
        for (int node = 1; node <= kNodes; ++node) {
            if (!Root(node).isOpen())
                return false;
        }
        return true;
    }();
    return available;
}

QSqlDatabase Root(int node)
{
    CheckNode(node);
    const QString name = QStringLiteral("galera-root-%1").arg(node);
    // An open connection of that name is reused as it is; a closed one is set up again below
    // without opening it first.
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name);
        if (db.isOpen())
            return db;
    }
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setUserName(qEnvironmentVariable("PRICEL_TEST_GALERA_ROOT_USER"));
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") +
                         qEnvironmentVariable(QStringLiteral("PRICEL_TEST_GALERA_SOCKET%1").arg(node).toLatin1()));
    // The result of open is not checked; callers see it in isOpen, as Available does.
    db.open();
    return db;
}

void Exec(int node, const QString& statement)
{
    TestDb::ExecOn(Root(node), statement);
}

void ExecAll(int node, const QStringList& statements)
{
    for (const QString& s : statements)
        Exec(node, s);
}

QStringList Rows(int node, const QString& statement)
{
    return TestDb::RowsOn(Root(node), statement);
}

QString WriteIni(const QString& dir, int node, const QMap<QString, QString>& overrides)
{
    QMap<QString, QString> values{
        {QStringLiteral("DataBase/host"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("DataBase/port"), QString::number(Port(node))},
        {QStringLiteral("DataBase/username"), User()},
        {QStringLiteral("DataBase/password"), Password()},
    };
    // Overrides replace the defaults of the same key and add any others.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        values[it.key()] = it.value();
    return TestDb::WriteIni(dir, values);
}

QSqlDatabase ProgramUser(const QString& name, int node, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(Port(node));
    db.setUserName(User());
    db.setPassword(Password());
    db.setDatabaseName(database);
    db.setConnectOptions(CDbConnections::ConnectOptions(CSettings::kDefaultTimeout));
    QString error;
    // The error text is dropped; the connection is returned whether or not it opened.
    CDbConnections::Open(db, &error);
    return db;
}

void Clear()
{
    QStringList statements{
        // cues is the parent of cues_index's foreign key: emptied with the checks off.
        QStringLiteral("set foreign_key_checks=0"),
        QStringLiteral("truncate table tivar.connection"),
        QStringLiteral("truncate table tivar.con_close_reason"),
        QStringLiteral("truncate table tivar.country"),
        QStringLiteral("truncate table tivar.zone"),
        QStringLiteral("truncate table tivar.ind"),
        QStringLiteral("truncate table tivar.point"),
        QStringLiteral("truncate table tivar.channel"),
        QStringLiteral("truncate table tivar.cues_index"),
        QStringLiteral("truncate table tivar.cues"),
        QStringLiteral("truncate table tivar_tarif.group_tariff"),
        QStringLiteral("truncate table tivar_tarif.group_tariff_data"),
        QStringLiteral("truncate table tivar_tarif.zone"),
        QStringLiteral("truncate table tivar_tarif.country"),
    };
    // One archive table per year, 2009 to 2015.
    for (int year = 2009; year <= 2015; ++year)
        statements << QStringLiteral("truncate table tivar_archive.connection_%1").arg(year);
    statements << QStringLiteral("set foreign_key_checks=1");
    ExecAll(1, statements);
}

} // namespace GaleraCluster
