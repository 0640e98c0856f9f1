/*
 * Checks the SQL runner with two Qt test classes built into one binary. The first only feeds names
 * to DbName and needs no server. The second works on a live test database that it opens once, as a
 * program user, and empties before each test. That second class covers bound and named values, the
 * server's error text, work tables that belong to one session, reopening a connection the server
 * ended, a statement cut off mid-run, and trace output to a log file. Every test of the second
 * class shares m_db, and m_dir holds the trace file.
 */
#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"
#include "shell/CLogFile.h"
#include "shell/db/CSqlRunner.h"
#include "shell/db/CWorkTables.h"
#include "shell/db/DbName.h"
#include "TestDb.h"
#include "TestMain.h"

#include <QSqlQuery>
#include <QThread>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

// The checks that need no server; they run also where the class below skips.
class SqlRunnerNamesTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a name with whether DbName::IsValid must accept it; the rejected rows cover
    // an empty name, a lone placeholder, a second statement, a backtick, a trailing blank and
    // Cyrillic letters.
    void databaseNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "tivar" << true;
        QTest::newRow("underscore") << "tivar_tarif" << true;
        QTest::newRow("dollar and digits") << "db$2024" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("placeholder") << "?" << false;
        QTest::newRow("statement inside") << "tivar.connection; drop table x" << false;
        QTest::newRow("backtick") << "ti`var" << false;
        QTest::newRow("blank") << "tivar " << false;
        QTest::newRow("cyrillic") << "тивар" << false;
    }
    void databaseNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(DbName::IsValid(name), valid);
        // A valid name comes back from DbName::Table wrapped in backticks with the table appended,
        // e.g. tivar_tarif gives `tivar_tarif`.connection; an invalid name must make
        // DbName::Quoted throw CDbError rather than return text.
        if (valid) {
            QCOMPARE(DbName::Table(name, QStringLiteral("connection")),
                     QLatin1Char('`') + name + QStringLiteral("`.connection"));
        } else {
            QVERIFY_THROWS_EXCEPTION(CDbError, DbName::Quoted(name));
        }
    }
};

class SqlRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Placed before m_db is opened, so this check comes before any connection attempt.
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("runner"));
        QVERIFY(m_db.isOpen());
        QVERIFY(m_dir.isValid());
    }
    // Runs before every test, so each one starts from a cleared database however the previous test
    // ended.
    void init() { TestDb::Clear(); }

    // Typed values are bound: quotes and statement pieces stay text.
    void boundValuesAreStoredAsTyped()
    {
        CSqlRunner runner(m_db, nullptr);
        const QStringList names{QStringLiteral("Кот-д'Ивуар"), QStringLiteral("x'); drop table zone; --"),
                                QStringLiteral("back\\slash")};
        int code = 225; // one row per code: the list has a unique key
        for (const QString& name : names)
            runner.Execute({QStringLiteral("insert into country (id, country, groups, name) values (NULL, ?, 0, ?)"),
                            {code++, name}});
        // Reading back with country >= 225 in id order must give the names unchanged and in insert
        // order: the apostrophe, the text shaped like a second statement and the backslash all
        // reach the table as plain text.
        QSqlQuery q = runner.Open({QStringLiteral("select name from country where country >= ? order by id"), {225}});
        QStringList read;
        while (q.next())
            read << q.value(0).toString();
        QCOMPARE(read, names);
        // The zone table still answers a count, so the name holding a drop statement ran nothing
        // of its own.
        QSqlQuery still = runner.Open(QStringLiteral("select count(*) from zone"));
        QVERIFY(still.next());
    }

    void namedValues()
    {
        CSqlRunner runner(m_db, nullptr);
        // Placeholders are bound by name, and Bind returns the statement so calls chain; the
        // select binds :c again to find the same row.
        CStatement insert(QStringLiteral("insert into country (id, country, groups, name) values (NULL, :c, :g, :n)"));
        insert.Bind(QStringLiteral(":c"), 7)
            .Bind(QStringLiteral(":g"), 3)
            .Bind(QStringLiteral(":n"), QStringLiteral("Россия"));
        runner.Execute(insert);
        QSqlQuery q = runner.Open(CStatement(QStringLiteral("select groups, name from country where country=:c"))
                                      .Bind(QStringLiteral(":c"), 7));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        QCOMPARE(q.value(1).toString(), QStringLiteral("Россия"));
    }

    void serverErrorCarriesItsText()
    {
        CSqlRunner runner(m_db, nullptr);
        try {
            // The error must carry the server's text naming the missing table; QFAIL is reached
            // only if Open returned without throwing.
            runner.Open(QStringLiteral("select * from no_such_table"));
            QFAIL("no error raised");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().contains(QStringLiteral("no_such_table")), qPrintable(e.Text()));
        }
        // Execute with bound values must throw just as Open does.
        QVERIFY_THROWS_EXCEPTION(CDbError, runner.Execute({QStringLiteral("insert into nothing values (?)"), {1}}));
    }

    // The work-table statements are plain text (DDL runs unprepared); the
    // tables are the session's own.
    void workTableStatements()
    {
        // One channel row with zone '141' and ind '101' gives the work table exactly one abonent,
        // their concatenation 141101.
        TestDb::Exec("insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)");
        CWorkTables tables(m_db, {QStringLiteral("abonents")}, nullptr);
        tables.Begin();
        // The drop statements run before the create, so the create starts with no table named
        // abonents.
        for (const CStatement& drop : tables.DropStatements())
            tables.Execute(drop);
        // CreateAs gives the head of the statement, the select is appended to it, and the result
        // runs as one text.
        tables.Execute(CWorkTables::CreateAs(QStringLiteral("abonents")) +
                       QStringLiteral("select concat(c.zone, c.ind) as abonent from tivar.channel as c where "
                                      "c.country=64 group by c.zone, c.ind"));
        QSqlQuery mine = tables.Open(QStringLiteral("select abonent from abonents"));
        QVERIFY(mine.next());
        QCOMPARE(mine.value(0).toString(), QStringLiteral("141101"));
        // Another session of the same user does not see them.
        QSqlDatabase other = TestDb::ProgramUser(QStringLiteral("runner-other"));
        // A runner on the second session must fail to find abonents, so the table belongs to the
        // session that made it.
        QVERIFY_THROWS_EXCEPTION(CDbError, CSqlRunner(other, nullptr).Open(QStringLiteral("select * from abonents")));
        // Once Drop reports success, the creating session no longer sees the table either.
        QVERIFY(tables.Drop());
        QVERIFY_THROWS_EXCEPTION(CDbError, tables.Open(QStringLiteral("select * from abonents")));
    }

    // After the server ended the session (a restart, a killed connection) the
    // next statement opens the connection again, with the session settings.
    void lostConnectionIsOpenedAgain()
    {
        CSqlRunner runner(m_db, nullptr);
        // The connection id before the kill; a different id after the next statement shows that a
        // new connection was opened.
        const qint64 before = TestDb::ConnectionId(m_db);
        QVERIFY(before > 0);
        TestDb::Kill(before);
        // Open must reconnect rather than fail, and the fresh session must carry
        // CDbConnections::kSessionSqlMode again.
        QSqlQuery q = runner.Open(QStringLiteral("select connection_id(), @@session.sql_mode"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toLongLong() != before);
        QCOMPARE(q.value(1).toString(), CDbConnections::kSessionSqlMode);

        // For statements run through Qt's models: the check on its own.
        TestDb::Kill(TestDb::ConnectionId(m_db));
        // A bare QSqlQuery on m_db does not go through the runner, so EnsureConnected alone must
        // reopen the killed connection first.
        CSqlRunner::EnsureConnected(m_db);
        QSqlQuery model(m_db);
        QVERIFY(model.exec(QStringLiteral("select 1")));

        // A connection that cannot be opened again says so in Russian.
        QSqlDatabase nowhere = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("nowhere"));
        nowhere.setHostName(TestDb::Host());
        nowhere.setPort(TestDb::Port());
        nowhere.setUserName(TestDb::User());
        nowhere.setPassword(QStringLiteral("wrong"));
        // With a wrong password the error must start with kNoConnection and keep the server's
        // Access denied text.
        try {
            CSqlRunner(nowhere, nullptr).Open(QStringLiteral("select 1"));
            QFAIL("no error raised");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().startsWith(CSqlRunner::kNoConnection), qPrintable(e.Text()));
            QVERIFY2(e.Text().contains(QStringLiteral("Access denied")), qPrintable(e.Text()));
        }
    }

    // A statement cut off mid-way is reported in Russian with the server's
    // text, and not sent again: its row never appears.
    void statementCutOffIsNotRepeated()
    {
        CSqlRunner runner(m_db, nullptr);
        const qint64 id = TestDb::ConnectionId(m_db);
        // The thread polls processlist every 10 ms, up to 3000 times (at least 30 s), until m_db's
        // session shows an insert running, then kills that connection; the insert sleeps 20 s, so
        // it is still running when the kill arrives.
        std::thread killer([id] {
            // Its own root session: a Qt connection belongs to its thread.
            QSqlDatabase root = QSqlDatabase::cloneDatabase(QStringLiteral("test-root"), QStringLiteral("killer"));
            if (root.open()) {
                QSqlQuery q(root);
                for (int i = 0; i < 3000; ++i) { // waits for the statement to run
                    if (q.exec(QStringLiteral("select count(*) from information_schema.processlist where id=%1 "
                                              "and info like 'insert%'")
                                   .arg(id)) &&
                        q.next() && q.value(0).toInt() > 0)
                        break;
                    QThread::msleep(10);
                }
                // The kill is sent even if the poll never saw the insert.
                q.exec(QStringLiteral("kill connection %1").arg(id));
                // The query is released before close, so root holds no live result when it closes.
                q = QSqlQuery();
                root.close();
            }
        });
        try {
            runner.Execute(QStringLiteral("insert into country (id, country, groups, name) select NULL, 999, 0, 'x' "
                                          "from dual where sleep(20) = 0"));
            // The thread is joined on both paths, because destroying a std::thread that is still
            // joinable ends the program.
            killer.join();
            QFAIL("no error raised");
        } catch (const CDbError& e) {
            killer.join();
            // The text must be kLostDuring, a newline and then the server's text, which the next
            // check requires to be non-empty.
            QVERIFY2(e.Text().startsWith(CSqlRunner::kLostDuring + QLatin1Char('\n')), qPrintable(e.Text()));
            QVERIFY(e.Text().size() > CSqlRunner::kLostDuring.size() + 1); // the server's text follows
        }
        // The clone is removed only after the thread has ended and its root object has gone out of
        // scope.
        QSqlDatabase::removeDatabase(QStringLiteral("killer"));
        // No row with country 999 shows that the runner did not send the insert again after
        // reconnecting.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.country where country=999"), QStringList{"0"});
        // The next action works again.
        QSqlQuery q = runner.Open(QStringLiteral("select count(*) from country"));
        QVERIFY(q.next());
    }

    void traceWritesTextThenValues()
    {
        const QString path = m_dir.filePath(QStringLiteral("trace.txt"));
        // The file may already exist, so its starting size is kept and growth is checked at the
        // end.
        const qint64 start = TestDb::ReadFile(path).size();
        {
            CLogFile log;
            QVERIFY(log.Open(path.toLocal8Bit().constData()));
            // The size right after Open is the baseline that each later check compares against.
            const qint64 opened = TestDb::ReadFile(path).size();
            // The third argument decides whether a runner traces: quiet writes nothing even with
            // tracing enabled on the log.
            CSqlRunner quiet(m_db, &log, false);
            log.SetTraceEnabled(true);
            quiet.Open(QStringLiteral("select 1"));
            QCOMPARE(TestDb::ReadFile(path).size(), opened); // this runner does not trace

            CSqlRunner traced(m_db, &log, true);
            // A trace needs both a traced runner and the log's switch turned on.
            log.SetTraceEnabled(false);
            traced.Open(QStringLiteral("select 2"));
            QCOMPARE(TestDb::ReadFile(path).size(), opened); // debug off

            log.SetTraceEnabled(true);
            // The expected bytes are the statement and a CRLF, then a values line: the number
            // bare, the string between single quotes, the null as NULL, with the non-ASCII letters
            // as single bytes.
            traced.Open({QStringLiteral("select ?, ?, ?"), {5, QStringLiteral("д'а"), QVariant()}});
            QCOMPARE(TestDb::ReadFile(path).mid(opened),
                     QByteArray("select ?, ?, ?\r\n-- values: 5, '\xE4'\xE0', NULL\r\n"));
        }
        // After the log goes out of scope, the file must have grown past its starting size.
        QVERIFY(TestDb::ReadFile(path).size() > start);
    }

private:
    // Opened once in initTestCase and shared by every test of the class.
    QSqlDatabase m_db;
    // Temporary directory that holds the trace file.
    QTemporaryDir m_dir;
};

// Both classes run from one binary under a QCoreApplication.
PRICEL_TEST_MAIN(QCoreApplication, SqlRunnerNamesTest, SqlRunnerTest)
#include "sqlrunner-test.moc"
