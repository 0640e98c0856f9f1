/*
 * Reaches the private test server through environment variables. A root session over the server's
 * socket, kept under one connection name and reopened when found closed, runs the fixtures, while
 * ProgramUser opens sessions the way the program does. Exec, ExecAll and Clear throw on a server
 * error, so a broken fixture fails the test instead of leaving stale rows. Rows and RowsOn return
 * the error as a single row instead. Clear undoes what DropUniqueKeys removed, and WriteIni builds
 * a settings file from the same environment values.
 */
#include "TestDb.h"

#include "shell/db/CDbConnections.h"
#include "shell/CLogFile.h"
#include "shell/CSettings.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

namespace TestDb {

QString Host()
{
    return qEnvironmentVariable("PRICEL_TEST_HOST", QStringLiteral("127.0.0.1"));
}

int Port()
{
    // 0 when the variable is unset or not a number, which makes Available() false.
    return qEnvironmentVariableIntValue("PRICEL_TEST_PORT");
}

QString User()
{
    return qEnvironmentVariable("PRICEL_TEST_USER");
}

QString Password()
{
    return qEnvironmentVariable("PRICEL_TEST_PASSWORD");
}

QString RootUser()
{
    return qEnvironmentVariable("PRICEL_TEST_ROOT_USER", QStringLiteral("root"));
}

// Every caller shares one root session named test-root. When that connection exists but is closed,
// the same name is set up again and reopened. No host or password is set: root logs in through the
// socket named by PRICEL_TEST_ROOT_SOCKET.
QSqlDatabase Root()
{
    const QString name = QStringLiteral("test-root");
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name);
        if (db.isOpen())
            return db;
    }
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setUserName(RootUser());
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + qEnvironmentVariable("PRICEL_TEST_ROOT_SOCKET"));
    // The result of open() is not checked here; a caller sees the failure through isOpen() or a
    // failing statement.
    db.open();
    return db;
}

bool Available()
{
    // Computed once per process, so the first call decides for the whole test program. Port and
    // user are checked first, so no root connection is tried when the script set neither.
    static const bool available = Port() > 0 && !User().isEmpty() && Root().isOpen();
    return available;
}

void Exec(const QString& statement)
{
    ExecOn(Root(), statement);
}

// The exception text is the statement, a colon and the server's message, so a failure shows which
// fixture line broke.
void ExecOn(QSqlDatabase db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw std::runtime_error((statement + QStringLiteral(": ") + q.lastError().text()).toStdString());
}

void ExecAll(const QStringList& statements)
{
    // Stops at the first failing statement, since Exec throws, and the statements after it do not
    // run.
    for (const QString& s : statements)
        Exec(s);
}

// Rows are emptied before the keys are put back, so duplicates a test left behind cannot make
// adding a unique key fail.
void Clear()
{
    // cues is the parent of cues_index's foreign key: emptied with the checks off.
    Exec(QStringLiteral("set foreign_key_checks=0"));
    // 'if exists' lets the drop of the work tables pass when no test made them.
    ExecAll({
        QStringLiteral("truncate table tivar.connection"),
        QStringLiteral("truncate table tivar.con_close_reason"),
        QStringLiteral("truncate table tivar.country"),
        QStringLiteral("truncate table tivar.zone"),
        QStringLiteral("truncate table tivar.ind"),
        QStringLiteral("truncate table tivar.point"),
        QStringLiteral("truncate table tivar.channel"),
        QStringLiteral("truncate table tivar.cues"),
        QStringLiteral("truncate table tivar.cues_index"),
        QStringLiteral("truncate table tivar_tarif.group_tariff"),
        QStringLiteral("truncate table tivar_tarif.group_tariff_data"),
        QStringLiteral("truncate table tivar_tarif.zone"),
        QStringLiteral("truncate table tivar_tarif.country"),
        QStringLiteral("drop table if exists tivar_tarif.abonents, tivar_tarif.duration, tivar_tarif.tempDirs, "
                       "tivar_tarif.inDir, tivar_tarif.outDir"),
    });
    // One archive table per year, connection_2009 through connection_2015: seven truncates.
    for (int year = 2009; year <= 2015; ++year)
        Exec(QStringLiteral("truncate table tivar_archive.connection_%1").arg(year));
    // Checks are turned back on before the constraint is added, so the server checks it; the
    // tables are empty by then, so no row can violate it.
    Exec(QStringLiteral("set foreign_key_checks=1"));
    // Back after a test that dropped them (DropUniqueKeys).
    ExecAll({
        QStringLiteral("alter table tivar_tarif.country add unique key if not exists ux_country (country)"),
        QStringLiteral("alter table tivar_tarif.zone add unique key if not exists ux_zone (country, zone, ind_key)"),
        QStringLiteral("alter table tivar.cues_index add unique key if not exists ux_cues_ind (id_cues, ind)"),
    });
    // The foreign key is added only when information_schema lacks it, so repeated Clear calls do
    // not add it twice. A failing query here yields a one-row 'error: …' list, which counts as
    // present and skips the add.
    if (Rows(QStringLiteral("select 1 from information_schema.referential_constraints where constraint_schema='tivar' "
                            "and constraint_name='fk_cues_index_cues'"))
            .isEmpty()) {
        Exec(QStringLiteral("alter table tivar.cues_index add constraint fk_cues_index_cues foreign key (id_cues) "
                            "references tivar.cues (id)"));
    }
}

// The foreign key is dropped before ux_cues_ind because the server refuses to drop an index a
// foreign key may need. 'if exists' makes a repeated call harmless.
void DropUniqueKeys()
{
    ExecAll({
        QStringLiteral("alter table tivar_tarif.country drop key if exists ux_country"),
        QStringLiteral("alter table tivar_tarif.zone drop key if exists ux_zone"),
        QStringLiteral("alter table tivar.cues_index drop foreign key if exists fk_cues_index_cues"),
        QStringLiteral("alter table tivar.cues_index drop key if exists ux_cues_ind"),
    });
}

// Starts from the environment's connection values with debug off and font size 8, then applies the
// overrides.
QString WriteIni(const QString& dir, const QMap<QString, QString>& overrides)
{
    QMap<QString, QString> values{
        {QStringLiteral("DataBase/host"), Host()},
        {QStringLiteral("DataBase/port"), QString::number(Port())},
        {QStringLiteral("DataBase/username"), User()},
        {QStringLiteral("DataBase/password"), Password()},
        {QStringLiteral("DataBase/dbname"), QStringLiteral("tivar_tarif")},
        {QStringLiteral("DataBase/db_country_name"), QStringLiteral("tivar")},
        {QStringLiteral("Application/debug"), QStringLiteral("0")},
        {QStringLiteral("Application/fontSize"), QStringLiteral("8")},
    };
    // A null override removes the key; an empty but non-null one writes 'key=' with no value.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().isNull())
            values.remove(it.key());
        else
            values[it.key()] = it.value();
    }
    QString text;
    QString section;
    // QMap walks its keys in sorted order, so the keys of one section sit together and each header
    // is written once. Application/debug and Application/fontSize give '[Application]', 'debug=0'
    // and 'fontSize=8' before '[DataBase]' and its six keys.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString s = it.key().section(QLatin1Char('/'), 0, 0);
        if (s != section) {
            text += QStringLiteral("[%1]\n").arg(s);
            section = s;
        }
        text += it.key().section(QLatin1Char('/'), 1) + QLatin1Char('=') + it.value() + QLatin1Char('\n');
    }
    // Any pricel.ini already in dir is overwritten.
    const QString path = dir + QStringLiteral("/pricel.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(text.toUtf8());
    // As scripts/db.sh writes it: a password only its owner reads.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

// addDatabase registers the connection under `name`, so a name already in use is replaced. The
// error text from Open is discarded; a caller can check db.isOpen() or run a statement.
QSqlDatabase ProgramUser(const QString& name, const QString& database)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(Host());
    db.setPort(Port());
    db.setUserName(User());
    db.setPassword(Password());
    db.setDatabaseName(database);
    db.setConnectOptions(CDbConnections::ConnectOptions(CSettings::kDefaultTimeout));
    QString error;
    CDbConnections::Open(db, &error); // the session as the program opens it
    return db;
}

qint64 ConnectionId(QSqlDatabase db)
{
    QSqlQuery q(db);
    // -1 both when the query fails, on a killed session say, and when it yields no row.
    return q.exec(QStringLiteral("select connection_id()")) && q.next() ? q.value(0).toLongLong() : -1;
}

void Kill(qint64 connectionId)
{
    // 'kill connection' ends the whole session, not only its running query.
    Exec(QStringLiteral("kill connection %1").arg(connectionId));
}

QString Cp1251(const QString& text)
{
    // Through Latin-1, each byte of the windows-1251 encoding becomes one character of the same
    // code (0–255). The result therefore equals QString::fromLatin1 of the log's bytes.
    return QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(text)));
}

QStringList Rows(const QString& statement)
{
    return RowsOn(Root(), statement);
}

// Never throws: a failed statement gives one row starting with 'error: ', so a comparison with the
// expected rows fails and shows the server's message. A row (1, NULL, 'a') comes out as
// '1|NULL|a'.
QStringList RowsOn(QSqlDatabase db, const QString& statement)
{
    QSqlQuery q(db);
    if (!q.exec(statement))
        return {QStringLiteral("error: ") + q.lastError().text()};
    QStringList rows;
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < q.record().count(); ++i)
            fields << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// A missing or unreadable file gives an empty array, the same as an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace TestDb
