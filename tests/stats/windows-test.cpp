#include "stats/CCallRecordModel.h"
#include "TestMain.h"
#include "CallRecordVariant.h"
#include "stats/ui/CDirectionChart.h"
#include "shell/jobs/CJobRunner.h"
#include "stats/ui/CLookupBox.h"
#include "shell/ui/GridActions.h"
#include "SmallDisk.h"
#include "stats/ui/TfrmDirections.h"
#include "stats/ui/TfrmStat.h"
#include "WindowFixture.h"
#include "XlsxDump.h"
#include "StallProxy.h"
#include "stats/CCallStatements.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTableView>
#include <QTemporaryDir>
#include <QAccessible>
#include <QChart>
#include <QChartView>
#include <QAbstractAxis>
#include <QLegend>
#include <QTest>
#include <QFile>
#include <algorithm>

namespace {

void Fixture()
{
    TestDb::Clear();
    TestDb::ExecAll({
        "insert into tivar.country (country, comment, type) values (64,'Россия',2), (7,'Казахстан',1)",
        "insert into tivar.zone (country, zone, comment) values (64,'141','Север'), (64,'142','Юг'), "
        "(7,'495','Алматы')",
        "insert into tivar.ind (country, zone, ind, comment, ispipe) values (64,'141','101','a',1), "
        "(64,'141','102','b',0), (64,'142','105','c',0)",
        "insert into tivar.point (ac, point, state) values (1,1,1)",
        "insert into tivar.channel (country, zone, ind, ac, point) values (64,'141','102',1,1), (64,'142','105',1,1)",
        "insert into tivar.con_close_reason (id_reas, description) values (1,'Норма'), (4,'OCC'), (5,'DER')",
        "insert into tivar.connection (in_country, in_zone, in_ind, in_channel, incomingCallTime, calledNumber, "
        "out_country, out_zone, out_ind, duration, closereason) values "
        "(64,'141','101',11,'2026-11-01 00:00:00','142105',64,'142','105',60,1), "
        "(64,'141','102',12,'2026-11-30 23:59:59','495123',7,'495','123',0,4), "
        "(64,'142','105',13,'2026-12-01 00:00:00','141101',64,'141','101',0,5), "
        "(64,'142','105',14,'2026-11-16 10:00:00','141102',64,'141','102',0,1)",
    });
}

QString Newest(const QString& folder, const QString& pattern)
{
    const QStringList files = QDir(folder).entryList({pattern}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : QDir(folder).filePath(files.first());
}

void Choose(CLookupBox* box, const QString& key)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).toString() == key) {
            box->setCurrentIndex(i);
            emit box->activated(i);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry %1 in %2").arg(key, box->objectName())));
}

} // namespace

// The checks that need no server; they run also where the class below skips.
// The call records behind a view that sleeps a second per record read, to
// keep the export's statements running; put back on destruction.
class SlowCalls {
public:
    SlowCalls()
    {
        TestDb::ExecAll({"rename table tivar.connection to tivar.connection_kept",
                         "create view tivar.connection as select * from tivar.connection_kept where sleep(1) = 0"});
    }
    ~SlowCalls()
    {
        TestDb::ExecAll(
            {"drop view if exists tivar.connection", "rename table tivar.connection_kept to tivar.connection"});
    }
    SlowCalls(const SlowCalls&) = delete;
    SlowCalls& operator=(const SlowCalls&) = delete;
};

// Whether a statement of the program's user containing `marker` runs now.
bool Running(const QString& marker)
{
    return !TestDb::Rows(QStringLiteral("select id from information_schema.processlist where user = '%1' and info "
                                        "like '%%2%' and info not like '%%processlist%'")
                             .arg(TestDb::User(), marker))
                .isEmpty();
}

// The export's read of the records, in order (the count is read before).
const QString kRowsMarker = QStringLiteral("order by t1.incomingcalltime, t1.id");

// A cancelled worker has ended once its connections are gone from this process.
bool NoJobConnections()
{
    const QStringList names = QSqlDatabase::connectionNames();
    return std::none_of(names.begin(), names.end(), [](const QString& n) {
        return n.startsWith(QLatin1String("job/")) || n.startsWith(QLatin1String("kill/"));
    });
}

// Every file of `folder` but the preferences, hidden ones too.
QStringList Written(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    files.removeAll(QStringLiteral("pricel.conf"));
    return files;
}

class DirectionChartTest : public QObject {
    Q_OBJECT
private slots:
    // Many directions: the chart shows as many as have room, from the one
    // asked for, never past the last; the series still hold every row.
    void chartShowsAWindowOfManyDirections()
    {
        QList<QStringList> rows;
        for (int i = 0; i < 30; ++i)
            rows << QStringList({QStringLiteral("64-1411%1").arg(i, 2, 10, QLatin1Char('0')), QString::number(i), "0",
                                 "0", "1", "1", "0", "0", "0"});
        CDirectionChart chart;
        chart.resize(700, 400);
        chart.show();
        chart.SetRows(rows, {});
        QCOMPARE(chart.Values(CDirectionChart::InCalls).size(), 30);
        // As many as have room for their whole labels under the bars: fewer
        // than one per 70 pixels, at least three.
        const int room = chart.ShownRange().second;
        QVERIFY2(room >= 3 && room <= 700 / 70, qPrintable(QString::number(room)));
        const int label = QFontMetrics(chart.font()).horizontalAdvance(QStringLiteral("64-141100"));
        QVERIFY2(room * label <= 700 * 3 / 4, qPrintable(QString::number(room)));
        QCOMPARE(chart.ShownRange(), qMakePair(0, room));
        chart.ShowFrom(5);
        QCOMPARE(chart.ShownRange(), qMakePair(5, room));
        chart.ShowFrom(28);
        QCOMPARE(chart.ShownRange(), qMakePair(30 - room, room));
        chart.resize(3000, 400); // wider: more of them, up to the most the chart shows
        QCOMPARE(chart.ShownRange().second, int(CDirectionChart::kMostShown));
        // No extra figures: the tooltip says so instead of inventing them.
        QVERIFY2(chart.ToolTipText(3).contains(QStringLiteral("ASR —")), qPrintable(chart.ToolTipText(3)));
        chart.Clear();
        QVERIFY(chart.IsEmpty());
        QCOMPARE(chart.Categories(), QStringList());
    }

    // The figures under the chart as the grid shows them in the program's
    // Russian locale: per cents with two decimals after a comma.
    void chartFiguresInRussian()
    {
        CDirectionChart chart;
        chart.setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        chart.SetRows({QStringList({"64-141101", "19", "2", "10.5263", "3", "1", "0", "0", "33.3333"})},
                      {QStringList({"89.47", "66.67", "61.5", "40.0"})});
        chart.ShowFigures(0);
        const QString figures = chart.FiguresText();
        for (const char* part : {"Входящие: 19, неуспешных 2 (10,53 %), ASR 89,47 %, средняя длительность 61,5 с",
                                 "Исходящие: 3, неуспешных 1 (33,33 %), ASR 66,67 %, средняя длительность 40,0 с"})
            QVERIFY2(figures.contains(QString::fromUtf8(part)), qPrintable(figures));
        QVERIFY2(!figures.contains(QLatin1String("10.5263")), qPrintable(figures));
    }

    // The chart's texts follow the configured font size, as the grid's do.
    void chartTextsScaleWithFontSize()
    {
        CDirectionChart chart;
        chart.SetRows({QStringList({"64-141101", "1", "0", "0", "1", "0", "0", "0", "0"})}, {});
        QFont larger = chart.font();
        larger.setPointSize(12);
        chart.setFont(larger);
        QChart* c = chart.View()->chart();
        QCOMPARE(c->titleFont().pointSize(), 12);
        QCOMPARE(c->legend()->font().pointSize(), 12);
        QVERIFY(!c->axes().isEmpty());
        for (QAbstractAxis* axis : c->axes())
            QCOMPARE(axis->labelsFont().pointSize(), 12);
        // A new result keeps the size.
        chart.SetRows({QStringList({"64-141102", "2", "0", "0", "1", "0", "0", "0", "0"})}, {});
        for (QAbstractAxis* axis : c->axes())
            QCOMPARE(axis->labelsFont().pointSize(), 12);
        QCOMPARE(chart.FiguresText(), QString());
    }
};

class StatsWindowsTest : public QObject, protected WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        StartWindows();
    }
    void init()
    {
        Fixture();
        StartCase();
        OpenMain(QStringLiteral("tivar"));
        QVERIFY(m_main->DBTariff().isOpen());
    }
    // The main window on the call-record database `callRecords`.
    void OpenMain(const QString& callRecords)
    {
        OpenFrame({{QStringLiteral("Application/spreadsheet"), QStringLiteral("true")},
                   {QStringLiteral("Application/exportDir"), m_exports->path()},
                   {QStringLiteral("Application/debug"), QStringLiteral("1")},
                   {QStringLiteral("DataBase/db_country_name"), callRecords}});
    }
    void cleanup() { EndCase(); }

    // The two menu commands open the two configurations of one window, each once.
    void directionWindows_data()
    {
        QTest::addColumn<bool>("station");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("percent");
        QTest::newRow("station") << true << "Статистика межстанционных направлений"
                                 << "Получить статистику за период с"
                                 << "% неуспешных";
        QTest::newRow("down") << false << "Статистика низовых направлений"
                              << "Расчет статистики за период с "
                              << "%";
    }
    void directionWindows()
    {
        QFETCH(bool, station);
        QFETCH(QString, caption);
        QFETCH(QString, label);
        QFETCH(QString, percent);
        station ? m_main->OpenCommand(QStringLiteral("N2")) : m_main->OpenCommand(QStringLiteral("N3"));
        TfrmDirections* w = station ? static_cast<TfrmDirections*>(frmViaStation) : frmViaDown;
        auto* directionGrid = Child<QTableView>(w, "DBGrid1");
        QVERIFY(w);
        station ? m_main->Action(QStringLiteral("N2"))->trigger() : m_main->Action(QStringLiteral("N3"))->trigger();
        QCOMPARE(station ? static_cast<TfrmDirections*>(frmViaStation) : frmViaDown, w);
        QCOMPARE(m_main->Mdi()->subWindowList().size(), 1);
        QCOMPARE(w->windowTitle(), caption);
        QCOMPARE(Child<QLabel>(w, "Label1")->text(), label);
        QCOMPARE(directionGrid->model()->headerData(3, Qt::Horizontal).toString(), percent);
        QCOMPARE(directionGrid->model()->headerData(8, Qt::Horizontal).toString(), percent);
        QCOMPARE(directionGrid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Направление"));
        const auto [from, to] = PreviousMonth(QDate::currentDate());
        QCOMPARE(Child<QDateEdit>(w, "dtpBegin")->date(), from);
        QCOMPARE(Child<QDateEdit>(w, "dtpEnd")->date(), to);
        QCOMPARE(w->PeriodText(), QString());
        // No workbook before a result: an empty one would be no use.
        QVERIFY(!Child<QPushButton>(w, "btnExcel")->isEnabled());
        w->btnExcelClick();
        QVERIFY(Newest(m_exports->path(), "*.xlsx").isEmpty());

        Child<QDateEdit>(w, "dtpBegin")->setDate(QDate(2026, 11, 1));
        Child<QDateEdit>(w, "dtpEnd")->setDate(QDate(2026, 11, 30));
        w->btnExecClick();
        // On a worker: the window answers meanwhile, its buttons wait.
        QVERIFY(w->Jobs()->IsBusy());
        QVERIFY(!Child<QPushButton>(w, "btnExec")->isEnabled());
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        QVERIFY(Child<QPushButton>(w, "btnExec")->isEnabled());
        QVERIFY(Child<QPushButton>(w, "btnExcel")->isEnabled());
        QCOMPARE(w->PeriodText(), QStringLiteral("за период с 2026-11-01 по 2026-11-30"));
        QCOMPARE(directionGrid->model()->rowCount(), station ? 1 : 2);
        const QString first = directionGrid->model()->index(0, 0).data().toString();
        QCOMPARE(first, station ? QStringLiteral("64-141101") : QStringLiteral("64-141102"));

        w->btnExcelClick();
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // Named after what it holds: the window's statistics and the period.
        const QString file = Newest(m_exports->path(), "*.xlsx");
        QCOMPARE(QFileInfo(file).fileName(), w->windowTitle() + QStringLiteral("_2026-11.xlsx"));
        const XlsxDump dump = XlsxDump::Read(file);
        QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
        QCOMPARE(dump.Value("C3").toString(), w->PeriodText());
        QCOMPARE(dump.Value("A7").toString(), first);
        QCOMPARE(directionGrid->currentIndex().row(), directionGrid->model()->rowCount() - 1);

        // The work tables were the job's own and went with its connection.
        QVERIFY(!QSqlQuery(m_main->DBTariff()).exec(QStringLiteral("select * from tempDirs")));
        QVERIFY(w->close());
        QTRY_VERIFY(!(station ? static_cast<TfrmDirections*>(frmViaStation) : frmViaDown));
    }

    // The chart shows the grid's rows in the grid's order, after a run and
    // after a sort; its tooltip adds ASR and the average duration.
    void chartFollowsTheGrid()
    {
        m_main->OpenCommand(QStringLiteral("N3"));
        TfrmDirections* w = frmViaDown;
        auto* directionChart = Child<CDirectionChart>(w, "DirectionChart");
        auto* directionGrid = Child<QTableView>(w, "DBGrid1");
        QVERIFY(directionChart->IsEmpty());
        QVERIFY(!Child<QPushButton>(w, "btnChart")->isEnabled());
        Child<QDateEdit>(w, "dtpBegin")->setDate(QDate(2026, 11, 1));
        Child<QDateEdit>(w, "dtpEnd")->setDate(QDate(2026, 11, 30));
        // Enter in a date runs the statistics, as "Получить" does.
        QTest::keyClick(Child<QDateEdit>(w, "dtpEnd"), Qt::Key_Return);
        QVERIFY(w->Jobs()->IsBusy());
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QCOMPARE(directionGrid->model()->rowCount(), 2);
        QVERIFY(Child<QPushButton>(w, "btnChart")->isEnabled());

        // The grid as shown: directions and the four counts per row.
        const auto shown = [directionGrid](int column) {
            QStringList values;
            for (const QStringList& row : GridActions::ShownRows(directionGrid, false))
                values << row.value(column);
            return values;
        };
        const auto numbers = [directionChart](CDirectionChart::Series series) {
            QStringList values;
            for (double v : directionChart->Values(series))
                values << QString::number(v);
            return values;
        };
        // Empty when the chart shows what the grid shows, else the difference.
        const auto follows = [&] {
            const QList<QPair<QStringList, QStringList>> pairs{
                {directionChart->Categories(), shown(0)},        {numbers(CDirectionChart::InCalls), shown(1)},
                {numbers(CDirectionChart::InFailed), shown(2)},  {numbers(CDirectionChart::OutCalls), shown(4)},
                {numbers(CDirectionChart::OutFailed), shown(5)},
            };
            for (const auto& [chart, grid] : pairs)
                if (chart != grid)
                    return chart.join('|') + QStringLiteral(" <> ") + grid.join('|');
            return QString();
        };
        QTRY_COMPARE(follows(), QString());
        QCOMPARE(directionChart->Categories(), QStringList({QStringLiteral("64-141102"), QStringLiteral("64-142105")}));
        // The period in the chart's title as the date fields show it.
        QCOMPARE(directionChart->View()->chart()->title(),
                 QStringLiteral("Статистика низовых направлений за период с 01.11.2026 по 30.11.2026"));
        // The per cents as the program shows them in Russian: two decimals
        // after a comma in the grid and copied rows; files keep the server's.
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        QCOMPARE(GridActions::ShownRows(directionGrid, false, russian).value(0).value(3), QStringLiteral("0,00"));
        QCOMPARE(GridActions::ShownRows(directionGrid, false).value(0).value(3),
                 directionGrid->model()->index(0, 3).data().toString());
        // 64-142105 called out once, successfully, for 60 s.
        QCOMPARE(numbers(CDirectionChart::OutCalls), QStringList({QStringLiteral("1"), QStringLiteral("1")}));
        QCOMPARE(numbers(CDirectionChart::OutFailed), QStringList({QStringLiteral("1"), QStringLiteral("0")}));
        QCOMPARE(directionChart->Values(CDirectionChart::InShare).size(), 2);
        QCOMPARE(w->ExtendedRows().value(1),
                 QStringList({QStringLiteral("0.00"), QStringLiteral("100.00"), QString(), QStringLiteral("60.0")}));
        const QString tip = directionChart->ToolTipText(1);
        QVERIFY2(tip.contains(QStringLiteral("64-142105")) && tip.contains(QStringLiteral("ASR 100.00 %")) &&
                     tip.contains(QStringLiteral("средняя длительность 60.0 с")),
                 qPrintable(tip));

        // The figures without the pointer: the line under the chart (and the
        // chart's description) tells the grid's current direction.
        QTRY_COMPARE(directionChart->FiguresText(), directionChart->ToolTipText(0));
        directionGrid->setCurrentIndex(directionGrid->model()->index(1, 0));
        QCOMPARE(directionChart->FiguresText(), tip);
        QCOMPARE(QAccessible::queryAccessibleInterface(directionChart->View())->text(QAccessible::Description), tip);
        QVERIFY(!directionChart->findChild<QLabel*>(QStringLiteral("ChartFigures"))->isHidden());

        GridActions::SortBy(directionGrid, 0, Qt::DescendingOrder);
        QTRY_COMPARE(directionChart->Categories(),
                     QStringList({QStringLiteral("64-142105"), QStringLiteral("64-141102")}));
        QCOMPARE(follows(), QString());
        QVERIFY(directionChart->ToolTipText(0).contains(QStringLiteral("ASR 100.00 %")));
        QCOMPARE(directionChart->FiguresText(), tip); // the same direction, now first
        GridActions::SortBy(directionGrid, 5, Qt::AscendingOrder);
        QTRY_COMPARE(directionChart->Categories(),
                     QStringList({QStringLiteral("64-142105"), QStringLiteral("64-141102")}));
        QCOMPARE(follows(), QString());

        // Saved as PNG: proposed under the window's name and the period, in
        // the folder of the last one; readable as an image.
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("chart.png"));
        w->btnChartClick();
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QImage image(m_dialogs->saveAs);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 400 && image.height() >= 300);
        QVERIFY(QDir(m_exports->path()).entryList({QStringLiteral("*.png")}, QDir::Files | QDir::Hidden) ==
                QStringList({QStringLiteral("chart.png")}));
        Child<QDateEdit>(w, "dtpBegin")->setDate(QDate(2026, 11, 2));
        w->btnExecClick();
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("gone/chart.png"));
        w->btnChartClick();
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].contains(m_dialogs->saveAs), qPrintable(m_shown[0]));
        QVERIFY(!QFile::exists(m_dialogs->saveAs));
        QCOMPARE(m_dialogs->proposals,
                 QStringList({QDir::home().filePath(QStringLiteral("Статистика низовых направлений_2026-11.png")),
                              m_exports->filePath(
                                  QStringLiteral("Статистика низовых направлений_2026-11-02_2026-11-30.png"))}));

        // A full disk: the older picture stays, the message and the log say why.
        SmallDisk disk;
        if (!disk.Mounted())
            return;
        m_dialogs->saveAs = disk.FilePath(QStringLiteral("chart.png"));
        QVERIFY(QFile::copy(m_exports->filePath(QStringLiteral("chart.png")), m_dialogs->saveAs));
        const QByteArray older = TestDb::ReadFile(m_dialogs->saveAs);
        QVERIFY(disk.Fill() > 0);
        w->btnChartClick();
        QCOMPARE(m_shown.size(), 2);
        QVERIFY2(m_shown[1].contains(m_dialogs->saveAs) && m_shown[1].contains(QStringLiteral("нет места на диске")) &&
                     m_shown[1].contains(QStringLiteral("Прежний файл не изменён")),
                 qPrintable(m_shown[1]));
        QCOMPARE(TestDb::ReadFile(m_dialogs->saveAs), older);
        QCOMPARE(disk.Names(), (QStringList{QStringLiteral("chart.png"), QStringLiteral("filler")}));
        QStringDecoder cp1251("windows-1251");
        QVERIFY(
            QString(cp1251.decode(TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt"))))).contains(m_shown[1]));
    }

    // The lists cascade: a country fills the zones with the base zone
    // proposed, a zone fills the indexes; a zone chosen before stays.
    void browserLists()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Статистика подключений ТИВАР"));
        QCOMPARE(w->focusWidget(), Child<QPushButton>(w, "bOk")); // opens where Enter runs
        QCOMPARE(Child<CLookupBox>(w, "dblcbCloseReason")->count(), 3);
        QCOMPARE(Child<CLookupBox>(w, "dblcbInCountry")->count(), 0);
        for (QCheckBox* box : w->findChildren<QCheckBox*>())
            QVERIFY(!box->isChecked());
        QCOMPARE(w->CountText(), QString());

        Child<QCheckBox>(w, "cbInCountry")->click();
        QCOMPARE(Child<CLookupBox>(w, "dblcbInCountry")->count(), 2);
        QCOMPARE(Child<CLookupBox>(w, "dblcbInCountry")->itemText(0), QStringLiteral("Казахстан (7)"));
        QVERIFY(!Child<CLookupBox>(w, "dblcbInCountry")->ShowsText());
        Choose(Child<CLookupBox>(w, "dblcbInCountry"), "64");
        QCOMPARE(Child<CLookupBox>(w, "dblcbInZone")->count(), 2);
        QVERIFY(Child<CLookupBox>(w, "dblcbInZone")->ShowsText());
        QCOMPARE(Child<CLookupBox>(w, "dblcbInZone")->KeyValue().toString(), QStringLiteral("141"));
        QCOMPARE(Child<CLookupBox>(w, "dblcbInZone")->currentText(), QStringLiteral("Север (141)"));
        // The proposed base zone lists its indexes at once.
        QCOMPARE(Child<CLookupBox>(w, "dblcbInIndex")->count(), 2);
        Choose(Child<CLookupBox>(w, "dblcbInZone"), "142");
        QCOMPARE(Child<CLookupBox>(w, "dblcbInIndex")->count(), 1);
        Choose(Child<CLookupBox>(w, "dblcbInCountry"), "64");
        QCOMPARE(Child<CLookupBox>(w, "dblcbInZone")->KeyValue().toString(), QStringLiteral("142"));

        // A country whose zones do not hold the base zone: it is proposed, but not shown, so not applied.
        Child<QCheckBox>(w, "cbOutCountry")->click();
        Choose(Child<CLookupBox>(w, "dblcbOutCountry"), "7");
        QCOMPARE(Child<CLookupBox>(w, "dblcbOutZone")->count(), 1);
        QCOMPARE(Child<CLookupBox>(w, "dblcbOutZone")->KeyValue().toString(), QStringLiteral("141"));
        QVERIFY(!Child<CLookupBox>(w, "dblcbOutZone")->ShowsText());
        Child<QCheckBox>(w, "cbOutZone")->setChecked(true);
        const CCallFilter f = w->Filter();
        QCOMPARE(f.out.country.toInt(), 7);
        QVERIFY(f.out.zone.isNull());

        // Unticking the country closes its list: nothing is applied for the side.
        Child<QCheckBox>(w, "cbInCountry")->click();
        QCOMPARE(Child<CLookupBox>(w, "dblcbInCountry")->count(), 0);
        QVERIFY(w->Filter().in.country.isNull());
    }

    // The run lists the matching records under their titles with their count;
    // the export holds every matching record.
    void browserRunAndExport()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        auto* statGrid = Child<QTableView>(w, "dbgStat");
        Child<QCheckBox>(w, "cbInCountry")->click();
        Choose(Child<CLookupBox>(w, "dblcbInCountry"), "64");
        Child<QCheckBox>(w, "cbInZone")->setChecked(true); // the base zone 141 is proposed
        Child<QCheckBox>(w, "cbIncomingCallTime")->setChecked(true);
        Child<QDateEdit>(w, "dtpBegin")->setDate(QDate(2026, 11, 1));
        Child<QDateEdit>(w, "dtpEnd")->setDate(QDate(2026, 11, 30));
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: 2"));
        QCOMPARE(w->Model()->rowCount(), 2);
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 2"));
        QCOMPARE(statGrid->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Время исх. вызова"));
        QCOMPARE(statGrid->model()->index(1, 4).data().toString(), QStringLiteral("2026-11-30 23:59:59"));

        w->bExcelClick();
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        // Named for the records it holds: the period and the calling direction.
        const QString file = m_exports->filePath(QStringLiteral("Звонки_2026-11_от_64-141.xlsx"));
        QCOMPARE(Newest(m_exports->path(), "*.xlsx"), file);
        QCOMPARE(m_main->StatusText(), QStringLiteral("Книга сохранена: %1").arg(file));
        const XlsxDump dump = XlsxDump::Read(file);
        QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
        QCOMPARE(dump.Value("D4").toDouble(), 11.0);
        QCOMPARE(dump.Value("D5").toDouble(), 12.0);
        QVERIFY(dump.Empty("A6"));
        // The same records again: beside the first workbook, never over it.
        const QByteArray first = TestDb::ReadFile(file);
        w->bExcelClick();
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        const QString second = m_exports->filePath(QStringLiteral("Звонки_2026-11_от_64-141_2.xlsx"));
        QCOMPARE(m_main->StatusText(), QStringLiteral("Книга сохранена: %1").arg(second));
        QVERIFY(XlsxDump::Read(second).error.isEmpty());
        QCOMPARE(TestDb::ReadFile(file), first);

        // Every statement of the window is in the log when debugging, the values too.
        const QString log = QString::fromLatin1(TestDb::ReadFile(m_dir.filePath(QStringLiteral("Log.txt"))));
        QVERIFY(log.contains(QStringLiteral(
            "select count(*), max(t1.id) from `tivar`.connection t1 where id>0  and in_country=? and in_zone=?")));
        QVERIFY(log.contains(QStringLiteral("-- values: 64, '141', '2026-11-01 00:00:00', '2026-11-30 23:59:59'")));

        // A CSV of these records is proposed under the same name.
        QCOMPARE(GridActions::FileName(statGrid), QStringLiteral("Звонки_2026-11_от_64-141"));
        Child<QCheckBox>(w, "cbIncomingCallTime")->setChecked(false);
        QCOMPARE(GridActions::FileName(statGrid), QStringLiteral("Звонки_2026-11_от_64-141")); // until the next run
    }

    // A large result: every record has its row at once, and Ctrl+End or the
    // scroll bar dragged to the end reach the last record by reading only the
    // pages shown (a far page by passing over the records before it).
    void browserPages_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("Ctrl+End") << true;
        QTest::newRow("scroll bar to the end") << false;
    }
    void browserPages()
    {
        QFETCH(bool, keyboard);
        TestDb::Exec(
            QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, duration) "
                           "select 64, '141', '101', '2026-11-02 00:00:00', seq from tivar.seq_1_to_1234"));
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        auto* statGrid = Child<QTableView>(w, "dbgStat");
        w->resize(900, 600);
        w->show();
        // The grid asks for the pages it paints: the frame is on screen.
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: 1238"));
        QCOMPARE(w->Model()->rowCount(), 1238);
        QVERIFY(w->Model()->IsRead(TfrmStat::kPageSize - 1) && !w->Model()->IsRead(TfrmStat::kPageSize));
        if (keyboard) {
            statGrid->setCurrentIndex(w->Model()->index(0, 0));
            statGrid->setFocus();
            QTest::keyClick(statGrid, Qt::Key_End, Qt::ControlModifier);
            QCOMPARE(statGrid->currentIndex().row(), 1237);
        } else {
            statGrid->verticalScrollBar()->setValue(statGrid->verticalScrollBar()->maximum());
        }
        QTRY_VERIFY(w->Model()->IsRead(1237));
        QTRY_VERIFY(!w->Pages()->IsBusy());
        // In the order of the calls' times: the 1 234 calls of 2 November follow the one of the 1st.
        QCOMPARE(w->Model()->index(1237, 4).data().toString(), QStringLiteral("2026-12-01 00:00:00"));
        QCOMPARE(w->Model()->index(1234, 12).data().toString(), QStringLiteral("1234"));
        QCOMPARE(w->Model()->index(1000, 12).data().toString(), QStringLiteral("1000"));
        QVERIFY(!w->Model()->IsRead(700)); // the pages between were not read
        // Back to the middle: the page after the first is read from its end.
        statGrid->scrollTo(w->Model()->index(700, 0));
        QTRY_VERIFY(w->Model()->IsRead(700));
        QCOMPARE(w->Model()->index(700, 12).data().toString(), QStringLiteral("700"));
        QCOMPARE(w->Model()->index(999, 12).data().toString(), QStringLiteral("999"));
        QVERIFY(m_shown.isEmpty());
    }

    // "Сохранить как CSV…" writes every matching record of the result, not
    // the pages scrolled in, and says how many; read back with Python's csv.
    void browserCsvHoldsTheWholeResult()
    {
        TestDb::Exec(
            QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, duration) "
                           "select 64, '141', '101', '2026-11-03 00:00:00', seq from tivar.seq_1_to_3000"));
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: 3004"));
        // Written after the run: not in the file, which holds the grid's records.
        TestDb::Exec("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, duration) values "
                     "(64, '141', '101', '2026-11-04 00:00:00', 77777)");
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("calls.csv"));
        QVERIFY(GridActions::SaveCsv(Child<QTableView>(w, "dbgStat")));
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QCOMPARE(m_main->StatusText(), QStringLiteral("Файл CSV записан: %1 (записей: 3004)").arg(m_dialogs->saveAs));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,sys\n"
                                     "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8',newline='')))\n"
                                     "print(len(rows)-1, rows[0][0], rows[1][4], rows[-1][4], "
                                     "sum(1 for r in rows if r[12]=='77777'), sep='|')"),
                      m_dialogs->saveAs});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("3004|Исх. страна|2026-11-01 00:00:00|2026-12-01 00:00:00|0"));
    }

    // A new run keeps the result shown and its count until it is ready: a
    // cancelled or a failed run leaves them as they were.
    void browserRerunKeepsThePreviousResult_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancelled") << true;
        QTest::newRow("failed") << false;
    }
    void browserRerunKeepsThePreviousResult()
    {
        QFETCH(bool, cancel);
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: 4"));
        const auto restore = qScopeGuard([] {
            TestDb::ExecAll(
                {"drop view if exists tivar.connection", "rename table tivar.connection_kept to tivar.connection"});
        });
        TestDb::Exec("rename table tivar.connection to tivar.connection_kept");
        if (cancel)
            TestDb::Exec("create view tivar.connection as select * from tivar.connection_kept where sleep(5) = 0");
        w->bOkClick();
        QVERIFY(w->Jobs()->IsBusy());
        QCOMPARE(w->CountText(), QStringLiteral("Кол-во: 4"));
        QCOMPARE(w->Model()->index(0, 4).data().toString(), QStringLiteral("2026-11-01 00:00:00"));
        if (cancel)
            w->Jobs()->Cancel();
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        QCOMPARE(m_shown.size(), cancel ? 0 : 1);
        QCOMPARE(w->CountText(), QStringLiteral("Кол-во: 4"));
        QCOMPARE(m_main->CountText(), QStringLiteral("Кол-во: 4"));
        QCOMPARE(w->Model()->rowCount(), 4);
        QCOMPARE(w->Model()->index(0, 4).data().toString(), QStringLiteral("2026-11-01 00:00:00"));
    }

    // A period whose start is after its end is refused with a message in
    // both windows; nothing runs, the result shown stays.
    void periodStartAfterEndIsRefused()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* stat = frmStat;
        stat->bOkClick();
        QTRY_COMPARE(stat->CountText(), QStringLiteral("Кол-во: 4"));
        Child<QCheckBox>(stat, "cbIncomingCallTime")->setChecked(true);
        Child<QDateEdit>(stat, "dtpBegin")->setDate(QDate(2026, 12, 1));
        Child<QDateEdit>(stat, "dtpEnd")->setDate(QDate(2026, 11, 30));
        stat->bOkClick();
        QVERIFY(!stat->Jobs()->IsBusy());
        QCOMPARE(m_shown, QStringList{QStringLiteral(
                              "Начало периода (01.12.2026) позже его конца (30.11.2026): исправьте даты.")});
        QCOMPARE(stat->CountText(), QStringLiteral("Кол-во: 4"));
        // Without the period box the dates do not count.
        Child<QCheckBox>(stat, "cbIncomingCallTime")->setChecked(false);
        stat->bOkClick();
        QVERIFY(stat->Jobs()->IsBusy());
        QTRY_VERIFY(!stat->Jobs()->IsBusy());
        QCOMPARE(m_shown.size(), 1);

        m_main->OpenCommand(QStringLiteral("N2"));
        TfrmDirections* directions = frmViaStation;
        Child<QDateEdit>(directions, "dtpBegin")->setDate(QDate(2026, 12, 1));
        Child<QDateEdit>(directions, "dtpEnd")->setDate(QDate(2026, 11, 30));
        directions->btnExecClick();
        QVERIFY(!directions->Jobs()->IsBusy());
        QCOMPARE(m_shown.size(), 2);
        QVERIFY(m_shown.last().startsWith(QStringLiteral("Начало периода (01.12.2026)")));
        QVERIFY(!Child<QPushButton>(directions, "btnExcel")->isEnabled());
    }

    // The nesting of the filters shows: a zone only with its country, an
    // index only with its zone; what was chosen stays. A title click does
    // not sort this grid, and its tooltip says why.
    void browserFiltersNestAndTitlesDoNotSort()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        auto* statGrid = Child<QTableView>(w, "dbgStat");
        QVERIFY(!Child<QCheckBox>(w, "cbInZone")->isEnabled() && !Child<CLookupBox>(w, "dblcbInZone")->isEnabled() &&
                !Child<QCheckBox>(w, "cbInIndex")->isEnabled());
        Child<QCheckBox>(w, "cbInCountry")->click();
        QVERIFY(Child<QCheckBox>(w, "cbInZone")->isEnabled() && Child<CLookupBox>(w, "dblcbInZone")->isEnabled());
        QVERIFY(!Child<QCheckBox>(w, "cbInIndex")->isEnabled() && !Child<CLookupBox>(w, "dblcbInIndex")->isEnabled());
        Choose(Child<CLookupBox>(w, "dblcbInCountry"), "64");
        Child<QCheckBox>(w, "cbInZone")->click();
        QVERIFY(Child<QCheckBox>(w, "cbInIndex")->isEnabled() && Child<CLookupBox>(w, "dblcbInIndex")->isEnabled());
        Child<QCheckBox>(w, "cbInIndex")->click();
        Choose(Child<CLookupBox>(w, "dblcbInIndex"), "102");
        Child<QCheckBox>(w, "cbInCountry")->click(); // unticked
        QVERIFY(!Child<QCheckBox>(w, "cbInZone")->isEnabled() && !Child<CLookupBox>(w, "dblcbInZone")->isEnabled());
        QVERIFY(!Child<QCheckBox>(w, "cbInIndex")->isEnabled() && !Child<CLookupBox>(w, "dblcbInIndex")->isEnabled());
        QVERIFY(Child<QCheckBox>(w, "cbInZone")->isChecked() && Child<QCheckBox>(w, "cbInIndex")->isChecked());
        QCOMPARE(Child<CLookupBox>(w, "dblcbInZone")->KeyValue().toString(), QStringLiteral("141"));
        QCOMPARE(Child<CLookupBox>(w, "dblcbInIndex")->KeyValue().toString(), QStringLiteral("102"));
        QVERIFY(Child<QCheckBox>(w, "cbOutCountry")->isEnabled() && !Child<QCheckBox>(w, "cbOutZone")->isEnabled());

        w->resize(900, 600);
        w->show();
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: 4"));
        QHeaderView* header = statGrid->horizontalHeader();
        QVERIFY(!header->sectionsClickable());
        QCOMPARE(statGrid->model()->headerData(12, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 CCallRecordModel::kNoSortHint);
        const QString before = statGrid->model()->index(0, 12).data().toString();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(12) + 5, header->height() / 2));
        QCOMPARE(statGrid->model()->index(0, 12).data().toString(), before);
    }

    // A switch that keeps fractions of a second and NULL times: the grid,
    // the count and the workbook hold every record exactly once, in the
    // server's order (the NULL times first), across the pages' edges.
    void browserFractionalAndNullTimes()
    {
        const QString database = QStringLiteral("pricel_stat_frac");
        const int records = 1300; // pages of 500: the first ends among the NULL times, the second passes them
        CallRecordVariant::Create(database, QStringLiteral("DATETIME(3) NULL"), records);
        const auto drop = qScopeGuard([&] {
            m_main.reset();
            CallRecordVariant::Drop(database);
        });
        const QStringList order =
            TestDb::Rows(QStringLiteral("select id from %1.connection order by incomingCallTime, id").arg(database));
        QCOMPARE(order.size(), records);
        OpenMain(database);
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        w->resize(900, 600);
        w->show();
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: %1").arg(records));
        QCOMPARE(w->Model()->rowCount(), records);
        // Scrolled through page by page, each read after the one before.
        for (int r = 0; r < records; r += TfrmStat::kPageSize / 2) {
            Child<QTableView>(w, "dbgStat")->scrollTo(w->Model()->index(r, 0));
            QTRY_VERIFY(w->Model()->IsRead(r));
        }
        QTRY_VERIFY(w->Model()->IsRead(records - 1));
        QTRY_VERIFY(!w->Pages()->IsBusy());
        QStringList grid; // the calling channel tells the record
        for (int r = 0; r < w->Model()->rowCount(); ++r)
            grid << w->Model()->index(r, 3).data().toString();
        QCOMPARE(grid, order);
        QVERIFY(w->Model()->index(0, 4).data().toString().isEmpty()); // a NULL time, first

        // A record the switch writes after the run waits for the next run:
        // the workbook holds the grid's records.
        TestDb::Exec(QStringLiteral("insert into %1.connection (id, in_country, in_zone, in_ind, in_channel, "
                                    "incomingCallTime) values (99999, 64, '141', '101', 99999, null)")
                         .arg(database));
        w->bExcelClick();
        QTRY_VERIFY(!w->Jobs()->IsBusy());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        const XlsxDump dump = XlsxDump::Read(Newest(m_exports->path(), "Звонки*.xlsx"));
        QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
        QStringList sheet;
        for (int row = 4; !dump.Empty(QStringLiteral("D%1").arg(row)); ++row)
            sheet << QString::number(dump.Value(QStringLiteral("D%1").arg(row)).toDouble());
        QCOMPARE(sheet, order);
    }

    // Closing a direction window never waits on the server: with the server
    // stalled the window closes at once and sends it nothing (its runs' work
    // tables were temporary tables of their jobs' connections). A window that
    // sent a statement would wait out the read time-out and log it first.
    void directionWindowClosesOnAStalledServer()
    {
        StallProxy proxy(TestDb::Port());
        OpenFrame({{QStringLiteral("DataBase/host"), QStringLiteral("127.0.0.1")},
                   {QStringLiteral("DataBase/port"), QString::number(proxy.Port())},
                   {QStringLiteral("DataBase/timeout"), QStringLiteral("10")},
                   {QStringLiteral("Application/debug"), QStringLiteral("1")}});
        QVERIFY(m_main->DBTariff().isOpen());
        m_main->OpenCommand(QStringLiteral("N2"));
        TfrmDirections* w = frmViaStation;
        QVERIFY(w);
        Child<QDateEdit>(w, "dtpBegin")->setDate(QDate(2026, 11, 1));
        Child<QDateEdit>(w, "dtpEnd")->setDate(QDate(2026, 11, 30));
        w->btnExecClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Jobs()->IsBusy(), 30000);
        QCOMPARE(Child<QTableView>(w, "DBGrid1")->model()->rowCount(), 1);
        const QString logPath = m_dir.filePath(QStringLiteral("Log.txt"));
        const qint64 logBefore = TestDb::ReadFile(logPath).size();
        proxy.Stall(true);
        QVERIFY(w->close());
        QTRY_VERIFY(!frmViaStation);
        const QByteArray logged = TestDb::ReadFile(logPath).mid(logBefore);
        QVERIFY2(!logged.contains("drop temporary table"), logged.constData());
        proxy.Stall(false);
        m_main.reset(); // before the proxy its connections go through
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
    }

    // The browser's workbook goes under a free name and never over a file:
    // one that takes its name while the rows are written (another copy's
    // export) is left as it is, and the workbook, with every record, goes
    // under the next free name.
    void browserExportNeverOverwrites()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: 4"));
        const QString name = CCallStatements::FileName(w->Filter());
        const QString theirs = m_exports->filePath(name + QStringLiteral(".xlsx"));
        {
            SlowCalls slow;
            w->bExcelClick();
            QVERIFY(w->Jobs()->IsBusy());
            // The name is chosen before the rows are read.
            QTRY_VERIFY_WITH_TIMEOUT(Running(kRowsMarker), 20000);
            QVERIFY(!QFile::exists(theirs));
            QFile file(theirs);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("theirs") == 6);
            file.close();
            QTRY_VERIFY_WITH_TIMEOUT(!w->Jobs()->IsBusy(), 30000);
        }
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QCOMPARE(TestDb::ReadFile(theirs), QByteArray("theirs"));
        const QString mine = m_exports->filePath(name + QStringLiteral("_2.xlsx"));
        QCOMPARE(Written(m_exports->path()), (QStringList{QFileInfo(theirs).fileName(), QFileInfo(mine).fileName()}));
        QCOMPARE(m_main->StatusText(), QStringLiteral("Книга сохранена: %1").arg(mine));
        const XlsxDump dump = XlsxDump::Read(mine);
        QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
        QCOMPARE(dump.Value("D4").toDouble(), 11.0);
        QCOMPARE(dump.Value("D7").toDouble(), 13.0);
    }

    // An export cancelled while its rows are written leaves no file at all
    // in the export folder, and the window goes on.
    void browserExportCancelledWritesNothing()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        w->bOkClick();
        QTRY_COMPARE(w->CountText(), QStringLiteral("Кол-во: 4"));
        {
            SlowCalls slow;
            w->bExcelClick();
            QTRY_VERIFY_WITH_TIMEOUT(Running(kRowsMarker), 20000);
            QVERIFY(w->Jobs()->Cancel());
            QVERIFY(!w->Jobs()->IsBusy());
            QTRY_VERIFY_WITH_TIMEOUT(NoJobConnections(), 20000);
        }
        QCOMPARE(Written(m_exports->path()), QStringList());
        QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join('\n')));
        QVERIFY(!m_main->StatusText().startsWith(QStringLiteral("Книга сохранена")));
        // Not half-done: the next export writes its workbook.
        w->bExcelClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w->Jobs()->IsBusy(), 30000);
        QCOMPARE(Written(m_exports->path()).size(), 1);
    }
};

PRICEL_TEST_MAIN(QApplication, DirectionChartTest, StatsWindowsTest)
#include "windows-test.moc"
