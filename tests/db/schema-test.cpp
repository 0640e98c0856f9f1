/*
 * Checks the database side set up for the program. It covers the rights of the program's own user,
 * that no account logs in without a password, the demo data generator and its loader, and the two
 * administrator scripts db/indexes.sql and db/unique-keys.sql. Tests reach the server through
 * TestDb as root, or through m_user, the connection opened as the program's user in initTestCase.
 * Scripts run through the mariadb client as root over the socket named by PRICEL_TEST_ROOT_SOCKET.
 * init empties the data before every test. uniqueKeysFileOnOlderTables rebuilds the two tables it
 * replaces from the schema files through a scope guard.
 */
#include "TestDb.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs one statement as root and returns the first column of the first row. On failure it returns
// the error text instead, so a failed fact prints why it failed rather than just a wrong value.
QVariant Scalar(const QString& statement)
{
    QSqlQuery q(TestDb::Root());
    if (!q.exec(statement) || !q.next())
        return QVariant(QStringLiteral("error: ") + q.lastError().text());
    return q.value(0);
}

} // namespace

class SchemaTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        // One connection as the program's user serves the whole case; the rights rows run on it.
        m_user = TestDb::ProgramUser(QStringLiteral("program-user"));
        QVERIFY2(m_user.isOpen(), qPrintable(m_user.lastError().text()));
    }
    // Every test starts from emptied data, so each rights row makes the look-alike databases and
    // the centre row again.
    void init() { TestDb::Clear(); }
    void cleanupTestCase()
    {
        // The look-alike databases made by userRights are dropped, but only when a server was
        // reachable.
        if (TestDb::Available())
            TestDb::ExecAll({"drop database if exists tivarXtarif", "drop database if exists tivarXarchive"});
    }

    // The program's user may do what the program does, and nothing more.
    void userRights_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("allowed");
        // Each row pairs a statement with whether the program's user may run it.
        QTest::newRow("read call records") << "select count(*) from tivar.connection" << true;
        QTest::newRow("read archive") << "select count(*) from tivar_archive.connection_2012" << true;
        QTest::newRow("write call records") << "insert into tivar.connection (in_country, in_zone, in_ind, "
                                               "incomingCallTime) values (64,141,101,now())"
                                            << false;
        QTest::newRow("change switch countries") << "delete from tivar.country" << false;
        QTest::newRow("add centre") << "insert into tivar.cues (description, destindex) values ('c', '141100')" << true;
        QTest::newRow("change centre") << "update tivar.cues set description='d'" << true;
        QTest::newRow("add centre number")
            << "insert into tivar.cues_index (id_cues, ind) values (1, '141101')" << true;
        QTest::newRow("remove centre numbers") << "delete from tivar.cues_index" << true;
        QTest::newRow("table in call records") << "create table tivar.mine (a int)" << false;
        QTest::newRow("write archive") << "delete from tivar_archive.connection_2014" << false;
        QTest::newRow("tariff group")
            << "insert into tivar_tarif.group_tariff (id, date, name) values (NULL, sysdate(), 'g')" << true;
        // Work tables are temporary tables of the connection; tariff tables
        // are neither created nor dropped.
        QTest::newRow("work table") << "create temporary table tivar_tarif.abonents as select concat(c.zone, c.ind) "
                                       "as abonent from tivar.channel as c where c.country=64 group by c.zone, c.ind"
                                    << true;
        QTest::newRow("drop work table") << "drop temporary table if exists tivar_tarif.abonents" << true;
        QTest::newRow("table in tariffs") << "create table tivar_tarif.abonents (abonent varchar(6))" << false;
        QTest::newRow("drop tariff table") << "drop table tivar_tarif.zone" << false;
        QTest::newRow("drop missing tariff table") << "drop table if exists tivar_tarif.duration" << false;
        QTest::newRow("change a tariff table") << "alter table tivar_tarif.zone add column x int" << false;
        // Indexes are an administrator's work (db/indexes.sql).
        QTest::newRow("index on tariff zones") << "create index ix_x on tivar_tarif.zone (zone)" << false;
        QTest::newRow("index on call records") << "alter table tivar.connection add index ix_x (duration)" << false;
        QTest::newRow("empty a tariff table") << "truncate table tivar_tarif.zone" << false;
        QTest::newRow("temporary table in call records")
            << "create temporary table tivar.mine as select 1 as a" << false;
        // `_` of a granted name is no pattern: a look-alike database is out of reach.
        QTest::newRow("look-alike of tariffs") << "select * from tivarXtarif.t" << false;
        QTest::newRow("write look-alike of tariffs") << "insert into tivarXtarif.t values (1)" << false;
        QTest::newRow("look-alike of archive") << "select * from tivarXarchive.t" << false;
        QTest::newRow("drop a database") << "drop database tivar_archive" << false;
        QTest::newRow("grant") << "grant select on mysql.* to current_user()" << false;
        // The reference entry and the country sync lock the rows they read.
        QTest::newRow("lock tariff countries") << "select id from tivar_tarif.country for update" << true;
        QTest::newRow("lock tariff zones") << "select country from tivar_tarif.zone for update" << true;
        QTest::newRow("lock a centre") << "select id from tivar.cues where id=1 for update" << true;
        // Unique keys are an administrator's work (db/unique-keys.sql).
        QTest::newRow("unique key on countries")
            << "alter table tivar_tarif.country add unique key ux_x (name)" << false;
        QTest::newRow("drop the unique key") << "alter table tivar_tarif.country drop key ux_country" << false;
    }
    void userRights()
    {
        QFETCH(QString, statement);
        QFETCH(bool, allowed);
        // The look-alikes exist before each row, so a refusal on them comes from rights and not
        // from a missing database.
        MakeLookAlikes();
        // A centre for the numbers: cues_index refers to cues.
        TestDb::Exec("insert into tivar.cues (id, description) values (1, 'Север')");
        // The statement runs as the program's user, not as root.
        QSqlQuery q(m_user);
        const bool ok = q.exec(statement);
        QVERIFY2(ok == allowed, qPrintable(statement + QStringLiteral(" -> ") + q.lastError().text()));
        if (!allowed) {
            // A refused row must carry a native code starting with 11 or equal to 1044, so
            // failures with other codes do not count as a denied right.
            QVERIFY2(q.lastError().nativeErrorCode().startsWith(QLatin1String("11")) ||
                         q.lastError().nativeErrorCode() == QLatin1String("1044"),
                     qPrintable(statement + QStringLiteral(" -> ") + q.lastError().text())); // refused for rights
        }
    }

    // The private server lets nobody in without a password: the
    // administrator only through the socket as the system user, the program's
    // user only with its password.
    void noAccountWithoutPassword()
    {
        // Lists unlocked accounts whose plugin is a native or old password one (or none) and whose
        // authentication string is empty, that is, accounts an empty password opens. The list must
        // be empty.
        const QStringList open =
            TestDb::Rows("select concat(user, '@', host) from mysql.global_priv where "
                         "ifnull(json_extract(priv, '$.account_locked'), 'false') <> 'true' and "
                         "ifnull(json_value(priv, '$.plugin'), 'mysql_native_password') in ('mysql_native_password', "
                         "'mysql_old_password', '') and ifnull(json_value(priv, '$.authentication_string'), '') = ''");
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QLatin1Char(' '))));
        // Over TCP, root, the anonymous user and the program's user must each fail to connect when
        // no password is given.
        for (const QString& user : {QStringLiteral("root"), QStringLiteral(""), TestDb::User()}) {
            // Each user gets its own connection name, so one addDatabase does not replace another.
            QSqlDatabase tcp = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("tcp-") + user);
            tcp.setHostName(TestDb::Host());
            tcp.setPort(TestDb::Port());
            tcp.setUserName(user);
            QVERIFY2(!tcp.open(), qPrintable(user));
        }
    }

    // The demo data: the same seed gives the same files, and it looks like an
    // exchange: every kind of direction, failures, short calls, bindings.
    void demoData()
    {
        QTemporaryDir a, b, c;
        // Generates data three times: seed 7 twice and seed 8 once, each with 6000 calls ending
        // 2026-11-30.
        const QList<QPair<QTemporaryDir*, const char*>> runs{{&a, "7"}, {&b, "7"}, {&c, "8"}};
        for (const auto& [dir, seed] : runs) {
            QProcess gen;
            gen.start(QStringLiteral(PRICEL_BUILD_DIR "/pricel-demogen"),
                      {QStringLiteral("--out"), dir->path(), QStringLiteral("--calls"), QStringLiteral("6000"),
                       QStringLiteral("--seed"), QLatin1String(seed), QStringLiteral("--end"),
                       QStringLiteral("2026-11-30")});
            QVERIFY(gen.waitForFinished(60000));
            QCOMPARE(gen.exitCode(), 0);
        }
        const QByteArray calls = TestDb::ReadFile(a.filePath(QStringLiteral("connection.tsv")));
        // The call file has exactly one line per call.
        QCOMPARE(calls.count('\n'), 6000);
        QCOMPARE(TestDb::ReadFile(b.filePath(QStringLiteral("connection.tsv"))), calls);
        QCOMPARE(TestDb::ReadFile(b.filePath(QStringLiteral("reference.sql"))),
                 TestDb::ReadFile(a.filePath(QStringLiteral("reference.sql"))));
        // The same seed gives identical call and reference files, while another seed gives
        // different calls.
        QVERIFY(TestDb::ReadFile(c.filePath(QStringLiteral("connection.tsv"))) != calls);

        QProcess load;
        // The first folder's load.sql goes to the client as root over the socket; --local-infile=1
        // lets it load local data files.
        load.setStandardInputFile(a.filePath(QStringLiteral("load.sql")));
        load.start(QStringLiteral("mariadb"),
                   {QStringLiteral("--no-defaults"), QStringLiteral("--local-infile=1"),
                    QStringLiteral("-u") + TestDb::RootUser(),
                    QStringLiteral("--socket=") + qEnvironmentVariable("PRICEL_TEST_ROOT_SOCKET")});
        QVERIFY(load.waitForFinished(120000));
        QVERIFY2(load.exitCode() == 0, load.readAllStandardError().constData());

        // Each fact is a select that yields 1 when it holds, and its label names the failing one.
        const QList<QPair<QString, QString>> facts{
            {"calls", "select count(*) = 6000 from tivar.connection"},
            {"14 months", "select date(min(incomingCallTime)) = '2025-10-01' and max(incomingCallTime) < '2026-12-01' "
                          "from tivar.connection"},
            {"failed attempts", "select count(*) > 500 from tivar.connection where duration = 0"},
            {"short calls", "select count(*) > 100 from tivar.connection where duration between 1 and 5"},
            {"OCC and DER", "select count(distinct closereason) = 2 from tivar.connection where closereason in (4,5)"},
            {"many local subscribers", "select count(*) > 100 from tivar.ind where country=64 and ispipe=0"},
            {"several home zones", "select count(distinct zone) >= 5 from tivar.ind where country=64"},
            {"inter-station pipes", "select count(*) > 0 from tivar.ind where ispipe=1"},
            {"points in state 4 and others", "select count(distinct state=4) = 2 from tivar.point"},
            {"foreign countries", "select count(*) > 5 from tivar.country where country <> 64"},
            {"calls abroad", "select count(distinct out_country) > 5 from tivar.connection"},
            {"whole zone by NULL", "select count(*) > 0 from tivar_tarif.zone where ind is null"},
            {"whole zone by empty text", "select count(*) > 0 from tivar_tarif.zone where ind = ''"},
            {"exact index", "select count(*) > 0 from tivar_tarif.zone where ind <> ''"},
            {"dated periods", "select count(*) >= 3 from tivar_tarif.group_tariff_data where id_tariff=1"},
            {"centres with numbers", "select count(distinct id_cues) = 3 from tivar.cues_index"},
            {"archived calls", "select count(*) > 0 from tivar_archive.connection_2014"},
            {"archive holds its year",
             "select year(min(incomingCallTime)) = 2015 and year(max(incomingCallTime)) = 2015 "
             "from tivar_archive.connection_2015"},
            {"subscribers call", "select count(*) > 1000 from tivar.connection c join tivar.channel ch on "
                                 "ch.country=64 and ch.zone=c.in_zone and ch.ind=c.in_ind"},
        };
        // For example, count(distinct state=4) = 2 holds only when both true and false occur among
        // the points. Scalar runs again only to build the message.
        for (const auto& [what, statement] : facts)
            QVERIFY2(Scalar(statement).toString() == QStringLiteral("1"),
                     qPrintable(what + ": " + Scalar(statement).toString()));
    }

    // db/indexes.sql brings tables of an older schema up to the indexes the
    // rating statements need, and leaves them alone the second time.
    void indexesFile()
    {
        // The rating index is taken off the live table and two archive years, and the zone index
        // off the zones, to look like an older schema.
        const QStringList tables{"tivar.connection", "tivar_archive.connection_2009", "tivar_archive.connection_2015"};
        for (const QString& t : tables)
            TestDb::Exec("alter table " + t + " drop index ix_rating");
        TestDb::Exec("alter table tivar_tarif.zone drop index ix_zone_rating");
        const QString indexes = QStringLiteral(
            "select concat(table_schema, '.', table_name, ' ', index_name, ' ', group_concat(column_name order by "
            "seq_in_index)) from information_schema.statistics where index_name in ('ix_rating', 'ix_zone_rating') "
            "and table_schema in ('tivar', 'tivar_tarif', 'tivar_archive') group by table_schema, table_name, "
            "index_name order by 1");
        // Five indexes remain: the archive years 2010 to 2014 that kept ix_rating.
        QCOMPARE(TestDb::Rows(indexes).size(), 5); // the other archive years
        // The script runs twice; the second pass must succeed and leave the same set.
        for (int run = 0; run < 2; ++run) {
            QProcess client;
            client.setStandardInputFile(QStringLiteral(PRICEL_SOURCE_DIR "/db/indexes.sql"));
            client.start(QStringLiteral("mariadb"),
                         {QStringLiteral("--no-defaults"), QStringLiteral("-u") + TestDb::RootUser(),
                          QStringLiteral("--socket=") + qEnvironmentVariable("PRICEL_TEST_ROOT_SOCKET")});
            QVERIFY(client.waitForFinished(60000));
            QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
        }
        const QString rating =
            QStringLiteral(" ix_rating incomingCallTime,id,duration,in_zone,in_ind,out_country,out_zone,"
                           "out_ind,calledNumber");
        // Nine rows are expected: the live table and archive years 2009 to 2015 with the same
        // column order, plus the zone index.
        QStringList expected{"tivar.connection" + rating};
        for (int year = 2009; year <= 2015; ++year)
            expected << QStringLiteral("tivar_archive.connection_%1").arg(year) + rating;
        expected << "tivar_tarif.zone ix_zone_rating country,zone,id_tariff,ind";
        QCOMPARE(TestDb::Rows(indexes), expected);
    }

    // db/unique-keys.sql brings an old site's tables to one row per country
    // code and per centre's number: refused while duplicates remain, then
    // added, and the second run changes nothing.
    void uniqueKeysFile()
    {
        // Sets up the old site: no unique keys, plain keys instead, and country 7 twice.
        TestDb::DropUniqueKeys();
        TestDb::ExecAll({"alter table tivar_tarif.country add key ix_country (country)",
                         "alter table tivar.cues_index add key ix_cues (id_cues)",
                         "insert into tivar_tarif.country (country, groups, name) values (7, 0, 'a'), (7, 0, 'a')"});
        const QString keys = QStringLiteral(
            "select concat(table_name, ' ', index_name, ' ', min(non_unique), ' ', group_concat(column_name order by "
            "seq_in_index)) from information_schema.statistics where table_schema in ('tivar', 'tivar_tarif') and "
            "table_name in ('country', 'cues_index') and index_name <> 'PRIMARY' group by table_schema, table_name, "
            "index_name order by 1");
        // Returns the exit status of the mariadb client reading the script as root over the
        // socket.
        auto run = [] {
            QProcess client;
            client.setStandardInputFile(QStringLiteral(PRICEL_SOURCE_DIR "/db/unique-keys.sql"));
            client.start(QStringLiteral("mariadb"),
                         {QStringLiteral("--no-defaults"), QStringLiteral("-u") + TestDb::RootUser(),
                          QStringLiteral("--socket=") + qEnvironmentVariable("PRICEL_TEST_ROOT_SOCKET")});
            client.waitForFinished(60000);
            return client.exitCode();
        };
        QVERIFY(run() != 0); // the duplicate of 7 stands in the way
        // The refused run leaves the plain key as it was, with non_unique 1.
        QVERIFY(TestDb::Rows(keys).contains("country ix_country 1 country"));
        // One of the two rows for country 7 goes.
        TestDb::Exec("delete from tivar_tarif.country where id=2");
        QCOMPARE(run(), 0);
        // A second run on the finished tables must also succeed.
        QCOMPARE(run(), 0);
        // The plain keys made above are gone. Countries now have the unique ux_country, and centre
        // numbers have the unique ux_cues_ind on id_cues,ind plus the non-unique ix_ind.
        QCOMPARE(TestDb::Rows(keys), QStringList({"country ux_country 0 country", "cues_index ix_ind 1 ind",
                                                  "cues_index ux_cues_ind 0 id_cues,ind"}));
    }

    // The same file on an older site's zone list and centre numbers (no
    // primary key, no key on a zone's destination, no foreign key): refused
    // with a message that names the way to find the rows while a destination
    // repeats (an empty and a NULL index alike) or a number's centre is gone;
    // then the keys are added, and the rows read as before.
    void uniqueKeysFileOnOlderTables()
    {
        // However the checks end, the two tables are dropped and rebuilt from the schema files, so
        // later tests get the current tables.
        auto restore = qScopeGuard([] {
            TestDb::ExecAll({"drop table if exists tivar.cues_index", "drop table if exists tivar_tarif.zone"});
            for (const char* file : {"tivar.sql", "tivar_tarif.sql"})
                RunFile(QLatin1String(file));
        });
        // Destination 7/495 appears once with a NULL and once with an empty index. Centre number
        // 141009 belongs to centre 9, which does not exist.
        TestDb::ExecAll({
            "drop table tivar_tarif.zone",
            "create table tivar_tarif.zone (country int not null, zone varchar(10) not null, ind varchar(10) null, "
            "id_tariff int null, key ix_destination (country, zone, ind), "
            "key ix_zone_rating (country, zone, id_tariff, ind)) engine=InnoDB",
            "drop table tivar.cues_index",
            "create table tivar.cues_index (id_cues int not null, ind varchar(16) not null, "
            "unique key ux_cues_ind (id_cues, ind), key ix_ind (ind)) engine=InnoDB",
            "insert into tivar_tarif.zone values (7,'495',NULL,1), (7,'495','',2), (7,'812','101',1)",
            "insert into tivar.cues (id, description) values (1, 'Север')",
            "insert into tivar.cues_index values (1,'141001'), (9,'141009')",
        });
        QPair<int, QString> run = RunFile(QStringLiteral("unique-keys.sql"));
        // The first refusal names the repeated destination in tivar_tarif.zone and points to
        // pricel-cli check.
        QVERIFY(run.first != 0);
        QVERIFY2(run.second.contains(QStringLiteral("tivar_tarif.zone")) &&
                     run.second.contains(QStringLiteral("pricel-cli check")),
                 qPrintable(run.second));
        // Removing tariff 2's row leaves one destination for 7/495, so the next refusal is the
        // missing centre behind fk_cues_index_cues.
        TestDb::Exec("delete from tivar_tarif.zone where id_tariff=2");
        run = RunFile(QStringLiteral("unique-keys.sql"));
        QVERIFY(run.first != 0);
        QVERIFY2(run.second.contains(QStringLiteral("fk_cues_index_cues")) &&
                     run.second.contains(QStringLiteral("pricel-cli check")),
                 qPrintable(run.second));
        TestDb::Exec("delete from tivar.cues_index where id_cues=9");
        // On clean tables the script passes, and passes again on its own result.
        QCOMPARE(RunFile(QStringLiteral("unique-keys.sql")).first, 0);
        QCOMPARE(RunFile(QStringLiteral("unique-keys.sql")).first, 0);

        const QString keys = QStringLiteral(
            "select concat(table_name, ' ', index_name, ' ', min(non_unique), ' ', group_concat(column_name order by "
            "seq_in_index)) from information_schema.statistics where ((table_schema = 'tivar' and table_name = "
            "'cues_index') or (table_schema = 'tivar_tarif' and table_name = 'zone')) and non_unique = 0 "
            "group by table_schema, table_name, index_name order by 1");
        // Both tables get a PRIMARY key on id, the zone's unique key uses ind_key instead of ind,
        // and the foreign key to cues exists.
        QCOMPARE(TestDb::Rows(keys), QStringList({"cues_index PRIMARY 0 id", "cues_index ux_cues_ind 0 id_cues,ind",
                                                  "zone PRIMARY 0 id", "zone ux_zone 0 country,zone,ind_key"}));
        QCOMPARE(TestDb::Rows("select constraint_name from information_schema.referential_constraints where "
                              "constraint_schema='tivar' and table_name='cues_index' and referenced_table_name='cues'"),
                 QStringList{"fk_cues_index_cues"});
        // The rows and `select *` as before; a whole zone again is refused.
        QCOMPARE(TestDb::Rows("select * from tivar_tarif.zone order by zone"),
                 QStringList({"7|495|NULL|1", "7|812|101|1"}));
        QCOMPARE(TestDb::Rows("select * from tivar.cues_index"), QStringList{"1|141001"});
        // An empty index for 7/495 clashes with the NULL row already there, and a number for
        // centre 9 fails the foreign key; TestDb::Exec throws std::runtime_error on both.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestDb::Exec("insert into tivar_tarif.zone values (7,'495','',3)"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestDb::Exec("insert into tivar.cues_index values (9,'141009')"));
    }

private:
    // A root client reading one of db/'s files: its exit status and what it said.
    static QPair<int, QString> RunFile(const QString& file)
    {
        // The client's standard error is kept because the refusals of unique-keys.sql name the
        // table or key there.
        QProcess client;
        client.setStandardInputFile(QStringLiteral(PRICEL_SOURCE_DIR "/db/") + file);
        client.start(QStringLiteral("mariadb"),
                     {QStringLiteral("--no-defaults"), QStringLiteral("-u") + TestDb::RootUser(),
                      QStringLiteral("--socket=") + qEnvironmentVariable("PRICEL_TEST_ROOT_SOCKET")});
        client.waitForFinished(60000);
        return {client.exitCode(), QString::fromUtf8(client.readAllStandardError())};
    }
    // Databases whose names differ from granted ones only where those have `_`.
    static void MakeLookAlikes()
    {
        // Each look-alike database gets a table t, so the rights rows aim at a real table.
        for (const char* db : {"tivarXtarif", "tivarXarchive"}) {
            TestDb::Exec(QStringLiteral("create database if not exists %1").arg(QLatin1String(db)));
            TestDb::Exec(QStringLiteral("create table if not exists %1.t (a int)").arg(QLatin1String(db)));
        }
    }
    // Opened in initTestCase as program-user and used by userRights.
    QSqlDatabase m_user;
};

QTEST_GUILESS_MAIN(SchemaTest)
#include "schema-test.moc"
