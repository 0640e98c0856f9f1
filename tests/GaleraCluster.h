#pragma once

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The private three-node cluster that scripts/test.sh starts beside the single
// server (scripts/galera.sh): node N's address, the program's user on it (the
// same rights as on the single server) and a root connection per node.
namespace GaleraCluster {

bool Available();
// Skips (or fails, when the test script demands the cluster) without it.
#define PRICEL_REQUIRE_CLUSTER()                                                                                       \
    do {                                                                                                               \
        if (!GaleraCluster::Available()) {                                                                             \
            if (qEnvironmentVariableIsSet("PRICEL_TEST_REQUIRE_GALERA"))                                               \
                QFAIL("the test cluster is not reachable");                                                            \
            QSKIP("no test cluster (run scripts/test.sh)");                                                            \
        }                                                                                                              \
    } while (0)

constexpr int kNodes = 3;

// Node numbers are 1..3.
int Port(int node);
QString User();
QString Password();

// A root connection through node's socket, for fixtures and for watching.
QSqlDatabase Root(int node);
// Runs statements as root on a node; throws on a server error.
void Exec(int node, const QString& statement);
void ExecAll(int node, const QStringList& statements);
// The rows of a statement run as root on a node, fields joined by '|'.
QStringList Rows(int node, const QString& statement);

// A pricel.ini for the program's user on `node` (or, with `hosts`, the value
// of [DataBase] host as given); `overrides` as for TestDb::WriteIni.
QString WriteIni(const QString& dir, int node, const QMap<QString, QString>& overrides = {});

// A connection as the program's user to node, opened as the program opens it.
QSqlDatabase ProgramUser(const QString& name, int node, const QString& database = QStringLiteral("tivar_tarif"));

// Empties every table of the three databases on the cluster.
void Clear();

} // namespace GaleraCluster
