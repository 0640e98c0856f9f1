#include "CCountrySync.h"
#include "CGroupStore.h"
#include "CLogFile.h"
#include "CZoneStore.h"
#include "TestDb.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>


class ReferenceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_tariff = TestDb::ProgramUser(QStringLiteral("ref-tariff"));
        m_records = TestDb::ProgramUser(QStringLiteral("ref-records"), QStringLiteral("tivar"));
        QVERIFY(m_tariff.isOpen() && m_records.isOpen());
    }
    void init()
    {
        TestDb::Clear();
        m_dir = std::make_unique<QTemporaryDir>();
        m_logPath = m_dir->filePath(QStringLiteral("Log.txt"));
    }

    void countrySync_data()
    {
        QTest::addColumn<QStringList>("switchList");
        QTest::addColumn<QStringList>("tariffList");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("after");
        const QString added = QStringLiteral("\nЗаписали недостающие страны\n");
        const QString deleted = QStringLiteral("\nУдалили лишние страны\n");
        QTest::newRow("7 44 64 against 44 81")
            << QStringList {"7|Россия", "44|Англия", "64|ТИВАР"} << QStringList {"44|UK", "81|Япония"}
            << QStringList {"\nДобавлена страна 7-Россия\n", "\nДобавлена страна 64-ТИВАР\n", added, "\nУдалена страна 81\n", deleted}
            << QStringList {"7|0|Россия", "44|3|UK", "64|0|ТИВАР"};
        QTest::newRow("equal") << QStringList {"7|Россия"} << QStringList {"7|Россия"} << QStringList {added, deleted}
                               << QStringList {"7|3|Россия"};
        QTest::newRow("switch list empty") << QStringList {} << QStringList {"7|a", "44|b"}
                                           << QStringList {added, "\nУдалена страна 7\n", "\nУдалена страна 44\n", deleted}
                                           << QStringList {};
        QTest::newRow("both empty")
            << QStringList {} << QStringList {}
            << QStringList {added, "\nСправочник стран станции пуст, очищаем справочник стран таррификации\n", deleted}
            << QStringList {};
        QTest::newRow("apostrophe kept") << QStringList {"225|Кот-д'Ивуар"} << QStringList {} 
                                         << QStringList {"\nДобавлена страна 225-Кот-д'Ивуар\n", added, deleted}
                                         << QStringList {"225|0|Кот-д'Ивуар"};
    }
    void countrySync()
    {
        QFETCH(QStringList, switchList);
        QFETCH(QStringList, tariffList);
        QFETCH(QStringList, log);
        QFETCH(QStringList, after);
        int type = 0;
        for (const QString& row : switchList)
            TestDb::Exec(QStringLiteral("insert into tivar.country (country, comment, type) values (%1, %2, %3)")
                             .arg(row.section('|', 0, 0), QLatin1Char('"') + row.section('|', 1) + QLatin1Char('"'))
                             .arg(type++));
        for (const QString& row : tariffList)
            TestDb::Exec(QStringLiteral("insert into tivar_tarif.country (country, groups, name) values (%1, 3, '%2')")
                             .arg(row.section('|', 0, 0), row.section('|', 1)));
        {
            CLogFile file;
            QVERIFY(file.Open(m_logPath.toLocal8Bit().constData()));
            CCountrySync(m_tariff, m_records, &file).Run();
        }
        const QString text = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        const QString expected = QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(log.join(QString()))));
        QVERIFY2(text.contains(QStringLiteral("Started\n") + expected + QStringLiteral("\n")),
                 qPrintable(QString::fromLocal8Bit(TestDb::ReadFile(m_logPath))));
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"), after);
    }

    void groupAddChangeDelete()
    {
        CLogFile log;
        QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));
        CGroupStore store(m_tariff, &log);
        QCOMPARE(CGroupStore::Validate({"1", "2", "", "name"}), QStringLiteral("Не заполнены все необходимые поля!"));
        QCOMPARE(CGroupStore::Validate({" ", " ", " ", " "}), QString()); // a blank counts as filled
        store.Add({"0.50", "0.60", "1", "Кот'д"});
        QCOMPARE(TestDb::Rows("select id, tariff_xr, tariff_gb, imp_cnt, name from tivar_tarif.group_tariff"),
                 QStringList {"1|0.50|0.60|1|Кот'д"});
        TestDb::Exec("update tivar_tarif.group_tariff set date='2000-01-01 00:00:00'");
        store.Change(1, {"0.55", "0.66", "2", "Местная"});
        QCOMPARE(TestDb::Rows("select tariff_xr, name, date > now() - interval 1 minute from tivar_tarif.group_tariff"),
                 QStringList {"0.55|Местная|1"});
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,1), (7,'812','',1), (44,'207','101',1), (44,'208',NULL,2)");
        TestDb::Exec("insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
                     "period_end) values (1, 1, 1, 1, '2026-01-01', '2026-12-31')");
        QCOMPARE(store.ZoneCount(1), 3);
        QCOMPARE(CGroupStore::DeleteQuestion(3),
                 QStringLiteral("Вы действительно хотите удалить \n тариф на который ссылается 3 индексов?"));
        store.Delete(1, {"0.55", "0.66", "2", "Местная"});
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff"), QStringList {"0"});
        // Only the group goes: its periods and zones stay.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone where id_tariff=1"), QStringList {"3"});
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList {"1"});
        const QString text = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        auto cp = [](const QString& s) { return QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(s))); };
        QVERIFY(text.contains(cp(QStringLiteral("\nДобавлен тариф Кот'д(Х/Р 0.50, Г/Б 0.60, Кол-во Имп. 1)"))));
        QVERIFY(text.contains(cp(QStringLiteral("\nИзменен тариф Местная(Х/Р 0.55, Г/Б 0.66, Кол-во Имп. 2)"))));
        QVERIFY(text.contains(cp(QStringLiteral("\nУдален тариф Местная(Х/Р 0.55, Г/Б 0.66, Кол-во Имп. 2)"))));
    }

    void periodRules_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("allowed");
        // The group already has 2026-01-01 .. 2026-06-30 23:59:59.
        QTest::newRow("after it") << "2026-07-01 00:00:00" << "2026-12-31 23:59:59" << true;
        QTest::newRow("before it") << "2025-01-01 00:00:00" << "2025-12-31 23:59:59" << true;
        QTest::newRow("ends on its first second") << "2025-01-01 00:00:00" << "2026-01-01 00:00:00" << false;
        QTest::newRow("inside it") << "2026-03-01 00:00:00" << "2026-03-31 23:59:59" << false;
        QTest::newRow("around it") << "2025-01-01 00:00:00" << "2027-01-01 00:00:00" << false;
        QTest::newRow("end before start") << "2027-02-01 00:00:00" << "2027-01-01 00:00:00" << false;
        QTest::newRow("one second long") << "2027-01-01 00:00:00" << "2027-01-01 00:00:00" << true;
    }
    void periodRules()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, allowed);
        const QString f = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        const QList<CPeriodRules::Period> others {
            {5, QDateTime::fromString("2026-01-01 00:00:00", f), QDateTime::fromString("2026-06-30 23:59:59", f)}};
        const CPeriodRules::Period p {0, QDateTime::fromString(start, f), QDateTime::fromString(end, f)};
        QCOMPARE(CPeriodRules::Check(p, others).isEmpty(), allowed);
        // The stored row itself, changed, is not compared with its old self.
        QVERIFY(CPeriodRules::Check({5, QDateTime::fromString("2026-01-01 00:00:00", f),
                                     QDateTime::fromString("2026-02-01 00:00:00", f)},
                                    others)
                    .isEmpty());
    }

    // Rows are their four values: empty and NULL indexes, NULL groups, and
    // only the rows with exactly the selected values are touched.
    void zones()
    {
        CZoneStore store(m_tariff);
        QCOMPARE(CZoneStore::Validate(QVariant()), QStringLiteral("Не заполнены все необходимые поля!"));
        QVERIFY(CZoneStore::Validate(3).isEmpty());
        store.Add("7", "495", "", 2);
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,2), (7,'495',NULL,NULL), (7,'812','101',1), (7,'812','101',1)");
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone, ind, id_tariff"),
                 QStringList({"7|495|NULL|NULL", "7|495|NULL|2", "7|495||2", "7|812|101|1", "7|812|101|1"}));

        store.Change({7, "495", QVariant(), QVariant()}, "7", "495", "100", 4); // NULL index and NULL group
        store.Change({7, "495", "", 2}, "7", "496", "", 2);                    // the empty index, not the NULL one
        store.Delete({7, "812", "101", 1});                                    // both identical rows
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone, ind, id_tariff"),
                 QStringList({"7|495|NULL|2", "7|495|100|4", "7|496||2"}));
        store.Delete({7, "495", QVariant(), 2});
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList {"2"});
    }

    void countryStore()
    {
        TestDb::Exec("insert into tivar_tarif.country (country, groups, name) values (7, 0, 'Россия')");
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,2), (7,'812','',1)");
        CLogFile log;
        QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));
        CCountryStore store(m_tariff, &log);
        QCOMPARE(CCountryStore::Validate("7", QVariant(), "Россия"), QStringLiteral("Не заполнены все необходимые поля!"));
        QCOMPARE(CCountryStore::Validate("", 1, "Россия"), QStringLiteral("Не заполнены все необходимые поля!"));
        store.Change(1, "7", 3, "Кот-д'Ивуар");
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country"), QStringList {"7|3|Кот-д'Ивуар"});
        QCOMPARE(store.ZoneCount("7"), 2);
        const QString text = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        QVERIFY(text.contains(QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(QStringLiteral("\nИзменена страна Кот-д'Ивуар(7)"))))));
    }

private:
    QSqlDatabase m_tariff;
    QSqlDatabase m_records;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_logPath;
};

QTEST_GUILESS_MAIN(ReferenceTest)
#include "reference-test.moc"
