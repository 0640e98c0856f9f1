/*
 * Tests the reference-data stores: field and period rules that need no server, and database-backed
 * runs of country synchronisation, the group, country, zone and centre-index stores, the duplicate
 * check, concurrent entry and the period model. ReferenceRulesTest only calls the static Validate
 * and Check functions with table-driven inputs. ReferenceTest opens two program connections once
 * in initTestCase, and init clears the tables and makes a fresh temporary log file before every
 * test. Each test seeds rows through TestDb, drives a store, then compares table rows and the log
 * file's bytes.
 */
#include "reference/CCountrySync.h"
#include "reference/CCuesStore.h"
#include "shell/db/CDbError.h"
#include "reference/CGroupStore.h"
#include "shell/CLogFile.h"
#include "reference/CPeriodModel.h"
#include "reference/CReferenceDuplicates.h"
#include "reference/CZoneStore.h"
#include "TestDb.h"
#include "TestMain.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

// The checks that need no server; they run also where the class below skips.
class ReferenceRulesTest : public QObject {
    Q_OBJECT
private slots:
    // What each dialog refuses before anything is sent, and the field it names.
    void fieldRules_data()
    {
        // The dialog column picks which store's Validate is called. The texts are that dialog's
        // inputs in the order given by the row comments. The field is the label the refusal must
        // name inside « ». An empty field means the input must be accepted.
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("field"); // empty: accepted
        QTest::addColumn<QString>("says");
        // The one text shared by every row whose refusal is an empty required field.
        const QString missing = QStringLiteral("Не заполнены все необходимые поля!");
        // group: Х/Р, Г/Б, impulses, name
        QTest::newRow("group ok") << "group" << QStringList{"0.5", "4,8", "12", "Европа"} << ""
                                  << "";
        // A name of blanks is expected to pass, while a blank Г/Б a few rows down is refused as
        // not a number. Blank text is therefore not treated alike in every field.
        QTest::newRow("group name of blanks") << "group" << QStringList{"1", "2", "3", "  "} << ""
                                              << "";
        // Impulses and name are both empty, but the name is the field reported. This pins the
        // order in which the group's fields are checked.
        QTest::newRow("group empty name before impulses")
            << "group" << QStringList{"1", "2", "", ""} << "Наименование" << missing;
        QTest::newRow("group empty impulses") << "group" << QStringList{"1", "2", "", "a"} << "Кол-во имп." << missing;
        QTest::newRow("group letters in Х/Р") << "group" << QStringList{"abc", "2", "3", "a"} << "Тариф Х/Б"
                                              << "число";
        QTest::newRow("group blank Г/Б") << "group" << QStringList{"1", " ", "3", "a"} << "Тариф Г/Б"
                                         << "число";
        QTest::newRow("group two points") << "group" << QStringList{"1.2.3", "2", "3", "a"} << "Тариф Х/Б"
                                          << "число";
        // Eleven digits against a limit of ten characters.
        QTest::newRow("group price too long") << "group" << QStringList{"12345678901", "2", "3", "a"} << "Тариф Х/Б"
                                              << "не больше 10";
        QTest::newRow("group negative impulses") << "group" << QStringList{"1", "2", "-1", "a"} << "Кол-во имп."
                                                 << "целое число";
        // 2147483648 is one past the largest 32-bit int, so it must fail the integer check rather
        // than wrap.
        QTest::newRow("group impulses beyond INT")
            << "group" << QStringList{"1", "2", "2147483648", "a"} << "Кол-во имп."
            << "целое число";
        // "Спутник-123" is 11 characters and "Спутник-12" (next row) is 10. The limit is counted
        // in characters, although the Cyrillic letters take two bytes each in UTF-8.
        QTest::newRow("group name of 11") << "group" << QStringList{"1", "2", "3", "Спутник-123"} << "Наименование"
                                          << "не больше 10";
        QTest::newRow("group name of 10 letters") << "group" << QStringList{"1", "2", "3", "Спутник-12"} << ""
                                                  << "";
        // country: code, group id ("" for none), name
        QTest::newRow("country ok") << "country" << QStringList{"7", "1", "Россия"} << ""
                                    << "";
        QTest::newRow("country empty code") << "country" << QStringList{"", "1", "Россия"} << "Страна" << missing;
        QTest::newRow("country letters") << "country" << QStringList{"7a", "1", "Россия"} << "Страна"
                                         << "целое число";
        QTest::newRow("country no group") << "country" << QStringList{"7", "", "Россия"} << "Группа" << missing;
        // 101 characters against the limit of 100.
        QTest::newRow("country long name") << "country" << QStringList{"7", "1", QString(101, 'x')} << "Имя"
                                           << "не больше 100";
        // zone: country, МИ, НИ, group id
        QTest::newRow("zone ok") << "zone" << QStringList{"64", "495", "", "1"} << ""
                                 << "";
        // Leading zeros are kept as typed: МИ and НИ are checked as digit strings, not converted
        // to numbers.
        QTest::newRow("zone leading zero") << "zone" << QStringList{"64", "041", "007", "1"} << ""
                                           << "";
        QTest::newRow("zone country not a number") << "zone" << QStringList{"Россия", "495", "", "1"} << "Страна"
                                                   << "целое число";
        QTest::newRow("zone empty country") << "zone" << QStringList{"", "495", "", "1"} << "Страна" << missing;
        QTest::newRow("zone empty МИ") << "zone" << QStringList{"64", "", "", "1"} << "МИ" << missing;
        QTest::newRow("zone letters in НИ") << "zone" << QStringList{"64", "495", "1a", "1"} << "НИ"
                                            << "цифры";
        QTest::newRow("zone МИ too long") << "zone" << QStringList{"64", "12345678901", "", "1"} << "МИ"
                                          << "не больше 10";
        // A zone with no group is reported under the label «Тариф».
        QTest::newRow("zone no group") << "zone" << QStringList{"64", "495", "", ""} << "Тариф" << missing;
    }
    void fieldRules()
    {
        QFETCH(QString, dialog);
        QFETCH(QStringList, texts);
        QFETCH(QString, field);
        QFETCH(QString, says);
        // Turns the group text into the argument the stores expect: "" gives a null QVariant (no
        // group), and "1" gives QVariant(1).
        auto group = [](const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t.toInt()); };
        QString message;
        // The group dialog takes its four texts as one braced list. The country and zone dialogs
        // take separate arguments with the group converted.
        if (dialog == "group")
            message = CGroupStore::Validate({texts[0], texts[1], texts[2], texts[3]});
        else if (dialog == "country")
            message = CCountryStore::Validate(texts[0], group(texts[1]), texts[2]);
        else
            message = CZoneStore::Validate(texts[0], texts[1], texts[2], group(texts[3]));
        // An accepted input must return an empty message; the message itself is printed if it is
        // not.
        if (field.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            return;
        }
        // A refusal must name the field in « » and also contain the expected fragment, so one
        // message checks both what is wrong and where.
        QVERIFY2(message.contains(QStringLiteral("«%1»").arg(field)), qPrintable(message));
        QVERIFY2(message.contains(says), qPrintable(message));
    }

    void periodRules_data()
    {
        // The allowed column is true when Check returns an empty string for the new period.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("allowed");
        // The group already has 2026-01-01 .. 2026-06-30 23:59:59.
        QTest::newRow("after it") << "2026-07-01 00:00:00"
                                  << "2026-12-31 23:59:59" << true;
        QTest::newRow("before it") << "2025-01-01 00:00:00"
                                   << "2025-12-31 23:59:59" << true;
        // The end falls exactly on the existing start and is refused, so both bounds count as
        // inside a period.
        QTest::newRow("ends on its first second") << "2025-01-01 00:00:00"
                                                  << "2026-01-01 00:00:00" << false;
        QTest::newRow("inside it") << "2026-03-01 00:00:00"
                                   << "2026-03-31 23:59:59" << false;
        QTest::newRow("around it") << "2025-01-01 00:00:00"
                                   << "2027-01-01 00:00:00" << false;
        // Start after end is refused even though it overlaps nothing.
        QTest::newRow("end before start") << "2027-02-01 00:00:00"
                                          << "2027-01-01 00:00:00" << false;
        // Start equal to end is allowed: a period of one second.
        QTest::newRow("one second long") << "2027-01-01 00:00:00"
                                         << "2027-01-01 00:00:00" << true;
    }
    void periodRules()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, allowed);
        const QString f = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        // One stored period with id 5 for the same group.
        const QList<CPeriodRules::Period> others{
            {5, QDateTime::fromString("2026-01-01 00:00:00", f), QDateTime::fromString("2026-06-30 23:59:59", f)}};
        // Id 0 marks a period not yet stored, so it is compared with every entry in others.
        const CPeriodRules::Period p{0, QDateTime::fromString(start, f), QDateTime::fromString(end, f)};
        QCOMPARE(CPeriodRules::Check(p, others).isEmpty(), allowed);
        // The stored row itself, changed, is not compared with its old self.
        QVERIFY(CPeriodRules::Check({5, QDateTime::fromString("2026-01-01 00:00:00", f),
                                     QDateTime::fromString("2026-02-01 00:00:00", f)},
                                    others)
                    .isEmpty());
    }
};

// The checks that need the database server; initTestCase stops the class when no server is set up.
class ReferenceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Must run before the connections are made; ReferenceRulesTest above does not depend on
        // it.
        PRICEL_REQUIRE_DB();
        // Two connections for the whole class. The second is made with "tivar" as its extra
        // argument and is the one given to stores that work on tivar tables. Both must be open or
        // every test below is meaningless.
        m_tariff = TestDb::ProgramUser(QStringLiteral("ref-tariff"));
        m_records = TestDb::ProgramUser(QStringLiteral("ref-records"), QStringLiteral("tivar"));
        QVERIFY(m_tariff.isOpen() && m_records.isOpen());
    }
    void init()
    {
        // Each test starts from cleared tables and a new temporary directory. Replacing the
        // unique_ptr destroys the previous QTemporaryDir, which removes its files, so no test
        // reads another's log.
        TestDb::Clear();
        m_dir = std::make_unique<QTemporaryDir>();
        m_logPath = m_dir->filePath(QStringLiteral("Log.txt"));
    }

    // Each switchList and tariffList row is "code|name". The log column lists the expected
    // entries, which are joined and must appear as one block. The after column is the tariff table
    // as "country|groups|name".
    void countrySync_data()
    {
        QTest::addColumn<QStringList>("switchList");
        QTest::addColumn<QStringList>("tariffList");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QStringList>("after");
        const QString added = QStringLiteral("\nЗаписали недостающие страны\n");
        const QString deleted = QStringLiteral("\nУдалили лишние страны\n");
        // Trace: 7 and 64 exist only on the switch side and are added with group 0. 44 is on both
        // sides and keeps its tariff name UK and group 3. 81 exists only on the tariff side and is
        // deleted. Additions are logged before the first summary line and deletions before the
        // second.
        QTest::newRow("7 44 64 against 44 81")
            << QStringList{"7|Россия", "44|Англия", "64|ТИВАР"} << QStringList{"44|UK", "81|Япония"}
            << QStringList{"\nДобавлена страна 7-Россия\n", "\nДобавлена страна 64-ТИВАР\n", added,
                           "\nУдалена страна 81\n", deleted}
            << QStringList{"7|0|Россия", "44|3|UK", "64|0|ТИВАР"};
        // Nothing differs, yet both summary lines are still written.
        QTest::newRow("equal") << QStringList{"7|Россия"} << QStringList{"7|Россия"} << QStringList{added, deleted}
                               << QStringList{"7|3|Россия"};
        QTest::newRow("switch list empty")
            << QStringList{} << QStringList{"7|a", "44|b"}
            << QStringList{added, "\nУдалена страна 7\n", "\nУдалена страна 44\n", deleted} << QStringList{};
        // An empty switch list with an empty tariff list adds one more line between the two
        // summaries.
        QTest::newRow("both empty")
            << QStringList{} << QStringList{}
            << QStringList{added, "\nСправочник стран станции пуст, очищаем справочник стран таррификации\n", deleted}
            << QStringList{};
        // The apostrophe must survive both the insert below and the synchronisation's own writes.
        QTest::newRow("apostrophe kept") << QStringList{"225|Кот-д'Ивуар"} << QStringList{}
                                         << QStringList{"\nДобавлена страна 225-Кот-д'Ивуар\n", added, deleted}
                                         << QStringList{"225|0|Кот-д'Ивуар"};
    }
    void countrySync()
    {
        QFETCH(QStringList, switchList);
        QFETCH(QStringList, tariffList);
        QFETCH(QStringList, log);
        QFETCH(QStringList, after);
        // Each switch row gets the next type value: 0, 1, 2.
        int type = 0;
        for (const QString& row : switchList)
            TestDb::Exec(QStringLiteral("insert into tivar.country (country, comment, type) values (%1, %2, %3)")
                             .arg(row.section('|', 0, 0), QLatin1Char('"') + row.section('|', 1) + QLatin1Char('"'))
                             .arg(type++));
        for (const QString& row : tariffList)
            TestDb::Exec(QStringLiteral("insert into tivar_tarif.country (country, groups, name) values (%1, 3, '%2')")
                             .arg(row.section('|', 0, 0), row.section('|', 1)));
        {
            // Scoped so that the log object that wrote the file is gone before the file is read
            // back.
            CLogFile file;
            QVERIFY(file.Open(m_logPath.toLocal8Bit().constData()));
            CCountrySync(m_tariff, m_records, &file).Run();
        }
        // Read as Latin-1 so that each byte becomes one character. The expected text is converted
        // to cp1251 bytes and then read the same way, so the comparison is byte for byte.
        const QString text = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        const QString expected =
            QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(log.join(QString()))));
        // The block must follow the "Started" line directly and end with one more line end.
        QVERIFY2(text.contains(QStringLiteral("Started\n") + expected + QStringLiteral("\n")),
                 qPrintable(QString::fromLocal8Bit(TestDb::ReadFile(m_logPath))));
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"), after);
    }

    void groupAddChangeDelete()
    {
        CLogFile log;
        QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));
        CGroupStore store(m_tariff, &log);
        // The apostrophe in the name must reach the table unchanged.
        store.Add({"0.50", "0.60", "1", "Кот'д"});
        // Expects id 1 because init cleared the table.
        QCOMPARE(TestDb::Rows("select id, tariff_xr, tariff_gb, imp_cnt, name from tivar_tarif.group_tariff"),
                 QStringList{"1|0.50|0.60|1|Кот'д"});
        // Puts the date in the past so the check below, against the last minute, proves Change
        // rewrote it.
        TestDb::Exec("update tivar_tarif.group_tariff set date='2000-01-01 00:00:00'");
        QVERIFY(store.Change(1, {"0.55", "0.66", "2", "Местная"}));
        // A group that is gone (deleted by another operator) is not written, nor logged.
        QVERIFY(!store.Change(42, {"1", "1", "1", "Призрак"}));
        QCOMPARE(TestDb::Rows("select tariff_xr, name, date > now() - interval 1 minute from tivar_tarif.group_tariff"),
                 QStringList{"0.55|Местная|1"});
        // Three zones point to tariff 1 (with NULL, empty and "101" indexes) and one points to
        // tariff 2. ZoneCount(1) must therefore give 3, counting the NULL and empty indexes alike.
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,1), (7,'812','',1), (44,'207','101',1), "
                     "(44,'208',NULL,2)");
        // A period of group 1, kept to show that deleting the group leaves it.
        TestDb::Exec(
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (1, 1, 1, 1, '2026-01-01', '2026-12-31')");
        QCOMPARE(store.ZoneCount(1), 3);
        // Only formats the count into the question; it needs no connection.
        QCOMPARE(CGroupStore::DeleteQuestion(3),
                 QStringLiteral("Вы действительно хотите удалить \n тариф на который ссылается 3 индексов?"));
        QVERIFY(store.Delete(1, {"0.55", "0.66", "2", "Местная"}));
        // Deleting the same group again returns false, and the log check below shows it wrote no
        // second entry.
        QVERIFY(!store.Delete(1, {"0.55", "0.66", "2", "Местная"}));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff"), QStringList{"0"});
        // Only the group goes: its periods and zones stay.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone where id_tariff=1"), QStringList{"3"});
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"1"});
        const QString text = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        // Converts expected text to cp1251 bytes read as Latin-1, matching how the file was read.
        auto cp = [](const QString& s) {
            return QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(s)));
        };
        QVERIFY(text.contains(cp(QStringLiteral("\nДобавлен тариф Кот'д(Х/Р 0.50, Г/Б 0.60, Кол-во Имп. 1)"))));
        QVERIFY(text.contains(cp(QStringLiteral("\nИзменен тариф Местная(Х/Р 0.55, Г/Б 0.66, Кол-во Имп. 2)"))));
        QVERIFY(text.contains(cp(QStringLiteral("\nУдален тариф Местная(Х/Р 0.55, Г/Б 0.66, Кол-во Имп. 2)"))));
        // Exactly one deletion entry, from the successful call.
        QCOMPARE(text.count(cp(QStringLiteral("\nУдален тариф"))), 1);
        QVERIFY(!text.contains(cp(QStringLiteral("Призрак"))));
    }

    // The lengths the dialogs allow are those of the tariff schema.
    void fieldLengthsFollowTheSchema()
    {
        // Each row is "table|column|length" and must equal the limits the field rules use.
        // Changing a column length or a constant alone makes this fail.
        QCOMPARE(
            TestDb::Rows("select table_name, column_name, character_maximum_length from information_schema.columns "
                         "where table_schema='tivar_tarif' and (column_name in ('tariff_xr','tariff_gb','name') and "
                         "table_name in ('group_tariff','country') or table_name='zone' and column_name in "
                         "('zone','ind')) order by 1, 2"),
            QStringList({QStringLiteral("country|name|%1").arg(CFieldRules::kCountryName),
                         QStringLiteral("group_tariff|name|%1").arg(CFieldRules::kGroupText),
                         QStringLiteral("group_tariff|tariff_gb|%1").arg(CFieldRules::kGroupText),
                         QStringLiteral("group_tariff|tariff_xr|%1").arg(CFieldRules::kGroupText),
                         QStringLiteral("zone|ind|%1").arg(CFieldRules::kZoneCode),
                         QStringLiteral("zone|zone|%1").arg(CFieldRules::kZoneCode)}));
    }

    // A statement refused after its log line was written gets a second line
    // saying so; the error still reaches the caller.
    void refusedWriteIsLogged()
    {
        // A unique name makes the server refuse the second "Дубль" only after the store has
        // written its log entry.
        TestDb::Exec("create unique index ux_test_name on tivar_tarif.group_tariff (name)");
        struct DropIndexes {
            // Runs even when a QVERIFY leaves the function early, so later tests never see the
            // extra index.
            ~DropIndexes() { TestDb::Exec("drop index ux_test_name on tivar_tarif.group_tariff"); }
        } drop;
        CLogFile log;
        QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));
        CGroupStore groups(m_tariff, &log);
        groups.Add({"1", "1", "1", "Дубль"});
        // The server's refusal must reach the caller as a CDbError.
        QVERIFY_THROWS_EXCEPTION(CDbError, groups.Add({"2", "2", "2", "Дубль"}));
        groups.Add({"3", "3", "3", "Другой"});
        const int other = TestDb::Rows("select id from tivar_tarif.group_tariff where name='Другой'").value(0).toInt();
        // Renaming another group to a taken name is refused the same way.
        QVERIFY_THROWS_EXCEPTION(CDbError, groups.Change(other, {"3", "3", "3", "Дубль"}));
        // Neither refused statement changed anything: "Другой" keeps its name.
        QCOMPARE(TestDb::Rows("select name from tivar_tarif.group_tariff order by id"),
                 QStringList({"Дубль", "Другой"}));
        const QString text = QString::fromLocal8Bit(TestDb::ReadFile(m_logPath)); // only to find the lines
        const QString cp = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        auto has = [&](const QString& line) {
            return cp.contains(QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(line))));
        };
        // The attempt's entry ends with its own line end (every entry does),
        // the failure's begins with one.
        QVERIFY2(has(QStringLiteral("\nДобавлен тариф Дубль(Х/Р 2, Г/Б 2, Кол-во Имп. 2)\n\nТариф не добавлен, ошибка: "
                                    "Duplicate entry")),
                 qPrintable(text));
        QVERIFY(has(QStringLiteral("\nИзменен тариф Дубль(Х/Р 3, Г/Б 3, Кол-во Имп. 3)\n\nТариф не изменен, ошибка: ")));
        // The successful first add has no failure line after it.
        QVERIFY(!has(QStringLiteral("\nДобавлен тариф Дубль(Х/Р 1, Г/Б 1, Кол-во Имп. 1)\n\nТариф не")));
    }

    // A second row of a country code, of a zone (country, МИ, НИ) or of a
    // centre's number would count calls twice: refused before anything is
    // written, naming the row that has it. A row keeps its own key.
    void duplicatesRefused()
    {
        // Country 7 belongs to group 2 and 44 to group 1. Zone 7/900 points to tariff 7, which is
        // not a group, so the refusal must say so. Index 141001 already stands under centre 1.
        TestDb::ExecAll({"insert into tivar_tarif.group_tariff (id, name) values (1, 'Европа'), (2, 'СНГ')",
                         "insert into tivar_tarif.country (id, country, groups, name) values (1, 7, 2, 'Россия'), "
                         "(2, 44, 1, 'Англия')",
                         "insert into tivar_tarif.zone values (7,'495',NULL,2), (7,'812','101',1), (7,'900','',7)",
                         "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100'), "
                         "(2, 'Юг', '142100')",
                         "insert into tivar.cues_index (id_cues, ind) values (1, '141001')"});
        CLogFile log;
        QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));

        CCountryStore countries(m_tariff, &log);
        // Add returns the refusal text, or an empty string when the row was written.
        QString why = countries.Add("7", 1, "Russia");
        QVERIFY2(why.startsWith(QStringLiteral("Страна с кодом 7 уже есть в списке: «Россия» (группа 2).")),
                 qPrintable(why));
        // Codes compare as numbers, so "07" collides with 7. Change returns false and puts the
        // reason in why.
        QVERIFY(!countries.Change(2, "07", 1, "Англия", &why)); // 07 is code 7
        QVERIFY2(why.contains(QStringLiteral("«Россия»")), qPrintable(why));
        // The row's own code is not a duplicate of itself.
        QVERIFY(countries.Change(1, "7", 1, "Россия (РФ)", &why)); // its own code
        QVERIFY(why.isEmpty());
        QVERIFY(countries.Add("81", 1, "Япония").isEmpty());
        // Country 7 now has group 1 and its new name; "Russia" and the changed Англия were never
        // written.
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"),
                 QStringList({"7|1|Россия (РФ)", "44|1|Англия", "81|1|Япония"}));
        const QString text = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        auto cp = [](const QString& t) {
            return QString::fromLatin1(QByteArray::fromStdString(CLogFile::ToCp1251(t)));
        };
        QVERIFY(text.contains(cp(QStringLiteral("\nИзменена страна Россия (РФ)(7)"))));
        QVERIFY(text.contains(cp(QStringLiteral("\nДобавлена страна Япония(81)"))));
        // Refused attempts leave no log entry.
        QVERIFY(!text.contains(cp(QStringLiteral("Russia"))) && !text.contains(cp(QStringLiteral("страна Англия"))));

        struct ZoneCase {
            const char *country, *zone, *ind;
            int group;
            const char* refusal; // empty: written
        };
        // The third and fourth cases are written; see the inline notes. A NULL index and an empty
        // index are one key here: "7/495" with "" collides with the stored NULL row. The country
        // goes through a number ("07" is 7), but the zone is compared as text ("0495" is new).
        const ZoneCase cases[] = {
            {"7", "495", "", 1, "Такая зона уже есть: страна 7, МИ 495, НИ пусто (вся зона), тариф «СНГ»."},
            {"07", "812", "101", 2, "Такая зона уже есть: страна 7, МИ 812, НИ 101, тариф «Европа»."},
            {"7", "900", "", 1,
             "Такая зона уже есть: страна 7, МИ 900, НИ пусто (вся зона), тариф с id 7 (такой группы нет)."},
            {"7", "812", "", 1, ""}, // the whole zone beside one of its indexes
            {"44", "495", "", 1, ""}, // another country
            {"7", "0495", "", 1, ""}, // another code: the rating compares the digits as text
        };
        CZoneStore zones(m_tariff);
        for (const ZoneCase& c : cases) {
            // The group is passed as an int and reaches the store as a QVariant.
            const QString refusal = zones.Add(c.country, c.zone, c.ind, c.group);
            // Only the start of a refusal is compared, so anything the store appends after it is
            // free.
            QVERIFY2(*c.refusal ? refusal.startsWith(QString::fromUtf8(c.refusal)) : refusal.isEmpty(),
                     qPrintable(c.zone + (": " + refusal)));
        }
        // Moving row 7/812/101 onto 7/495 with an empty index collides with the existing
        // whole-zone row.
        QVERIFY(!zones.Change({7, "812", "101", 1}, "7", "495", "", 1, &why));
        QVERIFY2(why.contains(QStringLiteral("МИ 495, НИ пусто (вся зона)")), qPrintable(why));
        // The same key may stay when only its group changes.
        QVERIFY(zones.Change({7, "495", QVariant(), 2}, "7", "495", "", 1, &why)); // its own zone, another group
        QVERIFY(why.isEmpty());
        // That change wrote an empty index in place of the NULL one: the row reads "7|495||1", and
        // Rows would show a NULL as "NULL".
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by country, zone, ind"),
                 QStringList({"7|0495||1", "7|495||1", "7|812||1", "7|812|101|1", "7|900||7", "44|495||1"}));

        // The centre store works on the call-record connection and logs to the same file.
        CCuesStore cues(m_records, &log);
        why = cues.AddIndex(1, "141001");
        QVERIFY2(why.startsWith(QStringLiteral("Индекс 141001 уже есть у ЦУЭСа «Север».")), qPrintable(why));
        // Duplicates are checked per centre: the same number under centre 2 is accepted.
        QVERIFY(cues.AddIndex(2, "141001").isEmpty()); // a number may stand under several centres
        // A centre id that does not exist is refused before anything is written.
        QVERIFY(cues.AddIndex(3, "141001").startsWith(QStringLiteral("Этого ЦУЭСа уже нет")));
        QCOMPARE(TestDb::Rows("select id_cues, ind from tivar.cues_index order by id_cues"),
                 QStringList({"1|141001", "2|141001"}));
        // One entry for the one successful index addition.
        QCOMPARE(QString::fromLatin1(TestDb::ReadFile(m_logPath)).count(cp(QStringLiteral("\nДобавлен индекс 141001"))),
                 1);
    }

    // Two operators adding the same zones, or a number to one centre, at the
    // same moment (each on a connection of its own): every one is written
    // once, and the other hears it is there.
    void concurrentEntry()
    {
        TestDb::Exec("insert into tivar.cues (id, description) values (1, 'Север')");
        constexpr int kRows = 8;
        // Several rounds give the two threads more chances to collide on the same keys.
        for (int round = 0; round < 4; ++round) {
            // Each round starts with no zones and no indexes, so every Add in it can race.
            TestDb::ExecAll({"delete from tivar_tarif.zone", "delete from tivar.cues_index"});
            int refused[2] = {0, 0};
            QString failure[2];
            std::thread threads[2];
            for (int i = 0; i < 2; ++i) {
                // Each thread makes its own connections under names unique per round and thread.
                // Qt's connection names are global, and a connection may only be used in the
                // thread that created it.
                threads[i] = std::thread([i, round, &refused, &failure] {
                    const QString names[2] = {QStringLiteral("race-tariff-%1-%2").arg(round).arg(i),
                                              QStringLiteral("race-records-%1-%2").arg(round).arg(i)};
                    {
                        QSqlDatabase tariff = TestDb::ProgramUser(names[0]);
                        QSqlDatabase records = TestDb::ProgramUser(names[1], QStringLiteral("tivar"));
                        try {
                            for (int z = 0; z < kRows; ++z) {
                                // A non-empty refusal adds 1. Every zone and every index is tried
                                // by both threads.
                                refused[i] += !CZoneStore(tariff).Add("7", QString::number(100 + z), "", 1).isEmpty();
                                refused[i] +=
                                    !CCuesStore(records, nullptr).AddIndex(1, QString::number(141000 + z)).isEmpty();
                            }
                        } catch (const CDbError& e) {
                            failure[i] = e.Text();
                        }
                    }
                    for (const QString& name : names)
                        QSqlDatabase::removeDatabase(name);
                });
            }
            for (std::thread& t : threads)
                t.join();
            // Neither thread may end with a CDbError.
            QVERIFY2(failure[0].isEmpty() && failure[1].isEmpty(), qPrintable(failure[0] + failure[1]));
            // Exactly kRows distinct zones, each once.
            QCOMPARE(TestDb::Rows("select count(*), count(distinct zone) from tivar_tarif.zone"),
                     QStringList{QStringLiteral("%1|%1").arg(kRows)});
            QCOMPARE(TestDb::Rows("select count(*), count(distinct ind) from tivar.cues_index"),
                     QStringList{QStringLiteral("%1|%1").arg(kRows)});
            // Trace: 2 threads × 8 rows × 2 kinds = 32 attempts, of which 16 are written. The
            // remaining 16, that is 2 * kRows, must be refusals.
            QCOMPARE(refused[0] + refused[1], 2 * kRows);
        }
    }

    // Old data with repeated rows: the sync removes a country row that
    // repeats another in every value; the check names every repeated key.
    void oldDuplicates()
    {
        // Lets repeated rows be inserted, as old data may hold them.
        TestDb::DropUniqueKeys();
        // The three country 7 rows are identical in every value. The two 44 rows differ in group.
        // Zone 7/495 has a NULL and an empty index, which count as one key. Zone 7/812/102 and
        // index 141002 appear once and must not be reported.
        TestDb::ExecAll(
            {"insert into tivar.country (country, comment) values (7, 'Россия'), (44, 'Англия')",
             "insert into tivar_tarif.country (country, groups, name) values (7, 0, 'Россия'), "
             "(44, 1, 'UK'), (7, 0, 'Россия'), (44, 2, 'UK'), (7, 0, 'Россия')",
             "insert into tivar_tarif.group_tariff (id, name) values (1, 'Европа')",
             "insert into tivar_tarif.zone values (7,'495',NULL,1), (7,'495','',2), (7,'812','101',1), "
             "(7,'812','101',1), (7,'812','102',1)",
             "insert into tivar.cues (id, description) values (1, 'Север')",
             "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (1, '141001'), (1, '141002')"});
        // Expected messages come in order: countries, then zones, then centre indexes.
        const QStringList before = ReferenceDuplicates::Find(m_tariff, m_records);
        QCOMPARE(
            before,
            QStringList({
                QStringLiteral(
                    "Страна 7 стоит в списке стран тарификации 3 раза: «Россия» (группа 0), «Россия» (группа 0), "
                    "«Россия» (группа 0)."),
                QStringLiteral("Страна 44 стоит в списке стран тарификации 2 раза: «UK» (группа 1), «UK» (группа 2)."),
                QStringLiteral("Зона страна 7, МИ 495, НИ пусто (вся зона) стоит в списке зон 2 раза (тарифы 1, 2)."),
                QStringLiteral("Зона страна 7, МИ 812, НИ 101 стоит в списке зон 2 раза (тарифы 1, 1)."),
                QStringLiteral("Индекс 141001 стоит у ЦУЭСа «Север» (id 1) 2 раза."),
            }));
        {
            CLogFile log;
            QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));
            // Run reports each removed repeat as a Duplicate change with its country code.
            const QList<CCountrySync::Change> changes = CCountrySync(m_tariff, m_records, &log).Run();
            QCOMPARE(changes.size(), 2);
            QVERIFY(changes[0].kind == CCountrySync::Change::Duplicate && changes[0].country == 7);
            QVERIFY(changes[1].kind == CCountrySync::Change::Duplicate && changes[1].country == 7);
        }
        // The rows got ids 1 to 5 in insert order. Ids 3 and 5 repeat id 1 and are gone; the two
        // 44 rows differ in group and stay.
        QCOMPARE(TestDb::Rows("select id, country, groups, name from tivar_tarif.country order by id"),
                 QStringList({"1|7|0|Россия", "2|44|1|UK", "4|44|2|UK"}));
        QVERIFY(QString::fromLatin1(TestDb::ReadFile(m_logPath))
                    .contains(TestDb::Cp1251(QStringLiteral("\nУдалена повторная строка страны 7-Россия\n"))));
        // Five findings before, minus the country 7 one the sync settled, leaves four.
        QCOMPARE(ReferenceDuplicates::Find(m_tariff, m_records).size(), 4); // 44 is the operator's to settle
    }

    // Without the call-record database the synchronisation says so in
    // Russian, naming that database, and writes nothing.
    void countrySyncWithoutCallRecords()
    {
        // This row must survive the failed run.
        TestDb::Exec("insert into tivar_tarif.country (country, groups, name) values (81, 2, 'Япония')");
        // A connection to a database name the server does not have, so open fails.
        QSqlDatabase missing = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("ref-missing"));
        missing.setHostName(TestDb::Host());
        missing.setPort(TestDb::Port());
        missing.setUserName(TestDb::User());
        missing.setPassword(TestDb::Password());
        missing.setDatabaseName(QStringLiteral("tivar_gone"));
        QVERIFY(!missing.open());
        CLogFile log;
        QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));
        try {
            // Run must throw; reaching the next statement fails the test.
            CCountrySync(m_tariff, missing, &log).Run();
            QFAIL("the synchronisation ran without the call-record database");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().startsWith(
                         QStringLiteral("Нет соединения с БД стран «tivar_gone» (записи о звонках станции)")),
                     qPrintable(e.Text()));
        }
        // The tariff list is untouched: 81 was not deleted as missing on the switch side.
        QCOMPARE(TestDb::Rows("select country from tivar_tarif.country"), QStringList{"81"});
        // Not even the first summary line was logged.
        QVERIFY(!QString::fromLatin1(TestDb::ReadFile(m_logPath))
                     .contains(QString::fromLatin1(
                         QByteArray::fromStdString(CLogFile::ToCp1251(QStringLiteral("Записали"))))));
    }

    // The period model on its own: what Post writes and what it keeps when
    // the rules or the server refuse a row.
    void periodModel()
    {
        // The trigger refuses any inserted period with tariff_xr 999, standing in for a server
        // refusal.
        TestDb::ExecAll(
            {"insert into tivar_tarif.group_tariff (id, name) values (1, 'A'), (2, 'B')",
             "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, "
             "period_start, period_end) values (1, 50, 60, 1, '2026-01-01 00:00:00', '2026-06-30 23:59:59')",
             "create trigger tivar_tarif.tr_test_refuse before insert on tivar_tarif.group_tariff_data for each row "
             "if new.tariff_xr = 999 then signal sqlstate '45000' set message_text = 'refused by test'; end if"});
        // Removes the trigger even when a check leaves the test early.
        struct DropTrigger {
            ~DropTrigger() { TestDb::Exec("drop trigger if exists tivar_tarif.tr_test_refuse"); }
        } drop;
        CPeriodModel m(nullptr, m_tariff, nullptr);
        // Model index of a row and a named field.
        auto cell = [&m](int row, const char* field) { return m.index(row, m.fieldIndex(QLatin1String(field))); };
        m.ShowGroup(1);
        QCOMPARE(m.rowCount(), 1);
        // Post with nothing pending returns an empty string.
        QVERIFY(m.Post().isEmpty()); // nothing pending

        // With a stored period ending 2026-06-30 23:59:59 and the date 2026-03-15 given, the
        // appended row is expected to start at 2026-07-01 00:00:00 and end at 2026-12-31 23:59:59.
        const int row = m.AppendPeriod(QDate(2026, 3, 15));
        QCOMPARE(m.data(cell(row, "period_start")).toDateTime(), QDateTime(QDate(2026, 7, 1), QTime(0, 0)));
        QCOMPARE(m.data(cell(row, "period_end")).toDateTime(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        QVERIFY(m.RowPending(row) && m.RowInserted(row));
        // A pending row shows a pencil mark in its vertical header.
        QCOMPARE(m.headerData(row, Qt::Vertical).toString(), QStringLiteral("✎"));

        // Refused by the rules: kept as typed, the row named.
        m.setData(cell(row, "period_start"), QDateTime(QDate(2026, 6, 1), QTime(0, 0)));
        int refused = -1;
        // Post reports the overlap and gives the refused row's index through the pointer.
        QVERIFY(m.Post(&refused).contains(QStringLiteral("пересекается")));
        QCOMPARE(refused, row);
        // The refused row stays in the model and still pending.
        QCOMPARE(m.rowCount(), 2);
        QVERIFY(m.RowPending(row));

        // Refused by the server: in Russian with the server's text, kept as typed.
        m.setData(cell(row, "period_start"), QDateTime(QDate(2026, 7, 1), QTime(0, 0)));
        m.setData(cell(row, "tariff_xr"), 999);
        const QString problem = m.Post(&refused);
        QVERIFY2(problem.startsWith(QStringLiteral("Период не записан.\nОтвет сервера: ")) &&
                     problem.contains("refused by test"),
                 qPrintable(problem));
        QCOMPARE(refused, row);
        QCOMPARE(m.data(cell(row, "tariff_xr")).toInt(), 999);
        // The refusal left the table with just the seeded row.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"1"});

        // Corrected, it goes to the group shown, with its new id.
        m.setData(cell(row, "tariff_xr"), 70);
        int inserted = 0;
        // The third argument receives the id the server gave the new row.
        QVERIFY(m.Post(&refused, &inserted).isEmpty());
        QCOMPARE(
            TestDb::Rows(QStringLiteral("select id_tariff, tariff_xr from tivar_tarif.group_tariff_data where id=%1")
                             .arg(inserted)),
            QStringList{"1|70"});
        // After a successful Post nothing is left pending.
        QVERIFY(!m.isDirty());

        // Another group: the rows of group 2 only; a deletion is written by Post.
        m.ShowGroup(2);
        QCOMPARE(m.rowCount(), 0);
        m.ShowGroup(1);
        QCOMPARE(m.rowCount(), 2);
        // Row 0 is the seeded period (tariff_xr 50), because only 70 remains once Post writes the
        // deletion.
        m.removeRow(0);
        QVERIFY(m.Post().isEmpty());
        QCOMPARE(TestDb::Rows("select tariff_xr from tivar_tarif.group_tariff_data"), QStringList{"70"});
        // imp_cnt is shown but cannot be edited in the model.
        QVERIFY(!(m.flags(cell(0, "imp_cnt")) & Qt::ItemIsEditable));
    }

    // Rows are their four values: empty and NULL indexes, NULL groups, and
    // only the rows with exactly the selected values are touched.
    void zones()
    {
        // An older site's table, which may repeat a destination.
        TestDb::DropUniqueKeys();
        CZoneStore store(m_tariff);
        // An empty index is stored as '' and not NULL, as the listing below shows.
        store.Add("7", "495", "", 2);
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,2), (7,'495',NULL,NULL), (7,'812','101',1), "
                     "(7,'812','101',1)");
        // NULL sorts before '' in ascending order, and Rows writes a NULL as "NULL".
        QCOMPARE(
            TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone, ind, id_tariff"),
            QStringList({"7|495|NULL|NULL", "7|495|NULL|2", "7|495||2", "7|812|101|1", "7|812|101|1"}));

        // A NULL index and a NULL group in the old values match the NULL columns.
        QVERIFY(store.Change({7, "495", QVariant(), QVariant()}, "7", "495", "100", 4)); // NULL index and NULL group
        // Only the row with the empty index moves to 496; the NULL-index row of group 2 stays.
        QVERIFY(store.Change({7, "495", "", 2}, "7", "496", "", 2)); // the empty index, not the NULL one
        // Every row equal to the given values goes, so both identical copies are deleted.
        QVERIFY(store.Delete({7, "812", "101", 1})); // both identical rows
        QCOMPARE(
            TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone, ind, id_tariff"),
            QStringList({"7|495|NULL|2", "7|495|100|4", "7|496||2"}));
        // Removes the NULL-index row of group 2, leaving 7/495/100 and 7/496.
        QVERIFY(store.Delete({7, "495", QVariant(), 2}));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList{"2"});
        // Rows that are gone are neither changed nor deleted, and the caller hears of it.
        QVERIFY(!store.Delete({7, "495", QVariant(), 2}));
        QVERIFY(!store.Change({7, "812", "101", 1}, "7", "813", "", 1));
        // The two refused calls changed nothing.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList{"2"});
    }

    void countryStore()
    {
        TestDb::Exec("insert into tivar_tarif.country (country, groups, name) values (7, 0, 'Россия')");
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,2), (7,'812','',1)");
        CLogFile log;
        QVERIFY(log.Open(m_logPath.toLocal8Bit().constData()));
        CCountryStore store(m_tariff, &log);
        // Row id 1 is the one just inserted into the cleared table. The apostrophe must be stored
        // unchanged.
        QVERIFY(store.Change(1, "7", 3, "Кот-д'Ивуар"));
        QVERIFY(!store.Change(2, "44", 3, "Англия")); // no such row: nothing written
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country"), QStringList{"7|3|Кот-д'Ивуар"});
        // Counts the zones of country 7 whatever their group: both rows.
        QCOMPARE(store.ZoneCount("7"), 2);
        const QString text = QString::fromLatin1(TestDb::ReadFile(m_logPath));
        QVERIFY(text.contains(QString::fromLatin1(
            QByteArray::fromStdString(CLogFile::ToCp1251(QStringLiteral("\nИзменена страна Кот-д'Ивуар(7)"))))));
    }

private:
    // Opened once in initTestCase and used by every test. The second is given to stores that work
    // on tivar tables.
    QSqlDatabase m_tariff;
    QSqlDatabase m_records;
    // Replaced in init, so each test writes its log into a new directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_logPath;
};

// Given both test classes and the application type to create.
PRICEL_TEST_MAIN(QCoreApplication, ReferenceRulesTest, ReferenceTest)
#include "reference-test.moc"
