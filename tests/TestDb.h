#pragma once

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The private server that scripts/test.sh starts: its address, the program's
// user (with exactly the program's rights) and a root connection for fixtures.
namespace TestDb {

bool Available();
// Skips (or fails, when the test script demands the server) without a server.
#define PRICEL_REQUIRE_DB()                                                                                            \
    do {                                                                                                               \
        if (!TestDb::Available()) {                                                                                    \
            if (qEnvironmentVariableIsSet("PRICEL_TEST_REQUIRE_DB"))                                                   \
                QFAIL("the test server is not reachable");                                                             \
            QSKIP("no test server (run scripts/test.sh)");                                                             \
        }                                                                                                              \
    } while (0)

QString Host();
int Port();
QString User();
QString Password();

// The administrator of the private server (through its socket only).
QString RootUser();
// A root connection through the server's socket, for setting up fixtures.
QSqlDatabase Root();
// Runs statements as root; fails the test (by throwing) on a server error.
void Exec(const QString& statement);
void ExecAll(const QStringList& statements);
// The same on another connection (a node of the cluster, say).
void ExecOn(QSqlDatabase db, const QString& statement);
// Empties every table of the three databases, drops the work tables and
// puts back the unique keys of the reference tables.
void Clear();
// The reference tables as an older schema has them, without the unique keys
// on country codes, zone destinations and a centre's numbers and without the
// centre's foreign key, so that a test can hold the duplicates (and numbers
// of deleted centres) a site's old data may have. The next Clear puts the
// keys back.
void DropUniqueKeys();

// A pricel.ini for the program's user; `overrides` replace "Section/key" values,
// a null QString removes the key.
QString WriteIni(const QString& dir, const QMap<QString, QString>& overrides = {});

// A connection as the program's user, named `name`, to `database`, opened
// with the program's options and session settings.
QSqlDatabase ProgramUser(const QString& name, const QString& database = QStringLiteral("tivar_tarif"));
// The server's id of the connection's session; -1 when it cannot be read.
qint64 ConnectionId(QSqlDatabase db);
// Ends a session from root, as a server restart would end it.
void Kill(qint64 connectionId);

// A text as the log holds it (windows-1251), one byte per character, to
// compare with a log read by ReadFile.
QString Cp1251(const QString& text);

// The rows of a statement run as root, fields joined by '|', NULL as "NULL".
QStringList Rows(const QString& statement);
QStringList RowsOn(QSqlDatabase db, const QString& statement);

// Reads a whole file as bytes.
QByteArray ReadFile(const QString& path);

} // namespace TestDb
