/*
 * Drives the reference windows for tariff groups, their price periods, zones and countries through
 * their widgets against a test database, then checks the rows written, the messages shown and the
 * questions asked. ReferenceWindowsTest is a Qt Test class built on WindowFixture, which supplies
 * m_main, m_shown, m_dialogs and the case start and end steps. initTestCase starts the windows
 * once, and init gives every case the same two groups and one period before opening the frame.
 * Each case opens windows through the frame's commands, types into named child widgets or dialogs,
 * and compares m_shown and TestDb rows. Cases about closed months write a month folder into a
 * temporary directory and reopen the frame with that directory as a setting.
 */
#include "shell/db/CDbError.h"
#include "reference/CGroupStore.h"
#include "shell/ui/CNavigator.h"
#include "reference/CPeriodModel.h"
#include "reference/ui/TfrmAddCountry.h"
#include "reference/ui/TfrmAddGroup.h"
#include "reference/ui/TfrmAddZone.h"
#include "shell/ui/CDateEdit.h"
#include "reference/ui/TfrmCountry.h"
#include "reference/ui/TfrmGroups.h"
#include "reference/ui/TfrmZones.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSet>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The groups window's periods (a model without a meta-object of its own).
CPeriodModel* Periods(QObject* groups)
{
    // Child is asked for the nearest class that has a meta-object, QSqlTableModel, and the result
    // is then static_cast, because a lookup typed on a class without Q_OBJECT could not tell it
    // apart from its base.
    return static_cast<CPeriodModel*>(Child<QSqlTableModel>(groups, "qGroupsData"));
}

} // namespace

// Qt Test runs each private slot as a case, wrapping it in init and cleanup. WindowFixture is
// inherited protected, so its members are usable here but not from outside the class.
class ReferenceWindowsTest : public QObject, protected WindowFixture {
    Q_OBJECT
private:
    // March 2026 as closed: 141101 billed 2 minutes, 1.00 Х/Р, 1.20 Г/Б.
    static bool WriteClosedMarch(const QString& dir)
    {
        // Builds the month folder, then summary.csv inside it, holding a header and one subscriber
        // row: 2 minutes priced 1.0000 and 1.2000. It returns false at the first step that fails,
        // so the caller's QVERIFY stops the case before the frame is opened on a half-written
        // month.
        if (!QDir(dir).mkpath(QStringLiteral("2026-03")))
            return false;
        QFile summary(QDir(dir).filePath(QStringLiteral("2026-03/summary.csv")));
        if (!summary.open(QIODevice::WriteOnly))
            return false;
        const QByteArray text =
            "abonent,duration_min,xr_price,gb_price,imp_price,tariff_name\n141101,2,1.0000,1.2000,2,---\n";
        // Succeeds only when every byte of the text was written and the flush went through, so a
        // short write counts as a failure.
        return summary.write(text) == text.size() && summary.flush();
    }

private slots:
    // Qt Test calls this once, before the first case. The database requirement is checked before
    // any window starts.
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        StartWindows();
    }
    void init()
    {
        // Every case starts from emptied tables and fixed ids. Group 1 is «Местная» with one
        // impulse and a single period to the end of June. Group 2 is «СНГ» with six impulses and
        // no period at all, which later cases use as the empty group and the unpriced one.
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
            "(1, now(), '0.5', '0.6', 1, 'Местная'), (2, now(), '4', '4.8', 6, 'СНГ')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) "
            "values (1, 50, 60, 1, '2026-01-01 00:00:00', '2026-06-30 23:59:59')",
        });
        // StartCase comes after the seeding, and OpenFrame comes last, so the frame reads the
        // seeded rows. Cases that need settings call OpenFrame again with them.
        StartCase();
        OpenFrame();
    }
    // Pairs with StartCase in init, so every case is closed even when a QVERIFY returns early.
    void cleanup() { EndCase(); }

    void groupDialog()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* groups = Child<QSqlQueryModel>(w, "qGroups");
        auto* groupGrid = Child<QTableView>(w, "dsbGroups");
        QVERIFY(w);
        // Both seeded groups are listed.
        QCOMPARE(groups->rowCount(), 2);
        w->bAddGroupClick();
        QVERIFY(frmAddGroup && frmAddGroup->isVisible());
        Child<QLineEdit>(frmAddGroup, "Edit1")->setText("9");
        Child<QLineEdit>(frmAddGroup, "Edit2")->setText("10");
        Child<QLineEdit>(frmAddGroup, "Edit3")->setText("Европа'1");
        // Edit1, Edit2 and Edit3 are filled but eImpulse is left empty, so the dialog must refuse
        // the add.
        Child<QPushButton>(frmAddGroup, "bAddG")->click(); // impulses missing
        // The refusal is exactly one message that names the impulses field. The dialog stays
        // visible with the focus on that box, so the operator can type the value at once.
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].startsWith(CGroupStore::kMissingFields + "\nПоле «Кол-во имп.»"));
        QVERIFY(frmAddGroup->isVisible());
        QCOMPARE(frmAddGroup->focusWidget(), Child<QLineEdit>(frmAddGroup, "eImpulse"));
        Child<QLineEdit>(frmAddGroup, "eImpulse")->setText("12");
        // With the impulses filled the add goes through: the dialog hides, the list grows to 3,
        // and row 3 keeps the apostrophe in «Европа'1» exactly as typed.
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QVERIFY(!frmAddGroup->isVisible());
        QCOMPARE(groups->rowCount(), 3);
        QCOMPARE(TestDb::Rows("select name, imp_cnt from tivar_tarif.group_tariff where id=3"),
                 QStringList{"Европа'1|12"});

        // Change: the dialog is not modal; the change goes to the group it was
        // loaded from, not to the one selected when the operator confirms.
        groupGrid->setCurrentIndex(groups->index(0, 0));
        // The dialog is loaded from row 0 (id 1). The selection is then moved to row 1 before the
        // confirm, to show that the write still goes to id 1.
        w->bUpdateGroupClick();
        QCOMPARE(Child<QLineEdit>(frmAddGroup, "Edit3")->text(), QStringLiteral("Местная"));
        // The confirm button's caption switches to the change mode.
        QCOMPARE(Child<QPushButton>(frmAddGroup, "bAddG")->text(), QStringLiteral("Изменить"));
        groupGrid->setCurrentIndex(groups->index(1, 0));
        Child<QLineEdit>(frmAddGroup, "Edit3")->setText("Местная2");
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QCOMPARE(TestDb::Rows("select id, name from tivar_tarif.group_tariff order by id"),
                 QStringList({"1|Местная2", "2|СНГ", "3|Европа'1"}));
        QCOMPARE(w->SelectedGroupId(), 2); // the selection stays where the operator put it

        // Opened for an add after a change, it adds.
        w->bAddGroupClick();
        Child<QLineEdit>(frmAddGroup, "Edit3")->setText("Новая");
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QCOMPARE(TestDb::Rows("select id, name from tivar_tarif.group_tariff order by id"),
                 QStringList({"1|Местная2", "2|СНГ", "3|Европа'1", "4|Новая"}));
        // Row 4 is removed behind the window, and RefreshGroups reloads the list, so the delete
        // below sees three groups again.
        TestDb::Exec("delete from tivar_tarif.group_tariff where id=4");
        w->RefreshGroups();

        // Delete asks with the zone count, also for none.
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,2), (7,'812','',2), (44,'207','1',2)");
        m_shown.clear();
        // With the answer set to "no", the question is shown and the row count stays 3. With
        // "yes", the second click deletes and leaves 2 rows.
        m_dialogs->yes = false;
        groupGrid->setCurrentIndex(groups->index(1, 0));
        w->bDelGroupClick();
        QCOMPARE(m_shown, QStringList{CGroupStore::DeleteQuestion(3)});
        QCOMPARE(groups->rowCount(), 3);
        m_dialogs->yes = true;
        w->bDelGroupClick();
        QCOMPARE(groups->rowCount(), 2);
        // The group's three zone rows are still in the table after the group itself is gone.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone where id_tariff=2"), QStringList{"3"});
    }

    // A period typed after the selection moved belongs to the group selected then.
    void periodsFollowTheSelection()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* navigator = Child<CNavigator>(w, "DBNavigator1");
        // The window opens with group 1 selected, showing its one seeded period.
        QCOMPARE(Periods(w)->rowCount(), 1); // group 1's period
        // Selecting row 1 makes group 2 current, and the period model reloads empty for it.
        Child<QTableView>(w, "dsbGroups")->setCurrentIndex(Child<QSqlQueryModel>(w, "qGroups")->index(1, 0));
        QCOMPARE(w->SelectedGroupId(), 2);
        QCOMPARE(Periods(w)->rowCount(), 0);
        // The navigator's insert adds row 0 to the empty model. The set lambda writes cells by
        // field name, so the test does not depend on the column order.
        navigator->Button("insert")->click();
        auto set = [&](const char* field, const QVariant& v) {
            Periods(w)->setData(Periods(w)->index(0, Periods(w)->fieldIndex(QLatin1String(field))), v);
        };
        set("tariff_gb", 480);
        set("tariff_xr", 400);
        set("period_start", QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        set("period_end", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        // The post writes with no message. The new period carries id_tariff 2, the group selected
        // when it was typed, next to group 1's seeded row.
        navigator->Button("post")->click();
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QCOMPARE(TestDb::Rows("select id_tariff, tariff_xr from tivar_tarif.group_tariff_data order by id"),
                 QStringList({"1|50", "2|400"}));

        // An overlapping period is refused and not written.
        navigator->Button("insert")->click();
        // The inserted row is the model's last one, so its index is the row count minus one.
        const int row = Periods(w)->rowCount() - 1;
        // The new period runs from 31 December to a year later. It overlaps the stored one, which
        // ends at 23:59:59 on 31 December.
        Periods(w)->setData(Periods(w)->index(row, Periods(w)->fieldIndex("period_start")),
                            QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
        Periods(w)->setData(Periods(w)->index(row, Periods(w)->fieldIndex("period_end")),
                            QDateTime(QDate(2027, 12, 31), QTime(0, 0)));
        // The post shows one message about the overlap, and the table still holds two rows.
        navigator->Button("post")->click();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].contains(QStringLiteral("пересекается")));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"2"});
        // Cancel drops the unwritten row, which leaves the one stored period.
        navigator->Button("cancel")->click();
        QCOMPARE(Periods(w)->rowCount(), 1);
        // The impulse count of a period cannot be edited in the grid.
        QVERIFY(!(Periods(w)->flags(Periods(w)->index(0, Periods(w)->fieldIndex("imp_cnt"))) & Qt::ItemIsEditable));
    }

    // A button whose statement the server refuses: the window's Russian
    // sentence above the server's own text (never the bare English text),
    // the same line in the log, and the row stays.
    void refusedZoneDeleteSaysWhatFailed()
    {
        // One zone row exists, so the delete has a row to act on.
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,NULL)");
        // The trigger fails every delete on the zone table with SQLSTATE 45000 and its own message
        // text. The server therefore refuses the statement, and the text it sends back is known.
        TestDb::Exec("create trigger tivar_tarif.zone_refuse before delete on tivar_tarif.zone for each row "
                     "signal sqlstate '45000' set message_text = 'Refused by the test trigger'");
        // The destructor drops the trigger even when a QVERIFY returns early, so later cases keep
        // working deletes. Its exception is swallowed because one leaving a destructor would end
        // the program.
        struct DropTrigger {
            ~DropTrigger()
            {
                try {
                    TestDb::Exec("drop trigger if exists tivar_tarif.zone_refuse");
                } catch (const std::exception&) {
                }
            }
        } dropTrigger;
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        TfrmZones* w = frmZones;
        QVERIFY(w);
        Child<QTableView>(w, "dbgZone")->setCurrentIndex(Child<QSqlQueryModel>(w, "qZone")->index(0, 0));
        m_shown.clear();
        Child<QPushButton>(w, "bDelZone")->click();
        // One message: the window's own sentence, a newline, then the server's text unchanged.
        QCOMPARE(m_shown,
                 QStringList{QStringLiteral("Не удалось удалить тарифную зону.\nRefused by the test trigger")});
        // The log is compared byte for byte. Each byte is read as one Latin-1 character and
        // matched against the CP1251 form of the expected line. In the log, the message's newline
        // appears as a space after a leading ": ".
        const QString log = QString::fromLatin1(TestDb::ReadFile(m_dir.filePath("Log.txt")));
        QVERIFY2(log.contains(TestDb::Cp1251(
                     QStringLiteral("\n: Не удалось удалить тарифную зону. Refused by the test trigger\n"))),
                 qPrintable(log.right(300)));
        // The refused delete leaves the row in place.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList{"1"});
    }

    void zonesWindow()
    {
        // The row has a NULL index and no group, an edge case the change below must handle.
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,NULL)");
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        TfrmZones* w = frmZones;
        auto* zoneRows = Child<QSqlQueryModel>(w, "qZone");
        auto* zoneGrid = Child<QTableView>(w, "dbgZone");
        QVERIFY(w);
        QCOMPARE(zoneRows->rowCount(), 1);

        // No group chosen: told, nothing written.
        w->ExecDialog = [this](TfrmAddZone* d) {
            d->show();
            Child<QLineEdit>(d, "Edit2")->setText("812");
            // Confirming with a МИ typed but no tariff chosen brings the missing-fields message
            // naming «Тариф». Nothing is written, and frmAddZone is null once the dialog is gone.
            Child<QPushButton>(d, "BitBtn1")->click();
            return d->result();
        };
        w->bAddZoneClick();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].startsWith(CGroupStore::kMissingFields + "\nВ поле «Тариф»"));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList{"1"});
        QVERIFY(frmAddZone == nullptr);

        w->ExecDialog = [](TfrmAddZone* d) {
            d->show();
            // The hook checks the add dialog's defaults, its title and the country box prefilled
            // with 64. If either differs it rejects, and the row comparison below fails.
            if (d->windowTitle() != QStringLiteral("Добавить зону") ||
                Child<QLineEdit>(d, "Edit1")->text() != QStringLiteral("64"))
                return int(QDialog::Rejected);
            Child<QLineEdit>(d, "Edit1")->setText("7");
            Child<QLineEdit>(d, "Edit2")->setText("812");
            // Combo index 1 is the second group, id 2. The new row's empty НИ is stored as an
            // empty string, not NULL.
            Child<QComboBox>(d, "dblcbTariff")->setCurrentIndex(1); // СНГ
            Child<QPushButton>(d, "BitBtn1")->click();
            return d->result();
        };
        w->bAddZoneClick();
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone"),
                 QStringList({"7|495|NULL|NULL", "7|812||2"}));

        // The row with a NULL index and no group can be changed.
        zoneGrid->setCurrentIndex(zoneRows->index(0, 0));
        w->ExecDialog = [](TfrmAddZone* d) {
            d->show();
            // Opened on the NULL row, the dialog shows the change title and a tariff combo with no
            // current item (-1), since the row has no group.
            if (d->windowTitle() != QStringLiteral("Изменить свойства зоны") ||
                Child<QComboBox>(d, "dblcbTariff")->currentIndex() != -1)
                return int(QDialog::Rejected);
            Child<QLineEdit>(d, "Edit3")->setText("101");
            // Combo index 0 is group id 1, so the row becomes ind 101 and group 1.
            Child<QComboBox>(d, "dblcbTariff")->setCurrentIndex(0);
            Child<QPushButton>(d, "BitBtn1")->click();
            return d->result();
        };
        w->bUpdateZoneClick();
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone"),
                 QStringList({"7|495|101|1", "7|812||2"}));
        // Row 1 is the 812 zone; deleting it leaves only 495.
        zoneGrid->setCurrentIndex(zoneRows->index(1, 0));
        w->bDelZoneClick();
        QCOMPARE(TestDb::Rows("select zone from tivar_tarif.zone"), QStringList{"495"});
    }

    // A long list is read whole: after the session is lost and reopened by
    // another action, scrolling to its end needs nothing of the old one.
    void longZoneListSurvivesAReconnect()
    {
        QStringList values;
        // Seven hundred rows, with zone codes 100 to 799 from 100 + i. That is more than one
        // default fetch batch of QSqlQueryModel, which reads 256 rows at a time.
        for (int i = 0; i < 700; ++i)
            values << QStringLiteral("(7,'%1','',1)").arg(100 + i);
        TestDb::Exec("insert into tivar_tarif.zone values " + values.join(','));
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        TfrmZones* w = frmZones;
        auto* zoneRows = Child<QSqlQueryModel>(w, "qZone");
        QVERIFY(w);
        QCOMPARE(zoneRows->rowCount(), 700);
        // canFetchMore being false shows that every row was read when the window opened. Scrolling
        // later therefore never asks the server for more.
        QVERIFY(!zoneRows->canFetchMore());

        // The server connection of the tariff database is killed. The next command must open a new
        // session for the groups window.
        TestDb::Kill(TestDb::ConnectionId(m_main->DBTariff()));
        m_main->OpenCommand(QStringLiteral("ShowGroups")); // an action that reopens the session
        QVERIFY(frmGroups);
        Child<QTableView>(w, "dbgZone")->scrollToBottom();
        // The last row, index 699, holds zone 100 + 699 = 799. It was read before the connection
        // was lost.
        QCOMPARE(zoneRows->index(699, 1).data().toString(), QStringLiteral("799"));
    }

    void countriesWindow()
    {
        // The call-record list has countries 7 and 44, and the tariff list has 44 and 81. On
        // opening, the window brings the tariff list in line: 7 is added with group 0 and the
        // call-record comment as its name, 81 is removed, and 44 keeps its own name 'UK'.
        TestDb::ExecAll(
            {"insert into tivar.country (country, comment, type) values (7, 'Россия', 1), (44, 'Англия', 2)",
             "insert into tivar_tarif.country (country, groups, name) values (44, 0, 'UK'), (81, 2, 'Япония')"});
        m_main->OpenCommand(QStringLiteral("ShowCountry"));
        TfrmCountry* w = frmCountry;
        auto* countries = Child<QSqlQueryModel>(w, "qCountry");
        QVERIFY(w);
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"),
                 QStringList({"7|0|Россия", "44|0|UK"}));
        // The country list comes from the call records, so the add and delete buttons stay
        // disabled.
        QVERIFY(!Child<QPushButton>(w, "bAddCountry")->isEnabled() &&
                !Child<QPushButton>(w, "bDelCountry")->isEnabled());
        QCOMPARE(countries->rowCount(), 2);

        // A country without a group opens showing that it has none, and
        // keeps none when only its name changes.
        Child<QTableView>(w, "dbgCountry")->setCurrentIndex(countries->index(1, 0));
        w->bUpdateCountryClick();
        QVERIFY(frmAddCountry && frmAddCountry->isVisible());
        QCOMPARE(frmAddCountry->windowTitle(), QStringLiteral("Изменить страну"));
        QCOMPARE(Child<QLineEdit>(frmAddCountry, "Edit1")->text(), QStringLiteral("44"));
        auto* group = Child<QComboBox>(frmAddCountry, "dblcbGroup");
        // Group 0 is shown as the no-group entry, and GroupId keeps reading 0.
        QCOMPARE(group->currentText(), QStringLiteral("(без группы)"));
        QCOMPARE(frmAddCountry->GroupId().toInt(), 0);
        Child<QLineEdit>(frmAddCountry, "Edit3")->setText("Великобритания");
        // Only the name changes, so group 0 is written back as it was.
        Child<QPushButton>(frmAddCountry, "bAddC")->click();
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"),
                 QStringList({"7|0|Россия", "44|0|Великобритания"}));
        // The operator picks the first group by keyboard: that one is written.
        w->bUpdateCountryClick();
        QCOMPARE(group->currentText(), QStringLiteral("(без группы)"));
        group->setFocus();
        // One Down key moves the combo from the no-group entry to the first group, whose id is 1,
        // and that id is written.
        QTest::keyClick(group, Qt::Key_Down);
        QCOMPARE(frmAddCountry->GroupId().toInt(), 1);
        Child<QPushButton>(frmAddCountry, "bAddC")->click();
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"),
                 QStringList({"7|0|Россия", "44|1|Великобритания"}));
        // Reopened, its group is shown.
        w->bUpdateCountryClick();
        QCOMPARE(frmAddCountry->GroupId().toInt(), 1);
        QVERIFY(group->currentText() != QStringLiteral("(без группы)"));

        // No group chosen: told, nothing written.
        w->bUpdateCountryClick();
        // An index of -1 means no entry at all. That differs from the no-group entry, and the
        // dialog refuses it with the missing-fields message.
        Child<QComboBox>(frmAddCountry, "dblcbGroup")->setCurrentIndex(-1);
        Child<QPushButton>(frmAddCountry, "bAddC")->click();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].startsWith(CGroupStore::kMissingFields + "\nВ поле «Группа»"));
        // The dialog stays open after the refusal.
        QVERIFY(frmAddCountry->isVisible());
    }

    // Edits of a period row are written when the cursor leaves the row or the
    // group changes, to the group they were typed for; nothing is dropped.
    void pendingPeriodsSurviveAGroupChange()
    {
        // A second period is added for group 1, so its model has two rows to move between.
        TestDb::Exec(
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (1, 70, 80, 1, '2026-07-01 00:00:00', '2026-12-31 23:59:59')");
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* periodGrid = Child<QTableView>(w, "DBGrid1");
        auto* navigator = Child<CNavigator>(w, "DBNavigator1");
        auto* groupGrid = Child<QTableView>(w, "dsbGroups");
        auto* groups = Child<QSqlQueryModel>(w, "qGroups");
        QSqlTableModel* m = Periods(w);
        auto cell = [m](int row, const char* field) { return m->index(row, m->fieldIndex(QLatin1String(field))); };
        QCOMPARE(m->rowCount(), 2);
        periodGrid->setCurrentIndex(cell(0, "tariff_xr"));
        // The edit is only in the model: the row's header shows the mark, and post becomes
        // enabled.
        QVERIFY(m->setData(cell(0, "tariff_xr"), 55));
        QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QStringLiteral("✎")); // marked as not saved
        QVERIFY(navigator->Button("post")->isEnabled());
        // Moving the grid's cursor to row 1 posts row 0. The stored values become 55 and 70, the
        // cursor ends up on row 1, and post turns off again.
        periodGrid->setCurrentIndex(cell(1, "tariff_xr")); // leaving the row writes it
        QCOMPARE(TestDb::Rows("select tariff_xr from tivar_tarif.group_tariff_data order by id"),
                 QStringList({"55", "70"}));
        QCOMPARE(periodGrid->currentIndex().row(), 1);
        QVERIFY(!navigator->Button("post")->isEnabled());

        // Row 1's Г/Б is edited and then the group changes. The edit is written to group 1 before
        // the model loads group 2's periods.
        QVERIFY(m->setData(cell(1, "tariff_gb"), 88));
        groupGrid->setCurrentIndex(groups->index(1, 0)); // the other group
        QCOMPARE(w->PeriodGroupId(), 2);
        QCOMPARE(TestDb::Rows("select id_tariff, tariff_gb from tivar_tarif.group_tariff_data order by id"),
                 QStringList({"1|60", "1|88"}));

        // A new row of group 2, left typed when going back to group 1, goes to group 2.
        QTest::keyClick(periodGrid, Qt::Key_Insert);
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(periodGrid->currentIndex(), cell(0, "tariff_gb")); // the cursor on the new row
        QVERIFY(m->setData(cell(0, "tariff_gb"), 480));
        QVERIFY(m->setData(cell(0, "period_start"), QDateTime(QDate(2025, 1, 1), QTime(0, 0))));
        QVERIFY(m->setData(cell(0, "period_end"), QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59))));
        // Returning to group 1 writes the typed row with id_tariff 2 and imp_cnt 0, without any
        // message.
        groupGrid->setCurrentIndex(groups->index(0, 0));
        QCOMPARE(w->PeriodGroupId(), 1);
        QCOMPARE(TestDb::Rows("select id_tariff, tariff_gb, imp_cnt from tivar_tarif.group_tariff_data order by id"),
                 QStringList({"1|60|1", "1|88|1", "2|480|0"}));
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));

        // The refresh writes pending edits too.
        QVERIFY(m->setData(cell(0, "tariff_gb"), 61));
        navigator->Button("refresh")->click();
        QCOMPARE(TestDb::Rows("select tariff_gb from tivar_tarif.group_tariff_data where id=1"), QStringList{"61"});
    }

    // A refused row stays typed and selected, with the reason; neither the
    // row cursor nor the group selection moves away from it.
    void refusedPeriodStays()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* periodGrid = Child<QTableView>(w, "DBGrid1");
        auto* groupGrid = Child<QTableView>(w, "dsbGroups");
        auto* groups = Child<QSqlQueryModel>(w, "qGroups");
        QSqlTableModel* m = Periods(w);
        auto cell = [m](int row, const char* field) { return m->index(row, m->fieldIndex(QLatin1String(field))); };
        // The insert appends row 1 after the seeded period.
        Child<CNavigator>(w, "DBNavigator1")->Button("insert")->click();
        QCOMPARE(periodGrid->currentIndex().row(), 1);
        // The new row starts where the last period ends.
        QCOMPARE(m->data(cell(1, "period_start")).toDateTime(), QDateTime(QDate(2026, 7, 1), QTime(0, 0)));
        QVERIFY(m->setData(cell(1, "tariff_xr"), 77));
        // Moving the start back to 1 June makes it overlap the seeded period, which runs to the
        // end of June.
        QVERIFY(m->setData(cell(1, "period_start"), QDateTime(QDate(2026, 6, 1), QTime(0, 0)))); // overlaps
        // The attempt to leave the row posts it and is refused. One message is shown, the cursor
        // stays on row 1, and the typed 77 and the mark remain.
        periodGrid->setCurrentIndex(cell(0, "tariff_xr"));
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].contains(QStringLiteral("пересекается")));
        QCOMPARE(periodGrid->currentIndex().row(), 1);
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->data(cell(1, "tariff_xr")).toInt(), 77);
        QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QStringLiteral("✎"));

        // A group change is refused as well. A second message is shown, the selection goes back to
        // group 1, the periods stay group 1's, and the table still has its one row.
        groupGrid->setCurrentIndex(groups->index(1, 0));
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(w->SelectedGroupId(), 1);
        QCOMPARE(w->PeriodGroupId(), 1);
        QCOMPARE(m->data(cell(1, "tariff_xr")).toInt(), 77);
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"1"});

        // Corrected, it is written on the next move.
        QVERIFY(m->setData(cell(1, "period_start"), QDateTime(QDate(2026, 7, 1), QTime(0, 0))));
        groupGrid->setCurrentIndex(groups->index(1, 0));
        QCOMPARE(w->PeriodGroupId(), 2);
        QCOMPARE(TestDb::Rows("select id_tariff, tariff_xr from tivar_tarif.group_tariff_data order by id"),
                 QStringList({"1|50", "1|77"}));
    }

    // A price change in a period that a closed month used: the window says
    // which subscribers' bills of that month it would change, and asks; "no"
    // writes nothing, "yes" writes it. March 2026, by hand: 141101 called
    // 142105 for 120 s (2 minutes) at 0.50/0.60 a minute: 1.00 and 1.20.
    void priceChangeOfAClosedMonthAsks()
    {
        // Channel 64/141/101 is subscriber 141101. The whole zone 142 of country 64 is bound to
        // group 1, and one 120-second call goes from 141101 to 142105 within the closed month.
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)",
            "insert into tivar_tarif.zone values (64, '142', '', 1)",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
            "out_country, out_zone, out_ind, duration) values "
            "(64,'141','101','2026-03-10 10:00:00','142105',64,'142','105',120)",
        });
        // The temporary directory is removed when the case ends. The frame is reopened with the
        // closedMonths setting pointing at it.
        QTemporaryDir months;
        QVERIFY(WriteClosedMarch(months.path()));
        OpenFrame({{QStringLiteral("Application/closedMonths"), months.path()}});

        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        CPeriodModel* m = Periods(w);
        // Raising Х/Р from 50 to 100 doubles the per-minute price. For the call's 2 minutes the
        // bill goes from 1.00 to 2.00, which is the line the question must contain.
        QVERIFY(m->setData(m->index(0, m->fieldIndex(QStringLiteral("tariff_xr"))), 100));
        m_dialogs->yes = false;
        m_shown.clear();
        // With "no", PostPeriods returns false after exactly one question. The question names the
        // month with one subscriber and that subscriber's before and after.
        QVERIFY(!w->PostPeriods());
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].contains(QStringLiteral("2026-03 (абонентов: 1)")), qPrintable(m_shown[0]));
        QVERIFY2(m_shown[0].contains(QStringLiteral("141101: 2 мин, Х/Р 1.00 → 2 мин, Х/Р 2.00")),
                 qPrintable(m_shown[0]));
        // The trial left nothing behind.
        QCOMPARE(TestDb::Rows("select id_tariff, tariff_xr from tivar_tarif.group_tariff_data"), QStringList({"1|50"}));

        // With "yes", the same pending edit is posted and stored.
        m_dialogs->yes = true;
        QVERIFY(w->PostPeriods());
        QCOMPARE(TestDb::Rows("select id_tariff, tariff_xr from tivar_tarif.group_tariff_data"),
                 QStringList({"1|100"}));

        // A period after the closed month changes nothing of it: no question.
        m_shown.clear();
        // The inserted row starts after the last stored period, past the closed month. Posting it
        // asks nothing and adds a second row.
        Child<CNavigator>(w, "DBNavigator1")->Button("insert")->click();
        QVERIFY(w->PostPeriods());
        QCOMPARE(m_shown, QStringList());
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"2"});
    }

    // A zone binding that a closed month's calls used: adding, changing or
    // deleting it says how that month's bills would change, and asks; "no"
    // writes nothing. A binding no closed month called asks nothing. March
    // 2026 as above: 141101 to 142105, 2 minutes at 0.50/0.60 through the
    // whole zone 142 of group 1; group 2 has no price period.
    void zoneChangeOfAClosedMonthAsks()
    {
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)",
            "insert into tivar_tarif.zone values (64, '142', '', 1)",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
            "out_country, out_zone, out_ind, duration) values "
            "(64,'141','101','2026-03-10 10:00:00','142105',64,'142','105',120)",
        });
        QTemporaryDir months;
        QVERIFY(WriteClosedMarch(months.path()));
        OpenFrame({{QStringLiteral("Application/closedMonths"), months.path()}});
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        TfrmZones* w = frmZones;
        QVERIFY(w);
        auto* zoneRows = Child<QSqlQueryModel>(w, "qZone");
        auto* zoneGrid = Child<QTableView>(w, "dbgZone");
        // fill returns a hook that types country, МИ, НИ and chooses a group. The combo index is
        // the group id minus one, matching the seeded order 1, 2.
        const auto fill = [](const char* country, const char* zone, const char* ind, int group) {
            return [=](TfrmAddZone* d) {
                d->show();
                Child<QLineEdit>(d, "Edit1")->setText(QString::fromLatin1(country));
                Child<QLineEdit>(d, "Edit2")->setText(QString::fromLatin1(zone));
                Child<QLineEdit>(d, "Edit3")->setText(QString::fromLatin1(ind));
                Child<QComboBox>(d, "dblcbTariff")->setCurrentIndex(group - 1);
                Child<QPushButton>(d, "BitBtn1")->click();
                return d->result();
            };
        };
        const QString zones =
            QStringLiteral("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone, ind");
        // Group 2 has no period, so a call moved to it is priced 0.00. This is the expected line
        // for every change below.
        const QString unpriced = QStringLiteral("141101: 2 мин, Х/Р 1.00 → 2 мин, Х/Р 0.00");

        // A destination nobody called in March: no question.
        m_dialogs->yes = false;
        m_shown.clear();
        // Nobody called zone 777 in the closed month. The add asks nothing even with "no" set, and
        // it is written.
        w->ExecDialog = fill("64", "777", "", 1);
        w->bAddZoneClick();
        QCOMPARE(m_shown, QStringList());
        QCOMPARE(TestDb::Rows(zones), QStringList({"64|142||1", "64|777||1"}));

        // The exact number bound to group 2 would leave the call unpriced: "no" keeps the dialog open, unwritten.
        w->ExecDialog = fill("64", "142", "105", 2);
        w->bAddZoneClick();
        QCOMPARE(m_shown.size(), 1);
        // The question opens with the operation and the row's country, МИ and НИ. With "no", both
        // rows stay as they were.
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Добавление зоны (страна 64, МИ 142, НИ 105)")),
                 qPrintable(m_shown[0]));
        QVERIFY2(m_shown[0].contains(QStringLiteral("2026-03 (абонентов: 1)")), qPrintable(m_shown[0]));
        QVERIFY2(m_shown[0].contains(unpriced), qPrintable(m_shown[0]));
        QCOMPARE(TestDb::Rows(zones), QStringList({"64|142||1", "64|777||1"}));

        // The whole zone moved to group 2: asked; "yes" writes it.
        zoneGrid->setCurrentIndex(zoneRows->index(0, 0));
        m_shown.clear();
        m_dialogs->yes = true;
        w->ExecDialog = fill("64", "142", "", 2);
        w->bUpdateZoneClick();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Изменение зоны (страна 64, МИ 142, НИ пусто (вся зона))")),
                 qPrintable(m_shown[0]));
        QVERIFY2(m_shown[0].contains(unpriced), qPrintable(m_shown[0]));
        QCOMPARE(TestDb::Rows(zones), QStringList({"64|142||2", "64|777||1"}));

        // Deleted: the closed March differs still (as it would after a re-close), so asked; "no" keeps it.
        m_shown.clear();
        m_dialogs->yes = false;
        zoneGrid->setCurrentIndex(zoneRows->index(0, 0));
        w->bDelZoneClick();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Удаление зоны (страна 64, МИ 142")), qPrintable(m_shown[0]));
        QVERIFY2(m_shown[0].contains(unpriced), qPrintable(m_shown[0]));
        QCOMPARE(TestDb::Rows(zones), QStringList({"64|142||2", "64|777||1"}));
        // The trials left nothing behind.
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList{"2"});
    }

    // The centres' letters count a group's impulses: changing them, or
    // deleting the group, says how a closed month's letters would change, and
    // asks; a change of the name alone asks nothing. March 2026: 141101 of
    // centre 1 called 142105 for 120 s: 2 minutes, 2 impulses at group 1's one.
    void groupImpulsesOfAClosedMonthAsk()
    {
        // Centre 1 «Север» covers index 141101. The zone row binds the exact number 142/105 to
        // group 1, since the letters count exact rows only.
        TestDb::ExecAll({
            "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','101',1,1)",
            "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141101')",
            "insert into tivar_tarif.zone values (64, '142', '105', 1)", // the letters take exact rows only
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
            "out_country, out_zone, out_ind, duration) values "
            "(64,'141','101','2026-03-10 10:00:00','142105',64,'142','105',120)",
        });
        QTemporaryDir months;
        QVERIFY(WriteClosedMarch(months.path()));
        // The closed month gets a letter for centre 1 with CRLF lines: subscriber 141101 with 2
        // minutes and 2 impulses, and the total line.
        QVERIFY(QDir(months.path()).mkpath(QStringLiteral("2026-03/letters")));
        QFile letter(months.filePath(QStringLiteral("2026-03/letters/centre-1.txt")));
        QVERIFY(letter.open(QIODevice::WriteOnly));
        letter.write(QStringLiteral("Север\r\nмарт\r\n1        141101            2           2\r\n"
                                    "ИТОГО                  2           2\r\n")
                         .toUtf8());
        letter.close();
        OpenFrame({{QStringLiteral("Application/closedMonths"), months.path()}});
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* groups = Child<QSqlQueryModel>(w, "qGroups");
        auto* groupGrid = Child<QTableView>(w, "dsbGroups");

        // Three impulses a minute: asked with the letter's totals; "no" writes nothing.
        groupGrid->setCurrentIndex(groups->index(0, 0));
        // Group 1 is changed to 3 impulses. The 2 minutes would then count 2 × 3 = 6 impulses
        // against the letter's 2, and that is the line asked about.
        w->bUpdateGroupClick();
        Child<QLineEdit>(frmAddGroup, "eImpulse")->setText("3");
        m_dialogs->yes = false;
        m_shown.clear();
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Изменение тарифа «Местная» (кол-во имп. 3)")),
                 qPrintable(m_shown[0]));
        QVERIFY2(m_shown[0].contains(QStringLiteral("2026-03:\n  письмо ЦУЭС 1: 2 мин, 2 имп. → 2 мин, 6 имп.")),
                 qPrintable(QString(m_shown[0]).replace('\n', '|')));
        // With "no", the dialog stays open and the stored impulse count is still 1.
        QVERIFY(frmAddGroup->isVisible());
        QCOMPARE(TestDb::Rows("select name, imp_cnt from tivar_tarif.group_tariff where id=1"),
                 QStringList{"Местная|1"});

        // The name alone: no question.
        Child<QLineEdit>(frmAddGroup, "eImpulse")->setText("1");
        Child<QLineEdit>(frmAddGroup, "Edit3")->setText("Город");
        m_shown.clear();
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QCOMPARE(m_shown, QStringList());
        QCOMPARE(TestDb::Rows("select name, imp_cnt from tivar_tarif.group_tariff where id=1"), QStringList{"Город|1"});

        // Deleted: the letter would count no impulses; asked after the usual question.
        m_dialogs->yes = true;
        groupGrid->setCurrentIndex(groups->index(0, 0));
        // Two questions follow, first the usual delete question, then the letter one with 0
        // impulses. With "yes" to both, group 1 is gone.
        w->bDelGroupClick();
        QCOMPARE(m_shown.size(), 2);
        QVERIFY2(m_shown[1].contains(QStringLiteral("письмо ЦУЭС 1: 2 мин, 2 имп. → 2 мин, 0 имп.")),
                 qPrintable(m_shown[1]));
        QCOMPARE(TestDb::Rows("select id from tivar_tarif.group_tariff order by id"), QStringList{"2"});
    }

    // A date typed into the period grid's date-time cell replaces the date
    // and keeps the time; a day the month lacks is refused with a message.
    void periodCellTakesTypedDates()
    {
        // The main window must be shown and exposed so the cell editor can take focus and real key
        // events.
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* periodGrid = Child<QTableView>(w, "DBGrid1");
        QSqlTableModel* m = Periods(w);
        const QModelIndex cell = m->index(0, m->fieldIndex("period_start"));
        // The stored start's time of day is kept, so the expected value can be built from the new
        // date and the old time.
        const QTime time = m->data(cell).toDateTime().time();
        periodGrid->setFocus();
        periodGrid->setCurrentIndex(cell);
        periodGrid->edit(cell);
        auto* editor = periodGrid->findChild<CDateTimeEdit*>();
        QVERIFY(editor);
        editor->setFocus(Qt::TabFocusReason);
        // The digits type the day 31 of the eleventh month, a day that month does not have. One
        // message refuses it.
        QTest::keyClicks(editor, QStringLiteral("31112026"));
        QCOMPARE(m_shown.size(), 1);
        // The second date falls inside the seeded period. After Return, QTRY waits until the
        // editor's value has reached the model.
        QTest::keyClicks(editor, QStringLiteral("15012026")); // inside the period
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m->data(cell).toDateTime(), QDateTime(QDate(2026, 1, 15), time)); // committed after the key
        // The committed date is left unposted. With "yes", the close in cleanup lets it go instead
        // of stopping on the question.
        m_dialogs->yes = true; // the unsaved edit is let go at the end
    }

    // "Выход" asks every window before it closes any: No on the unsaved
    // periods keeps every window open, the other windows too.
    void exitAsksEveryWindowBeforeClosingAny()
    {
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        m_main->OpenCommand(QStringLiteral("ShowCountry"));
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        QSqlTableModel* m = Periods(frmGroups);
        QVERIFY(m->setData(m->index(0, m->fieldIndex("tariff_xr")), 99));
        // Three windows are open: zones, countries and groups.
        const int windows = int(m_main->Mdi()->subWindowList().size());
        QCOMPARE(windows, 3);
        m_dialogs->yes = false;
        // Exit is refused after a single question, from the groups window with its unsaved edit.
        QVERIFY(!m_main->close());
        QCOMPARE(m_shown.size(), 1);
        // Deferred deletes are run first, so a window that had closed would already be gone when
        // the windows are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(int(m_main->Mdi()->subWindowList().size()), windows);
        QVERIFY(frmZones && frmCountry && frmGroups);
        QCOMPARE(m->data(m->index(0, m->fieldIndex("tariff_xr"))).toInt(), 99);

        m_dialogs->yes = true;
        // With "yes", the frame closes and the total number of questions is 2. The windows' own
        // closes ask nothing more, and after the deferred deletes every window pointer is null.
        QVERIFY(m_main->close());
        QCOMPARE(m_shown.size(), 2); // asked once more, not again by the window's own close
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!frmZones && !frmCountry && !frmGroups);
    }

    // Closing over unsaved edits asks; No keeps the window and the edits.
    void closingWithUnsavedPeriodsAsks()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        QSqlTableModel* m = Periods(w);
        QVERIFY(m->setData(m->index(0, m->fieldIndex("tariff_xr")), 99));
        m_dialogs->yes = false;
        // With "no", close returns false after one question about unsaved data. The window and the
        // pending 99 remain.
        QVERIFY(!w->close());
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].contains(QStringLiteral("не сохранены")));
        QCOMPARE(frmGroups, w);
        QCOMPARE(m->data(m->index(0, m->fieldIndex("tariff_xr"))).toInt(), 99);
        m_dialogs->yes = true;
        // With "yes", the window closes and the edit is dropped: the stored Х/Р is still 50.
        QVERIFY(w->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(frmGroups == nullptr);
        QCOMPARE(TestDb::Rows("select tariff_xr from tivar_tarif.group_tariff_data"), QStringList{"50"});

        // Without edits it closes without a question, also with a cell editor
        // open and nothing changed in it.
        m_shown.clear();
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        auto* periodGrid = Child<QTableView>(frmGroups, "DBGrid1");
        periodGrid->setCurrentIndex(Periods(frmGroups)->index(0, Periods(frmGroups)->fieldIndex("tariff_xr")));
        // A cell editor is opened on a clean row, but nothing in it is changed.
        periodGrid->edit(periodGrid->currentIndex());
        QVERIFY(periodGrid->indexWidget(periodGrid->currentIndex()));
        // Only a real change counts as unsaved, so the close goes through and no question is
        // shown.
        QVERIFY(frmGroups->close());
        QVERIFY(m_shown.isEmpty());
    }

    // The grid keys, the delete question, and column widths that hold.
    void periodGridKeysAndColumns()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* periodGrid = Child<QTableView>(w, "DBGrid1");
        auto* groupGrid = Child<QTableView>(w, "dsbGroups");
        auto* groups = Child<QSqlQueryModel>(w, "qGroups");
        QSqlTableModel* m = Periods(w);
        QHeaderView* header = periodGrid->horizontalHeader();
        const int start = m->fieldIndex("period_start");
        const QString date = QStringLiteral("30.06.2026 23:59:59");
        // The start column is wider than a full date and time at the grid's font.
        QVERIFY(header->sectionSize(start) > periodGrid->fontMetrics().horizontalAdvance(date));
        // A width set by the operator must hold while the model reloads. Switching to the empty
        // group and back leaves 250 each time, and the id column stays hidden.
        header->resizeSection(start, 250);
        groupGrid->setCurrentIndex(groups->index(1, 0)); // an empty group
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(header->sectionSize(start), 250);
        QVERIFY(!periodGrid->isColumnHidden(start));
        QVERIFY(periodGrid->isColumnHidden(m->fieldIndex("id")));
        groupGrid->setCurrentIndex(groups->index(0, 0));
        QCOMPARE(header->sectionSize(start), 250);

        // Delete asks, then deletes the stored row; No keeps it.
        periodGrid->setCurrentIndex(m->index(0, m->fieldIndex("tariff_gb")));
        m_dialogs->yes = false;
        // Delete asks the question shown. With "no", the stored row remains; with "yes", it is
        // deleted from the table and the model.
        QTest::keyClick(periodGrid, Qt::Key_Delete);
        QCOMPARE(m_shown, QStringList{QStringLiteral("Удалить запись?")});
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"1"});
        m_dialogs->yes = true;
        QTest::keyClick(periodGrid, Qt::Key_Delete);
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"0"});
        QCOMPARE(m->rowCount(), 0);

        // A new row not yet written goes at once; Esc cancels an edit.
        QTest::keyClick(periodGrid, Qt::Key_Insert);
        QCOMPARE(m->rowCount(), 1);
        QWidget* editor = periodGrid->indexWidget(periodGrid->currentIndex()); // "+" opens the first cell
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!periodGrid->indexWidget(periodGrid->currentIndex()));
        // The unwritten row is removed without a question: the message count stays at the two
        // earlier questions.
        QTest::keyClick(periodGrid, Qt::Key_Delete);
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(m_shown.size(), 2);
    }

    // The keyboard alone: Tab leaves the grids, so the buttons and the period
    // grid below the groups can be reached; the dialogs open on their first
    // field and go through their fields in the order on screen.
    void keyboardAlone()
    {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* periodGrid = Child<QTableView>(w, "DBGrid1");
        Child<QTableView>(w, "dsbGroups")->setFocus();
        QSet<QWidget*> reached;
        // Tab is pressed up to 40 times from the groups grid, recording every widget that takes
        // the focus. The loop stops early if the focus leaves the application.
        for (int i = 0; i < 40 && QApplication::focusWidget(); ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Each button and the period grid must be among the widgets reached, which shows that Tab
        // leaves the grids.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 Child<QPushButton>(w, "bAddGroup"), Child<QPushButton>(w, "bUpdateGroup"),
                 Child<QPushButton>(w, "bDelGroup"), periodGrid, Child<CNavigator>(w, "DBNavigator1")->Button("insert"),
                 Child<CNavigator>(w, "DBNavigator1")->Button("refresh")})
            QVERIFY2(reached.contains(control), qPrintable(control->objectName()));
        // The symbols of the navigator read as what they do, and on which grid.
        QAccessibleInterface* post =
            QAccessible::queryAccessibleInterface(Child<CNavigator>(w, "DBNavigator1")->Button("post"));
        QVERIFY(post);
        QCOMPARE(post->text(QAccessible::Name), QStringLiteral("Сохранить изменения (Периоды тарифа)"));
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(periodGrid);
        QVERIFY(grid);
        QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("Периоды тарифа"));

        // Values typed in the order on screen land in their fields.
        auto* addGroup = Child<QPushButton>(w, "bAddGroup");
        addGroup->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(addGroup->hasFocus());
        // Space on the focused button opens the add dialog with the focus on Edit1.
        QTest::keyClick(addGroup, Qt::Key_Space);
        QCOMPARE(frmAddGroup->focusWidget(), Child<QLineEdit>(frmAddGroup, "Edit1"));
        // The test activates the dialog itself, because window activation is the window manager's
        // part. Only then does the application focus widget become Edit1.
        frmAddGroup->activateWindow(); // the window manager's part
        QTRY_VERIFY(frmAddGroup->isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), Child<QLineEdit>(frmAddGroup, "Edit1"));
        // The order expected on screen is Х/Р, Г/Б, impulses, then name. Each Tab must move to the
        // next box, then to the confirm button and then to cancel.
        const QList<std::pair<QString, QLineEdit*>> typed{{"9", Child<QLineEdit>(frmAddGroup, "Edit1")},
                                                          {"10", Child<QLineEdit>(frmAddGroup, "Edit2")},
                                                          {"12", Child<QLineEdit>(frmAddGroup, "eImpulse")},
                                                          {"Europe", Child<QLineEdit>(frmAddGroup, "Edit3")}};
        for (const auto& [text, box] : typed) {
            QCOMPARE(QApplication::focusWidget(), box);
            QTest::keyClicks(box, text);
            QTest::keyClick(box, Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(frmAddGroup, "bAddG"));
        QTest::keyClick(Child<QPushButton>(frmAddGroup, "bAddG"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(frmAddGroup, "bCancelG"));
        for (const auto& [text, box] : typed)
            QCOMPARE(box->text(), text);
        QAccessibleInterface* impulses =
            QAccessible::queryAccessibleInterface(Child<QLineEdit>(frmAddGroup, "eImpulse"));
        QCOMPARE(impulses->text(QAccessible::Name), QStringLiteral("Кол-во имп."));
        // Closed from the keyboard: the focus is back on the button that opened it.
        QTest::keyClick(Child<QPushButton>(frmAddGroup, "bCancelG"), Qt::Key_Space);
        QVERIFY(!frmAddGroup->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(addGroup));

        m_main->OpenCommand(QStringLiteral("ShowCountry"));
        frmCountry->bAddCountryClick();
        QCOMPARE(frmAddCountry->focusWidget(), Child<QLineEdit>(frmAddCountry, "Edit1"));
        frmAddCountry->activateWindow();
        QTRY_VERIFY(frmAddCountry->isActiveWindow());
        QList<QWidget*> order{QApplication::focusWidget()};
        // Four Tabs from Edit1 visit the country dialog's five controls in screen order.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        QCOMPARE(order, (QList<QWidget*>{
                            Child<QLineEdit>(frmAddCountry, "Edit1"), Child<QComboBox>(frmAddCountry, "dblcbGroup"),
                            Child<QLineEdit>(frmAddCountry, "Edit3"), Child<QPushButton>(frmAddCountry, "bAddC"),
                            Child<QPushButton>(frmAddCountry, "bCancelC")}));
        Child<QPushButton>(frmAddCountry, "bCancelC")->click();
    }

    // Four of the month's windows tile on a 1280 x 800 screen at the design
    // font size without anything to scroll to, and the frame keeps its size.
    void fourWindowsTile()
    {
        // The frame is fixed at 1280 x 800 and shown, so tiling works on a known area.
        m_main->setGeometry(0, 0, 1280, 800);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        for (const char* command : {"ShowAbon", "ShowStat", "N2", "ShowGroups"})
            m_main->Action(QLatin1String(command))->trigger();
        QCOMPARE(m_main->Mdi()->subWindowList().size(), 4);
        QApplication::processEvents();
        const QSize frame = m_main->size();
        // aboutToShow is emitted as opening the Windows menu would do it, before the tile action
        // is triggered.
        emit m_main->WindowsMenu()->aboutToShow();
        m_main->Action(QStringLiteral("WindowTile"))->trigger();
        QApplication::processEvents();
        // Tiling must not grow the frame.
        QCOMPARE(m_main->size(), frame);
        const QRect area = m_main->Mdi()->viewport()->rect();
        // Every sub-window must fit inside the MDI viewport. On failure the message gives its
        // size, its minimum size hint and the area.
        for (QMdiSubWindow* sub : m_main->Mdi()->subWindowList())
            QVERIFY2(area.contains(sub->geometry()), qPrintable(QStringLiteral("%1: %2x%3 needs %4x%5 in %6x%7")
                                                                    .arg(sub->widget()->objectName())
                                                                    .arg(sub->width())
                                                                    .arg(sub->height())
                                                                    .arg(sub->minimumSizeHint().width())
                                                                    .arg(sub->minimumSizeHint().height())
                                                                    .arg(area.width())
                                                                    .arg(area.height())));
    }

    // A key typed on the read-only "Кол-во имп." cell of a new period neither
    // moves the cursor to another row nor writes the new row.
    void readOnlyCellTakesNoKey()
    {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* w = frmGroups;
        auto* periodGrid = Child<QTableView>(w, "DBGrid1");
        QSqlTableModel* m = Periods(w);
        QCOMPARE(m->rowCount(), 1);
        // Insert adds row 1. If an editor opened on it, Escape closes it so the keys go to the
        // grid.
        QTest::keyClick(periodGrid, Qt::Key_Insert);
        QCOMPARE(m->rowCount(), 2);
        if (QWidget* editor = periodGrid->indexWidget(periodGrid->currentIndex()))
            QTest::keyClick(editor, Qt::Key_Escape);
        const QModelIndex impulses = m->index(1, m->fieldIndex("imp_cnt"));
        periodGrid->setCurrentIndex(impulses);
        // Two digits and a letter are typed on the read-only impulse cell. The cursor must stay
        // there and nothing may be posted.
        for (const char key : {'1', '5', 'a'})
            QTest::keyClick(periodGrid, key);
        QCOMPARE(periodGrid->currentIndex(), impulses);
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList{"1"});
        QCOMPARE(m->rowCount(), 2);
        // The new row is still pending. Cancel drops it, so cleanup finds no unsaved edit.
        QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QStringLiteral("✎")); // still not saved
        Child<CNavigator>(w, "DBNavigator1")->Button("cancel")->click();
    }

    // A dialog stays bound to the row it was loaded from; a row gone meanwhile
    // (deleted by another operator) is reported and nothing is written.
    void dialogsKeepTheirRow()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* g = frmGroups;
        Child<QTableView>(g, "dsbGroups")->setCurrentIndex(Child<QSqlQueryModel>(g, "qGroups")->index(1, 0));
        // The dialog is bound to group id 2 when it opens.
        g->bUpdateGroupClick();
        QCOMPARE(frmAddGroup->RowId(), 2);
        // The row is deleted behind the window, and the selection moves to group 1 before the
        // confirm.
        TestDb::Exec("delete from tivar_tarif.group_tariff where id=2");
        Child<QTableView>(g, "dsbGroups")->setCurrentIndex(Child<QSqlQueryModel>(g, "qGroups")->index(0, 0));
        Child<QLineEdit>(frmAddGroup, "Edit3")->setText("Тест2");
        // The confirm writes nothing. One message says the row is already gone, the dialog keeps
        // what was typed, and the list reloads with one group.
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].contains(QStringLiteral("уже удален")), qPrintable(m_shown[0]));
        QCOMPARE(TestDb::Rows("select id, name from tivar_tarif.group_tariff order by id"), QStringList{"1|Местная"});
        QVERIFY(frmAddGroup->isVisible());
        QCOMPARE(Child<QLineEdit>(frmAddGroup, "Edit3")->text(), QStringLiteral("Тест2"));
        QCOMPARE(Child<QSqlQueryModel>(g, "qGroups")->rowCount(), 1); // the list shows the row gone
        const QString log = QString::fromLatin1(TestDb::ReadFile(m_dir.filePath("Log.txt")));
        // The typed name appears nowhere in the log.
        QVERIFY(!log.contains(TestDb::Cp1251(QStringLiteral("Тест2"))));

        // With 7 and 44 in the call records, the country window fills its list with those two on
        // opening.
        TestDb::ExecAll(
            {"insert into tivar.country (country, comment, type) values (7, 'Россия', 1), (44, 'Англия', 2)"});
        m_shown.clear();
        m_main->OpenCommand(QStringLiteral("ShowCountry"));
        TfrmCountry* c = frmCountry;
        Child<QTableView>(c, "dbgCountry")->setCurrentIndex(Child<QSqlQueryModel>(c, "qCountry")->index(0, 0));
        // The dialog is loaded from country 7 and the selection moves to 44, but the new name
        // still goes to 7.
        c->bUpdateCountryClick();
        Child<QTableView>(c, "dbgCountry")->setCurrentIndex(Child<QSqlQueryModel>(c, "qCountry")->index(1, 0));
        Child<QLineEdit>(frmAddCountry, "Edit3")->setText("Русь");
        Child<QPushButton>(frmAddCountry, "bAddC")->click();
        QCOMPARE(TestDb::Rows("select country, name from tivar_tarif.country order by country"),
                 QStringList({"7|Русь", "44|Англия"}));
        // The selection is now on 44, so the dialog loads 44. That row is then deleted behind it,
        // and the confirm reports it gone and writes nothing.
        c->bUpdateCountryClick(); // now 44
        TestDb::Exec("delete from tivar_tarif.country where country=44");
        Child<QLineEdit>(frmAddCountry, "Edit3")->setText("Альбион");
        Child<QPushButton>(frmAddCountry, "bAddC")->click();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].contains(QStringLiteral("уже удалена")));
        QCOMPARE(TestDb::Rows("select country, name from tivar_tarif.country order by country"), QStringList{"7|Русь"});
        QVERIFY(frmAddCountry->isVisible());

        // The zone dialog is modal, but another operator may still delete the row.
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495','',1)");
        m_shown.clear();
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        bool open = false;
        // Every zone is deleted while the modal dialog is open. The confirm must leave the dialog
        // open with 101 typed and report that another operator removed the row.
        frmZones->ExecDialog = [&](TfrmAddZone* d) {
            d->show();
            TestDb::Exec("delete from tivar_tarif.zone");
            Child<QLineEdit>(d, "Edit3")->setText("101");
            Child<QPushButton>(d, "BitBtn1")->click();
            open = d->isVisible() && Child<QLineEdit>(d, "Edit3")->text() == QStringLiteral("101");
            return d->result();
        };
        Child<QTableView>(frmZones, "dbgZone")->setCurrentIndex(Child<QSqlQueryModel>(frmZones, "qZone")->index(0, 0));
        frmZones->bUpdateZoneClick();
        QVERIFY(open);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown[0].contains(QStringLiteral("другой оператор")));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList{"0"});
    }

    // Bad input is named before anything reaches the server; the dialog
    // stays open with what was typed.
    void badInputKeepsTheDialog_data()
    {
        // Each row gives the dialog, the box to spoil, the text typed into it, and the field name
        // the message must quote in «».
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("group letters in Х/Р") << "group"
                                              << "Edit1"
                                              << "abc"
                                              << "Тариф Х/Б";
        QTest::newRow("group letters in impulses") << "group"
                                                   << "eImpulse"
                                                   << "1a"
                                                   << "Кол-во имп.";
        // A single space counts as an empty value.
        QTest::newRow("group blank Г/Б") << "group"
                                         << "Edit2"
                                         << " "
                                         << "Тариф Г/Б";
        QTest::newRow("group empty name") << "group"
                                          << "Edit3"
                                          << ""
                                          << "Наименование";
        QTest::newRow("country letters in code") << "country"
                                                 << "Edit1"
                                                 << "7a"
                                                 << "Страна";
        QTest::newRow("country empty name") << "country"
                                            << "Edit3"
                                            << ""
                                            << "Имя";
        QTest::newRow("zone country not a number") << "zone"
                                                   << "Edit1"
                                                   << "Россия"
                                                   << "Страна";
        QTest::newRow("zone letters in МИ") << "zone"
                                            << "Edit2"
                                            << "49a"
                                            << "МИ";
        QTest::newRow("zone letters in НИ") << "zone"
                                            << "Edit3"
                                            << "x"
                                            << "НИ";
        QTest::newRow("zone empty МИ") << "zone"
                                       << "Edit2"
                                       << ""
                                       << "МИ";
    }
    void badInputKeepsTheDialog()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, field);
        // Every table with its rows, to see that nothing at all was written.
        auto tables = [] {
            return TestDb::Rows(
                       "select group_concat(concat_ws(',', id, date, tariff_xr, tariff_gb, imp_cnt, name)) from "
                       "tivar_tarif.group_tariff") +
                   TestDb::Rows(
                       "select group_concat(concat_ws(',', id, country, groups, name)) from tivar_tarif.country") +
                   TestDb::Rows("select count(*) from tivar_tarif.zone");
        };
        QStringList before;
        bool open = false;
        QString kept;
        // The lambda snapshots the tables, spoils the box, presses confirm, then records whether
        // the dialog stayed open without accepting and what the box still holds.
        auto check = [&](QDialog* d, QPushButton* confirm) {
            before = tables();
            auto* edit = d->findChild<QLineEdit*>(box);
            QVERIFY(edit);
            edit->setText(text);
            confirm->click();
            open = d->isVisible() && d->result() != QDialog::Accepted;
            kept = edit->text();
        };
        if (dialog == "group") {
            m_main->OpenCommand(QStringLiteral("ShowGroups"));
            frmGroups->bUpdateGroupClick();
            check(frmAddGroup, Child<QPushButton>(frmAddGroup, "bAddG"));
        } else if (dialog == "country") {
            // Country 7 is added to the call records so the country list has a row to change.
            TestDb::Exec("insert into tivar.country (country, comment, type) values (7, 'Россия', 1)");
            m_main->OpenCommand(QStringLiteral("ShowCountry"));
            frmCountry->bUpdateCountryClick();
            check(frmAddCountry, Child<QPushButton>(frmAddCountry, "bAddC"));
        } else {
            m_main->OpenCommand(QStringLiteral("ShowZone"));
            // The hook fills a valid МИ and group first, so only the box under test is bad. In the
            // «empty МИ» row, check then overwrites the 495 with the empty text. The hook always
            // returns Rejected.
            frmZones->ExecDialog = [&](TfrmAddZone* d) {
                d->show();
                Child<QLineEdit>(d, "Edit2")->setText("495");
                Child<QComboBox>(d, "dblcbTariff")->setCurrentIndex(0);
                check(d, Child<QPushButton>(d, "BitBtn1"));
                return int(QDialog::Rejected);
            };
            frmZones->bAddZoneClick();
        }
        QVERIFY(open);
        QCOMPARE(kept, text);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].contains(QStringLiteral("«%1»").arg(field)), qPrintable(m_shown[0]));
        // The tables are identical to the snapshot taken just before the confirm.
        QCOMPARE(tables(), before);
    }

    // Typing: number fields take digits only, texts stop at their column's length.
    void boxesTakeWhatTheColumnHolds()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        frmGroups->bAddGroupClick();
        // The impulses box drops every non-digit: "1x2-3" becomes "123".
        QTest::keyClicks(Child<QLineEdit>(frmAddGroup, "eImpulse"), "1x2-3");
        QCOMPARE(Child<QLineEdit>(frmAddGroup, "eImpulse")->text(), QStringLiteral("123"));
        // A number box allows one decimal comma but no letters: "4,8a" becomes "4,8".
        QTest::keyClicks(Child<QLineEdit>(frmAddGroup, "Edit1"), "4,8a");
        QCOMPARE(Child<QLineEdit>(frmAddGroup, "Edit1")->text(), QStringLiteral("4,8"));
        // The name box stops at ten characters: "Sputnik-1234" becomes "Sputnik-12".
        QTest::keyClicks(Child<QLineEdit>(frmAddGroup, "Edit3"), "Sputnik-1234");
        QCOMPARE(Child<QLineEdit>(frmAddGroup, "Edit3")->text(), QStringLiteral("Sputnik-12"));
        Child<QLineEdit>(frmAddGroup, "Edit2")->setText("1");
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QCOMPARE(TestDb::Rows("select tariff_xr, imp_cnt, name from tivar_tarif.group_tariff where id=3"),
                 QStringList{"4.8|123|Sputnik-12"}); // the decimal comma stored as a point
    }

    // A refusal that still comes from the server (a duplicate) is shown in
    // Russian with the server's text; the zone dialog keeps what was typed.
    void serverRefusalKeepsTheZoneDialog()
    {
        // The index makes (country, zone) unique, while the destructor below removes it when the
        // case ends.
        TestDb::Exec("create unique index ux_test_zone on tivar_tarif.zone (country, zone)");
        struct DropIndex {
            ~DropIndex() { TestDb::Exec("drop index ux_test_zone on tivar_tarif.zone"); }
        } drop;
        // The existing row has an empty НИ. The dialog's 495/101 differs from it in НИ, so it is
        // the server's index that refuses the insert.
        TestDb::Exec("insert into tivar_tarif.zone values (64,'495','',1)");
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        bool open = false;
        frmZones->ExecDialog = [&](TfrmAddZone* d) {
            d->show();
            Child<QLineEdit>(d, "Edit2")->setText("495");
            Child<QLineEdit>(d, "Edit3")->setText("101");
            Child<QComboBox>(d, "dblcbTariff")->setCurrentIndex(1);
            Child<QPushButton>(d, "BitBtn1")->click();
            open = d->isVisible() && d->result() != QDialog::Accepted &&
                   Child<QLineEdit>(d, "Edit3")->text() == QStringLiteral("101");
            return d->result();
        };
        frmZones->bAddZoneClick();
        QVERIFY(open);
        QCOMPARE(m_shown.size(), 1);
        // The message starts with the window's sentence and the server label, and it contains the
        // server's duplicate text. The table still holds the one row.
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Зона не записана.\nОтвет сервера: ")) &&
                     m_shown[0].contains(QStringLiteral("Duplicate")),
                 qPrintable(m_shown[0]));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList{"1"});
    }

    // A zone, or a country code, that a row has already is refused in its
    // dialog, naming that row; the dialog keeps what was typed and nothing
    // is written.
    void duplicatesRefusedInDialogs()
    {
        // Zone 64/495/101 belongs to group 2, «СНГ». Countries 7 and 44 are both in the call
        // records and in the tariff list, with groups 2 and 1.
        TestDb::ExecAll(
            {"insert into tivar_tarif.zone values (64,'495','101',2), (64,'812','',1)",
             "insert into tivar.country (country, comment, type) values (7, 'Россия', 1), (44, 'Англия', 2)",
             "insert into tivar_tarif.country (country, groups, name) values (7, 2, 'Россия'), (44, 1, 'Англия')"});
        m_main->OpenCommand(QStringLiteral("ShowZone"));
        TfrmZones* zones = frmZones;
        bool open = false;
        // The hook adds the same country, МИ and НИ as the stored row. The dialog refuses it,
        // names the stored row's tariff, and stays open with what was typed.
        zones->ExecDialog = [&](TfrmAddZone* d) {
            d->show();
            Child<QLineEdit>(d, "Edit2")->setText("495");
            Child<QLineEdit>(d, "Edit3")->setText("101");
            Child<QComboBox>(d, "dblcbTariff")->setCurrentIndex(0);
            Child<QPushButton>(d, "BitBtn1")->click();
            open = d->isVisible() && d->result() != QDialog::Accepted &&
                   Child<QLineEdit>(d, "Edit3")->text() == QStringLiteral("101");
            return d->result();
        };
        zones->bAddZoneClick();
        QVERIFY(open);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Такая зона уже есть: страна 64, МИ 495, НИ 101, тариф «СНГ».")),
                 qPrintable(m_shown[0]));

        // Changing the zone 812 into 495/101 is refused alike.
        Child<QTableView>(zones, "dbgZone")->setCurrentIndex(Child<QSqlQueryModel>(zones, "qZone")->index(1, 0));
        zones->ExecDialog = [&](TfrmAddZone* d) {
            d->show();
            // If the dialog was not loaded from zone 812, the hook rejects and the checks below
            // fail.
            if (Child<QLineEdit>(d, "Edit2")->text() != QStringLiteral("812"))
                return int(QDialog::Rejected);
            Child<QLineEdit>(d, "Edit2")->setText("495");
            Child<QLineEdit>(d, "Edit3")->setText("101");
            Child<QPushButton>(d, "BitBtn1")->click();
            open = d->isVisible() && d->result() != QDialog::Accepted;
            return d->result();
        };
        zones->bUpdateZoneClick();
        QVERIFY(open);
        // The change is refused the same way, as the second message, and both rows keep their
        // values.
        QCOMPARE(m_shown.size(), 2);
        QVERIFY(m_shown[1].startsWith(QStringLiteral("Такая зона уже есть: страна 64, МИ 495, НИ 101")));
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone"),
                 QStringList({"64|495|101|2", "64|812||1"}));

        m_main->OpenCommand(QStringLiteral("ShowCountry"));
        TfrmCountry* w = frmCountry;
        QVERIFY(w);
        Child<QTableView>(w, "dbgCountry")->setCurrentIndex(Child<QSqlQueryModel>(w, "qCountry")->index(1, 0)); // 44
        w->bUpdateCountryClick();
        // Country 44's code is changed to 7, which row «Россия» with group 2 already has. The
        // message names that row, and the dialog stays open with 7.
        Child<QLineEdit>(frmAddCountry, "Edit1")->setText("7");
        Child<QPushButton>(frmAddCountry, "bAddC")->click();
        QCOMPARE(m_shown.size(), 3);
        QVERIFY2(m_shown[2].startsWith(QStringLiteral("Страна с кодом 7 уже есть в списке: «Россия» (группа 2).")),
                 qPrintable(m_shown[2]));
        QVERIFY(frmAddCountry->isVisible());
        QCOMPARE(Child<QLineEdit>(frmAddCountry, "Edit1")->text(), QStringLiteral("7"));
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by id"),
                 QStringList({"7|2|Россия", "44|1|Англия"}));
    }

    // "Страны" without the call-record database: the reason, naming that
    // database, shown below the window's sentence (the menu command is a
    // boundary: nothing leaves it); no window is left half made, and the
    // next try behaves alike.
    void countriesWithoutCallRecords()
    {
        // The frame is reopened with the country database name set to one that does not exist. The
        // tariff database opens and the country database does not.
        OpenFrame({{QStringLiteral("DataBase/db_country_name"), QStringLiteral("tivar_gone")}});
        QVERIFY(m_main->DBTariff().isOpen() && !m_main->DBCountry().isOpen());
        // The command is tried twice. Each try shows one message, the window's sentence followed
        // by the reason naming the database, and leaves no window or sub-window.
        for (int attempt = 0; attempt < 2; ++attempt) {
            m_shown.clear();
            m_main->OpenCommand(QStringLiteral("ShowCountry"));
            QCOMPARE(m_shown.size(), 1);
            const QString shown = m_shown.first();
            QVERIFY2(
                shown.startsWith(QStringLiteral("Не удалось открыть окно.\n")) &&
                    shown.contains(QStringLiteral("Нет соединения с БД стран «tivar_gone» (записи о звонках станции)")),
                qPrintable(shown));
            QVERIFY(frmCountry == nullptr);
            QVERIFY(m_main->Mdi()->subWindowList().isEmpty());
        }
        // Windows that use only the tariff database still open.
        m_main->OpenCommand(QStringLiteral("ShowZone")); // the windows of the tariff database still work
        QVERIFY(frmZones);
    }
};

// Generates main, which creates the application and runs the class. The moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(ReferenceWindowsTest)
#include "windows-test.moc"
