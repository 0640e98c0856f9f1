/*
 * Runs the command-line tool's `indexes` command against the test server. It compares the CSV
 * listing, with one line per expected index, and the ALTER statements that `--create` prints. The
 * helpers in the anonymous namespace build the expected lines and query the server as root.
 * `cleanup` runs after each test function and undoes the database, grants and index changes that a
 * case may have left, so the cases stay independent. `olderSchema` is a sequence whose steps
 * depend on each other: missing indexes, a refused `--create`, statements run by root, a user with
 * rights, and indexes under other names.
 */
#include "CliRunner.h"
#include "TestDb.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// `indexes` against the test server: the schema has every index; a call-record
// database of an older schema (made here as root) has not.

namespace {

const QString kHeader = QStringLiteral("database,table,index,columns,state");
// The column list is quoted because it contains commas, which would otherwise split the CSV field.
const QString kRatingColumns =
    QStringLiteral("\"incomingCallTime,id,duration,in_zone,in_ind,out_country,out_zone,out_ind,calledNumber\"");

QString Users()
{
    return QStringLiteral("'%1'@'localhost', '%1'@'127.0.0.1'").arg(TestDb::User());
}

// The lines of a listing, one per table, after the header.
QStringList Lines(const CliResult& r)
{
    // Dropping empty parts removes the piece after the trailing newline.
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // When the header is missing, a marker takes its place, so the comparison fails on the header
    // instead of silently treating the first data row as the header.
    if (!lines.isEmpty() && lines.first() == kHeader)
        lines.removeFirst();
    else
        lines.prepend(QStringLiteral("(no header)"));
    return lines;
}

// Expected lines for the archive tables connection_2009 through connection_2015, in year order,
// each with ix_rating in the given state.
QStringList Archives(const QString& state)
{
    QStringList lines;
    for (int year = 2009; year <= 2015; ++year)
        lines << QStringLiteral("tivar_archive,connection_%1,ix_rating,%2,%3").arg(year).arg(kRatingColumns, state);
    return lines;
}

bool HasIndex(const QString& table, const QString& name)
{
    QSqlQuery q(TestDb::Root());
    // This is true only if the query runs and returns at least one row for that key name.
    return q.exec(QStringLiteral("show index from %1 where key_name = '%2'").arg(table, name)) && q.next();
}

} // namespace

class CliIndexesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        QVERIFY(m_dir.isValid());
    }
    void cleanup()
    {
        // Whatever a failed case left: no extra database, no extra right, the schema's index.
        QSqlQuery q(TestDb::Root());
        // The results are ignored because in a passing case these objects or grants may not exist.
        q.exec("drop database if exists tivar_noidx");
        q.exec(QStringLiteral("revoke all privileges on tivar_noidx.* from %1").arg(Users()));
        q.exec(QStringLiteral("revoke alter, index on tivar_tarif.zone from %1").arg(Users()));
        // The index is added only when it is absent, since adding one that already exists would
        // fail.
        if (!HasIndex("tivar_tarif.zone", "ix_zone_rating"))
            TestDb::Exec("alter table tivar_tarif.zone add index ix_zone_rating (country, zone, id_tariff, ind)");
    }

    void schemaHasThem()
    {
        const CliResult r = CliResult::Run({"--config", TestDb::WriteIni(m_dir.path()), "indexes"}, m_dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        // The expected order is the working database's connection indexes, then the zone index,
        // then the archive tables.
        QCOMPARE(Lines(r), QStringList({"tivar,connection,ix_rating," + kRatingColumns + ",present",
                                        "tivar,connection,ix_time,incomingCallTime,present",
                                        "tivar_tarif,zone,ix_zone_rating,\"country,zone,id_tariff,ind\",present"}) +
                               Archives("present"));
    }

    void olderSchema()
    {
        // This copies the connection table without its two indexes, also drops the zone index, and
        // grants the program's user only select on the new database.
        TestDb::ExecAll({
            "create database tivar_noidx",
            "create table tivar_noidx.connection like tivar.connection",
            "alter table tivar_noidx.connection drop index ix_rating",
            "alter table tivar_noidx.connection drop index ix_time",
            "alter table tivar_tarif.zone drop index ix_zone_rating",
            QStringLiteral("grant select on tivar_noidx.* to %1").arg(Users()),
        });
        // Only the call-record database changes; the archive lines stay present.
        const QString ini = TestDb::WriteIni(m_dir.path(), {{"DataBase/db_country_name", "tivar_noidx"}});
        const QStringList missing{"tivar_noidx,connection,ix_rating," + kRatingColumns + ",missing",
                                  "tivar_noidx,connection,ix_time,incomingCallTime,missing",
                                  "tivar_tarif,zone,ix_zone_rating,\"country,zone,id_tariff,ind\",missing"};
        const QStringList present{"tivar_noidx,connection,ix_rating," + kRatingColumns + ",present",
                                  "tivar_noidx,connection,ix_time,incomingCallTime,present",
                                  "tivar_tarif,zone,ix_zone_rating,\"country,zone,id_tariff,ind\",present"};

        // Missing indexes are reported as data, so listing them still exits with 0.
        CliResult r = CliResult::Run({"--config", ini, "indexes"}, m_dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(Lines(r), missing + Archives("present"));

        // The program's user may not alter tables: the statements for an
        // administrator on standard output, the reason in Russian, nothing made.
        r = CliResult::Run({"--config", ini, "indexes", "--create"}, m_dir.path());
        // 3 is the database-error status, because the user lacks the alter right.
        QCOMPARE(r.status, 3);
        // Each statement is printed on a line of its own, ending in a semicolon.
        const QStringList statements = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(statements,
                 QStringList({"ALTER TABLE `tivar_noidx`.`connection` ADD INDEX IF NOT EXISTS `ix_rating` "
                              "(`incomingCallTime`, `id`, `duration`, `in_zone`, `in_ind`, `out_country`, `out_zone`, "
                              "`out_ind`, `calledNumber`), ALGORITHM=INPLACE, LOCK=NONE;",
                              "ALTER TABLE `tivar_noidx`.`connection` ADD INDEX IF NOT EXISTS `ix_time` "
                              "(`incomingCallTime`), ALGORITHM=INPLACE, LOCK=NONE;",
                              "ALTER TABLE `tivar_tarif`.`zone` ADD INDEX IF NOT EXISTS `ix_zone_rating` (`country`, "
                              "`zone`, `id_tariff`, `ind`), ALGORITHM=INPLACE, LOCK=NONE;"}));
        QVERIFY2(r.err.contains(QStringLiteral("индекс ix_rating таблицы `tivar_noidx`.`connection` не создан")) &&
                     r.err.contains(QStringLiteral("нет права")),
                 qPrintable(r.err));
        // The refused run must leave the table unchanged.
        QVERIFY(!HasIndex("tivar_noidx.connection", "ix_rating"));
        // The log records the statements as well as standard output.
        QVERIFY(TestDb::ReadFile(m_dir.filePath("Log.txt")).contains("ADD INDEX IF NOT EXISTS `ix_rating`"));

        // What it printed is what an administrator runs.
        for (QString s : statements)
            TestDb::Exec(s.chopped(1));
        // The loop above ran each printed statement as root, without its trailing semicolon; the
        // listing now shows all three as present.
        r = CliResult::Run({"--config", ini, "indexes"}, m_dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(Lines(r), present + Archives("present"));
        // Running them again changes nothing.
        for (QString s : statements)
            TestDb::Exec(s.chopped(1));

        // A user given the rights creates them itself, and lists them after.
        TestDb::ExecAll({
            "alter table tivar_noidx.connection drop index ix_rating",
            "alter table tivar_tarif.zone drop index ix_zone_rating",
            QStringLiteral("grant alter, index on tivar_noidx.* to %1").arg(Users()),
            QStringLiteral("grant alter, index on tivar_tarif.zone to %1").arg(Users()),
        });
        // The rights cover the whole tivar_noidx database but only the zone table in tivar_tarif.
        r = CliResult::Run({"--config", ini, "indexes", "--create"}, m_dir.path());
        // The zone grant is withdrawn at once so that later steps run without it; `cleanup`
        // revokes it as well if a check fails first.
        TestDb::Exec(QStringLiteral("revoke alter, index on tivar_tarif.zone from %1").arg(Users()));
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(Lines(r), present + Archives("present"));
        QVERIFY(HasIndex("tivar_noidx.connection", "ix_rating"));
        QVERIFY(HasIndex("tivar_tarif.zone", "ix_zone_rating"));

        // An index of the same leading columns under another name serves as well.
        TestDb::ExecAll(
            {"alter table tivar_noidx.connection drop index ix_rating",
             "alter table tivar_noidx.connection add index by_month (incomingCallTime, id, duration, in_zone, "
             "in_ind, out_country, out_zone, out_ind, calledNumber, closereason)"});
        r = CliResult::Run({"--config", ini, "indexes", "--create"}, m_dir.path());
        QCOMPARE(r.status, 0);
        // by_month has a tenth column, closereason, yet it is listed with the nine expected
        // columns and accepted in place of ix_rating.
        QCOMPARE(Lines(r).first(), "tivar_noidx,connection,by_month," + kRatingColumns + ",present");
        // Because by_month serves, `--create` adds no ix_rating.
        QVERIFY(!HasIndex("tivar_noidx.connection", "ix_rating"));

        // The time index only with exactly its column: the wide index that
        // leads with the time does not stand in for it.
        TestDb::ExecAll({"alter table tivar_noidx.connection drop index ix_time",
                         "alter table tivar_noidx.connection add index by_time (incomingCallTime)"});
        r = CliResult::Run({"--config", ini, "indexes"}, m_dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(Lines(r).at(1), QStringLiteral("tivar_noidx,connection,by_time,incomingCallTime,present"));
        TestDb::Exec("alter table tivar_noidx.connection drop index by_time");
        r = CliResult::Run({"--config", ini, "indexes"}, m_dir.path());
        QCOMPARE(r.status, 0);
        // With by_time gone, by_month, which also starts with incomingCallTime, is not counted, so
        // the state is missing again.
        QCOMPARE(Lines(r).at(1), QStringLiteral("tivar_noidx,connection,ix_time,incomingCallTime,missing"));
    }

    // The configured name goes into the statements only when it is a plain name.
    void badDatabaseName()
    {
        // A backtick in the name would break out of the quoted identifier in the generated
        // statements.
        const QString ini = TestDb::WriteIni(m_dir.path(), {{"DataBase/db_country_name", "tivar`x"}});
        const CliResult r = CliResult::Run({"--config", ini, "indexes", "--create"}, m_dir.path());
        QCOMPARE(r.status, 3);
        // No statement is printed for a name that is refused.
        QCOMPARE(r.out, QString());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(CliIndexesTest)
#include "indexes-test.moc"
