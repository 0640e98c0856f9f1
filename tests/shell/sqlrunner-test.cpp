#include "CDbError.h"
#include "CLogFile.h"
#include "CSqlRunner.h"
#include "DbName.h"
#include "TestDb.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class SqlRunnerTest : public QObject {
    Q_OBJECT
private slots:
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
        if (valid) {
            QCOMPARE(DbName::Table(name, QStringLiteral("connection")),
                     QLatin1Char('`') + name + QStringLiteral("`.connection"));
        } else {
            QVERIFY_THROWS_EXCEPTION(CDbError, DbName::Quoted(name));
        }
    }

    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("runner"));
        QVERIFY(m_db.isOpen());
        QVERIFY(m_dir.isValid());
    }
    void init() { TestDb::Clear(); }

    // Typed values are bound: quotes and statement pieces stay text.
    void boundValuesAreStoredAsTyped()
    {
        CSqlRunner runner(m_db, nullptr);
        const QStringList names {QStringLiteral("Кот-д'Ивуар"), QStringLiteral("x'); drop table zone; --"),
                                 QStringLiteral("back\\slash")};
        for (const QString& name : names)
            runner.Execute({QStringLiteral("insert into country (id, country, groups, name) values (NULL, ?, 0, ?)"),
                            {225, name}});
        QSqlQuery q = runner.Open({QStringLiteral("select name from country where country = ? order by id"), {225}});
        QStringList read;
        while (q.next())
            read << q.value(0).toString();
        QCOMPARE(read, names);
        QSqlQuery still = runner.Open(QStringLiteral("select count(*) from zone"));
        QVERIFY(still.next());
    }

    void namedValues()
    {
        CSqlRunner runner(m_db, nullptr);
        CStatement insert(QStringLiteral("insert into country (id, country, groups, name) values (NULL, :c, :g, :n)"));
        insert.Bind(QStringLiteral(":c"), 7).Bind(QStringLiteral(":g"), 3).Bind(QStringLiteral(":n"), QStringLiteral("Россия"));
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
            runner.Open(QStringLiteral("select * from no_such_table"));
            QFAIL("no error raised");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().contains(QStringLiteral("no_such_table")), qPrintable(e.Text()));
        }
        QVERIFY_THROWS_EXCEPTION(CDbError, runner.Execute({QStringLiteral("insert into nothing values (?)"), {1}}));
    }

    // The work-table statements are plain text (DDL runs unprepared).
    void workTableStatements()
    {
        CSqlRunner runner(m_db, nullptr);
        runner.Execute(QStringLiteral("drop table if exists abonents"));
        runner.Execute(QStringLiteral("create table abonents as select concat(c.zone, c.ind) as abonent from "
                                      "tivar.channel as c where c.country=64 group by c.zone, c.ind"));
        runner.Execute(QStringLiteral("drop table if exists abonents"));
    }

    void traceWritesTextThenValues()
    {
        const QString path = m_dir.filePath(QStringLiteral("trace.txt"));
        const qint64 start = TestDb::ReadFile(path).size();
        {
            CLogFile log;
            QVERIFY(log.Open(path.toLocal8Bit().constData()));
            const qint64 opened = TestDb::ReadFile(path).size();
            CSqlRunner quiet(m_db, &log, false);
            log.SetTraceEnabled(true);
            quiet.Open(QStringLiteral("select 1"));
            QCOMPARE(TestDb::ReadFile(path).size(), opened); // this runner does not trace

            CSqlRunner traced(m_db, &log, true);
            log.SetTraceEnabled(false);
            traced.Open(QStringLiteral("select 2"));
            QCOMPARE(TestDb::ReadFile(path).size(), opened); // debug off

            log.SetTraceEnabled(true);
            traced.Open({QStringLiteral("select ?, ?, ?"), {5, QStringLiteral("д'а"), QVariant()}});
            QCOMPARE(TestDb::ReadFile(path).mid(opened),
                     QByteArray("select ?, ?, ?\r\n-- values: 5, '\xE4'\xE0', NULL\r\n"));
        }
        QVERIFY(TestDb::ReadFile(path).size() > start);
    }

private:
    QSqlDatabase m_db;
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(SqlRunnerTest)
#include "sqlrunner-test.moc"
