#include "CGroupStore.h"
#include "CNavigator.h"
#include "TestDb.h"
#include "TfrmAddCountry.h"
#include "TfrmAddGroup.h"
#include "TfrmAddZone.h"
#include "TfrmCountry.h"
#include "TfrmGroups.h"
#include "TfrmMain.h"
#include "TfrmZones.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

class Answers : public CUserDialogs {
public:
    QStringList shown;
    bool yes = true;
    void Message(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
    bool Question(QWidget*, const QString&, const QString& text) override
    {
        shown << text;
        return yes;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
};


} // namespace

class ReferenceWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    void init()
    {
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
            "(1, now(), '0.5', '0.6', 1, 'Местная'), (2, now(), '4', '4.8', 6, 'СНГ')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, period_end) "
            "values (1, 50, 60, 1, '2026-01-01 00:00:00', '2026-06-30 23:59:59')",
        });
        auto answers = std::make_unique<Answers>();
        m_answers = answers.get();
        m_main = std::make_unique<TfrmMain>(TestDb::WriteIni(m_dir.path()), std::move(answers));
        m_main->FormShow();
    }
    void cleanup() { m_main.reset(); }

    void groupDialog()
    {
        m_main->ShowGroupsClick();
        TfrmGroups* w = frmGroups;
        QVERIFY(w);
        QCOMPARE(w->qGroups->rowCount(), 2);
        w->bAddGroupClick();
        QVERIFY(frmAddGroup && frmAddGroup->isVisible());
        QCOMPARE(m_main->EditMode, 0);
        frmAddGroup->Edit1->setText("9");
        frmAddGroup->Edit2->setText("10");
        frmAddGroup->Edit3->setText("Европа'1");
        frmAddGroup->bAddG->click(); // impulses missing
        QCOMPARE(m_answers->shown.size(), 1);
        QVERIFY(m_answers->shown[0].startsWith(CGroupStore::kMissingFields + "\nПоле «Кол-во имп.»"));
        QVERIFY(frmAddGroup->isVisible());
        QCOMPARE(frmAddGroup->focusWidget(), frmAddGroup->eImpulse);
        frmAddGroup->eImpulse->setText("12");
        frmAddGroup->bAddG->click();
        QVERIFY(!frmAddGroup->isVisible());
        QCOMPARE(w->qGroups->rowCount(), 3);
        QCOMPARE(TestDb::Rows("select name, imp_cnt from tivar_tarif.group_tariff where id=3"), QStringList {"Европа'1|12"});

        // Change: the dialog is not modal; the change goes to the group it was
        // loaded from, not to the one selected when the operator confirms.
        w->dsbGroups->setCurrentIndex(w->qGroups->index(0, 0));
        w->bUpdateGroupClick();
        QCOMPARE(frmAddGroup->Edit3->text(), QStringLiteral("Местная"));
        QCOMPARE(frmAddGroup->bAddG->text(), QStringLiteral("Изменить"));
        w->dsbGroups->setCurrentIndex(w->qGroups->index(1, 0));
        frmAddGroup->Edit3->setText("Местная2");
        frmAddGroup->bAddG->click();
        QCOMPARE(TestDb::Rows("select id, name from tivar_tarif.group_tariff order by id"),
                 QStringList({"1|Местная2", "2|СНГ", "3|Европа'1"}));
        QCOMPARE(w->SelectedGroupId(), 2); // the selection stays where the operator put it

        // The country dialog opened meanwhile does not turn an add into a change.
        w->bAddGroupClick();
        m_main->EditMode = 1;
        frmAddGroup->Edit3->setText("Новая");
        frmAddGroup->bAddG->click();
        QCOMPARE(TestDb::Rows("select id, name from tivar_tarif.group_tariff order by id"),
                 QStringList({"1|Местная2", "2|СНГ", "3|Европа'1", "4|Новая"}));
        TestDb::Exec("delete from tivar_tarif.group_tariff where id=4");
        w->RefreshGroups();

        // Delete asks with the zone count, also for none.
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,2), (7,'812','',2), (44,'207','1',2)");
        m_answers->shown.clear();
        m_answers->yes = false;
        w->dsbGroups->setCurrentIndex(w->qGroups->index(1, 0));
        w->bDelGroupClick();
        QCOMPARE(m_answers->shown, QStringList {CGroupStore::DeleteQuestion(3)});
        QCOMPARE(w->qGroups->rowCount(), 3);
        m_answers->yes = true;
        w->bDelGroupClick();
        QCOMPARE(w->qGroups->rowCount(), 2);
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone where id_tariff=2"), QStringList {"3"});
    }

    // A period typed after the selection moved belongs to the group selected then.
    void periodsFollowTheSelection()
    {
        m_main->ShowGroupsClick();
        TfrmGroups* w = frmGroups;
        QCOMPARE(w->qGroupsData->rowCount(), 1); // group 1's period
        w->dsbGroups->setCurrentIndex(w->qGroups->index(1, 0));
        QCOMPARE(w->SelectedGroupId(), 2);
        QCOMPARE(w->qGroupsData->rowCount(), 0);
        w->DBNavigator1->Button("insert")->click();
        auto set = [&](const char* field, const QVariant& v) {
            w->qGroupsData->setData(w->qGroupsData->index(0, w->qGroupsData->fieldIndex(QLatin1String(field))), v);
        };
        set("tariff_gb", 480);
        set("tariff_xr", 400);
        set("period_start", QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
        set("period_end", QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        w->DBNavigator1->Button("post")->click();
        QVERIFY2(m_answers->shown.isEmpty(), qPrintable(m_answers->shown.join('\n')));
        QCOMPARE(TestDb::Rows("select id_tariff, tariff_xr from tivar_tarif.group_tariff_data order by id"),
                 QStringList({"1|50", "2|400"}));

        // An overlapping period is refused and not written.
        w->DBNavigator1->Button("insert")->click();
        const int row = w->qGroupsData->rowCount() - 1;
        w->qGroupsData->setData(w->qGroupsData->index(row, w->qGroupsData->fieldIndex("period_start")),
                                QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
        w->qGroupsData->setData(w->qGroupsData->index(row, w->qGroupsData->fieldIndex("period_end")),
                                QDateTime(QDate(2027, 12, 31), QTime(0, 0)));
        w->DBNavigator1->Button("post")->click();
        QCOMPARE(m_answers->shown.size(), 1);
        QVERIFY(m_answers->shown[0].contains(QStringLiteral("пересекается")));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.group_tariff_data"), QStringList {"2"});
        w->DBNavigator1->Button("cancel")->click();
        QCOMPARE(w->qGroupsData->rowCount(), 1);
        QVERIFY(!(w->qGroupsData->flags(w->qGroupsData->index(0, w->qGroupsData->fieldIndex("imp_cnt"))) & Qt::ItemIsEditable));
    }

    void zonesWindow()
    {
        TestDb::Exec("insert into tivar_tarif.zone values (7,'495',NULL,NULL)");
        m_main->ShowZoneClick();
        TfrmZones* w = frmZones;
        QVERIFY(w);
        QCOMPARE(w->qZone->rowCount(), 1);

        // No group chosen: told, nothing written.
        w->ExecDialog = [this](TfrmAddZone* d) {
            d->show();
            d->Edit2->setText("812");
            d->BitBtn1->click();
            return d->result();
        };
        w->bAddZoneClick();
        QCOMPARE(m_answers->shown.size(), 1);
        QVERIFY(m_answers->shown[0].startsWith(CGroupStore::kMissingFields + "\nВ поле «Тариф»"));
        QCOMPARE(TestDb::Rows("select count(*) from tivar_tarif.zone"), QStringList {"1"});
        QVERIFY(frmAddZone == nullptr);

        w->ExecDialog = [](TfrmAddZone* d) {
            d->show();
            if (d->windowTitle() != QStringLiteral("Добавить зону") || d->Edit1->text() != QStringLiteral("64"))
                return int(QDialog::Rejected);
            d->Edit1->setText("7");
            d->Edit2->setText("812");
            d->dblcbTariff->setCurrentIndex(1); // СНГ
            d->BitBtn1->click();
            return d->result();
        };
        w->bAddZoneClick();
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone"),
                 QStringList({"7|495|NULL|NULL", "7|812||2"}));

        // The row with a NULL index and no group can be changed.
        w->dbgZone->setCurrentIndex(w->qZone->index(0, 0));
        w->ExecDialog = [](TfrmAddZone* d) {
            d->show();
            if (d->windowTitle() != QStringLiteral("Изменить свойства зоны") || d->dblcbTariff->currentIndex() != -1)
                return int(QDialog::Rejected);
            d->Edit3->setText("101");
            d->dblcbTariff->setCurrentIndex(0);
            d->BitBtn1->click();
            return d->result();
        };
        w->bUpdateZoneClick();
        QCOMPARE(TestDb::Rows("select country, zone, ind, id_tariff from tivar_tarif.zone order by zone"),
                 QStringList({"7|495|101|1", "7|812||2"}));
        w->dbgZone->setCurrentIndex(w->qZone->index(1, 0));
        w->bDelZoneClick();
        QCOMPARE(TestDb::Rows("select zone from tivar_tarif.zone"), QStringList {"495"});
    }

    void countriesWindow()
    {
        TestDb::ExecAll({"insert into tivar.country (country, comment, type) values (7, 'Россия', 1), (44, 'Англия', 2)",
                         "insert into tivar_tarif.country (country, groups, name) values (44, 0, 'UK'), (81, 2, 'Япония')"});
        m_main->ShowCountryClick();
        TfrmCountry* w = frmCountry;
        QVERIFY(w);
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"),
                 QStringList({"7|0|Россия", "44|0|UK"}));
        QVERIFY(!w->bAddCountry->isEnabled() && !w->bDelCountry->isEnabled());
        QCOMPARE(w->qCountry->rowCount(), 2);

        // A country without a group opens with group 1 chosen.
        w->dbgCountry->setCurrentIndex(w->qCountry->index(1, 0));
        w->bUpdateCountryClick();
        QVERIFY(frmAddCountry && frmAddCountry->isVisible());
        QCOMPARE(frmAddCountry->windowTitle(), QStringLiteral("Изменить страну"));
        QCOMPARE(frmAddCountry->Edit1->text(), QStringLiteral("44"));
        QCOMPARE(frmAddCountry->GroupId().toInt(), 1);
        QCOMPARE(m_main->EditMode, 1);
        frmAddCountry->Edit3->setText("Великобритания");
        frmAddCountry->bAddC->click();
        QCOMPARE(TestDb::Rows("select country, groups, name from tivar_tarif.country order by country"),
                 QStringList({"7|0|Россия", "44|1|Великобритания"}));

        // No group chosen: told, nothing written.
        w->bUpdateCountryClick();
        frmAddCountry->dblcbGroup->setCurrentIndex(-1);
        frmAddCountry->bAddC->click();
        QCOMPARE(m_answers->shown.size(), 1);
        QVERIFY(m_answers->shown[0].startsWith(CGroupStore::kMissingFields + "\nВ поле «Группа»"));
        QVERIFY(frmAddCountry->isVisible());
    }

private:
    QTemporaryDir m_dir;
    Answers* m_answers = nullptr;
    std::unique_ptr<TfrmMain> m_main;
};

QTEST_MAIN(ReferenceWindowsTest)
#include "windows-test.moc"
