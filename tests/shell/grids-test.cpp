/*
 * Checks the program's grids. CFooterGrid is covered for sorting, footers, kept widths, decimals
 * and locale, and RecordGrid-made QTableViews for sorting without a proxy, keys and accessibility.
 * GridActions is covered for copy, CSV and the context menu, along with the GridText helpers,
 * PressOnEnter and CUserPrefs. Host stands in for a program window: its FakeDialogs records
 * messages and answers the save dialog with a preset path, so exports run without any real dialog.
 * The database tests take their three rows from kRows through TestDb::Root. ReadCsv reads the
 * written files back with Python's csv module. initTestCase points CUserPrefs at a file in a
 * temporary folder, and init clears the store before every slot, so widths and folders kept by one
 * slot do not reach the next.
 */
#include "shell/ui/CFooterGrid.h"
#include "shell/CLogFile.h"
#include "shell/ui/CUserDialogs.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/EnterPresses.h"
#include "shell/ui/GridActions.h"
#include "shell/GridText.h"
#include "shell/ui/RecordGrid.h"
#include "SmallDisk.h"
#include "TestDb.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSettings>
#include <QStringDecoder>
#include <QSqlError>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QScopeGuard>
#include <QStandardItem>
#include <QAccessible>
#include <QDateTime>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <memory>

namespace {

// Ten after nine and before a hundred only when read as numbers; the dates
// are out of order when read as text. One name needs quoting in CSV.
const char* const kRows = "select 'Петров' as name, 9 as calls, cast('12.25' as decimal(10,2)) as amount, "
                          "timestamp'2026-01-05 10:00:00' as at "
                          "union all select 'Иванов, \"ТОО\"', 100, cast('0.25' as decimal(10,2)), "
                          "timestamp'2025-12-10 08:30:00' "
                          "union all select 'Сидоров', 10, cast('3.75' as decimal(10,2)), "
                          "timestamp'2025-12-31 23:59:59'";

QList<CGridColumn> Columns()
{
    // A '|' in a title marks a two-level title; copies and CSV titles join the parts with a space,
    // as in "Вызовы Кол-во". The two Sum footers of kRows come to 9+100+10=119 and
    // 12.25+0.25+3.75=16.25.
    return {{"name", "Абонент", CGridColumn::Footer::Text, "Итого", -1},
            {"calls", "Вызовы|Кол-во", CGridColumn::Footer::Sum, {}, -1},
            {"amount", "Вызовы|Сумма", CGridColumn::Footer::Sum, {}, -1},
            {"at", "Время", CGridColumn::Footer::None, {}, -1}};
}

QSqlQuery Rows()
{
    QSqlQuery query(TestDb::Root());
    // A failed query throws, because QVERIFY cannot be used in a function that returns a value.
    if (!query.exec(QString::fromUtf8(kRows)))
        throw std::runtime_error(query.lastError().text().toStdString());
    return query;
}

// A window with the frame's dialogs, answering the save dialog itself.
class Host : public QWidget, public CDialogsHost {
public:
    // Question always answers yes, and Message only records its text. SaveFileNameAt records the
    // proposed path, then answers with saveAs; an empty saveAs stands for a cancelled dialog.
    class FakeDialogs : public CUserDialogs {
    public:
        void Message(QWidget*, const QString&, const QString& text, Icon) override { messages << text; }
        bool Question(QWidget*, const QString&, const QString&) override { return true; }
        QString SaveFileName(QWidget*, const QString&, const QString&) override { return saveAs; }
        QString SaveFileNameAt(QWidget* parent, const QString& filter, const QString& suffix,
                               const QString& proposedName) override
        {
            proposed = proposedName;
            return SaveFileName(parent, filter, suffix);
        }
        QStringList messages;
        QString saveAs;
        QString proposed;
    };

    explicit Host(const QString& name)
    {
        // Kept column widths are keyed by the window's object name, so each test gives its host a
        // name of its own.
        setObjectName(name);
        // The export proposes a file named after this title, for example "Ведомость.csv".
        setWindowTitle(QStringLiteral("Ведомость"));
        // The layout gives each test a place to add its grids through layout().
        new QVBoxLayout(this);
        resize(700, 400);
    }
    CUserDialogs& Dialogs() override { return dialogs; }
    CLogFile* EventLog() override { return log; }
    FakeDialogs dialogs;
    // No log unless a test sets one, as saveCsvOnAFullDisk does.
    CLogFile* log = nullptr;
};

// The names in the order the grid shows them.
QStringList ShownNames(const QTableView* view)
{
    QStringList names;
    // The first shown column is the name in every grid these tests read.
    for (const QStringList& row : GridActions::ShownRows(view, false))
        names << row.first();
    return names;
}

// What a user does to widen a column: drag its right edge on the title bar.
void DragEdge(QTableView* view, int logical, int by)
{
    QHeaderView* header = view->horizontalHeader();
    QWidget* bar = header->viewport();
    // The edge is the last pixel of the section: a section at 0 with width 100 gives 99, and a
    // drag of 57 ends at 156, widening the section by 57.
    const int edge = header->sectionViewportPosition(logical) + header->sectionSize(logical) - 1;
    const QPoint from(edge, header->height() / 2);
    const QPoint to(edge + by, from.y());
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
    // The move is sent as a raw event that carries the held left button, so the header treats it
    // as a drag resize.
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, to);
}

void ClickTitle(QTableView* view, int logical)
{
    QHeaderView* header = view->horizontalHeader();
    // A click in the middle of the title, well away from either edge, sorts instead of resizing.
    const QPoint centre(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
}

// The CSV file as Python's csv module reads it.
QList<QStringList> ReadCsv(const QString& path)
{
    QProcess python;
    // The script prints the parsed rows as JSON; if python3 is missing or fails, the output is
    // empty and an empty list comes back, which then fails the comparison.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))"),
                  path});
    // waitForFinished uses Qt's default timeout.
    python.waitForFinished();
    QList<QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& field : row.toArray())
            fields << field.toString();
        rows << fields;
    }
    return rows;
}

} // namespace

class GridsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // m_dir holds user.conf and every file these tests write, for the whole run.
        QVERIFY(m_dir.isValid());
        CUserPrefs::UseFile(m_dir.filePath(QStringLiteral("user.conf")));
    }

    // QTest calls init before every test function, so each starts with no kept widths, folders or
    // pages.
    void init() { CUserPrefs::Store().clear(); }

    // A click on a title orders the rows by that column's values; the footer
    // and the result's own rows stay as they were.
    void sortingKeepsFooter_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("names");
        const QString p = QStringLiteral("Петров"), i = QStringLiteral("Иванов, \"ТОО\""),
                      s = QStringLiteral("Сидоров");
        // Calls 9, 100, 10 sorted as numbers give 9, 10, 100; sorted as text they would give "10",
        // "100", "9".
        QTest::newRow("numbers as numbers") << "calls" << 1 << QStringList{p, s, i};
        // A second click on the same title turns ascending into descending.
        QTest::newRow("again turns the order") << "calls" << 2 << QStringList{i, s, p};
        // Amounts come as decimal text, yet 0.25 < 3.75 < 12.25 by value, where as text "12.25"
        // would come before "3.75".
        QTest::newRow("decimals held as text") << "amount" << 1 << QStringList{i, s, p};
        // By time: 2025-12-10, 2025-12-31, 2026-01-05.
        QTest::newRow("dates as dates") << "at" << 1 << QStringList{i, s, p};
        // By the Russian alphabet И comes before П, which comes before С.
        QTest::newRow("text by the alphabet") << "name" << 1 << QStringList{i, p, s};
    }
    void sortingKeepsFooter()
    {
        PRICEL_REQUIRE_DB();
        QFETCH(QString, field);
        QFETCH(int, clicks);
        QFETCH(QStringList, names);
        Host host(QStringLiteral("frmSort"));
        auto* grid = new CFooterGrid(&host);
        grid->setObjectName(QStringLiteral("grid1"));
        host.layout()->addWidget(grid);
        grid->SetColumns(Columns());
        grid->Show(Rows());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Rows() returns the result's rows in the query's order, which sorting must not change.
        const QList<QStringList> before = grid->Rows();
        // The footer sums come from kRows: 9+100+10 and 12.25+0.25+3.75.
        QCOMPARE(grid->Footer(QStringLiteral("calls")), QStringLiteral("119"));
        QCOMPARE(grid->Footer(QStringLiteral("amount")), QStringLiteral("16.25"));

        // The logical column of a field is its index in FieldNames.
        const int logical = grid->FieldNames().indexOf(field);
        for (int i = 0; i < clicks; ++i)
            ClickTitle(grid->View(), logical);
        QCOMPARE(ShownNames(grid->View()), names);
        // The sort indicator must sit on the clicked column.
        QCOMPARE(grid->View()->horizontalHeader()->sortIndicatorSection(), logical);
        QCOMPARE(grid->Footer(QStringLiteral("calls")), QStringLiteral("119"));
        QCOMPARE(grid->Footer(QStringLiteral("amount")), QStringLiteral("16.25"));
        QCOMPARE(grid->Footer(QStringLiteral("name")), QStringLiteral("Итого"));
        QCOMPARE(grid->Rows(), before);
        // Row numbers count the rows as shown.
        QCOMPARE(grid->View()->model()->headerData(0, Qt::Vertical).toInt(), 1);

        // A new result is shown in the same order.
        grid->Show(Rows());
        QCOMPARE(ShownNames(grid->View()), names);
    }

    // The rows the user selects in a sorted grid are the rows of the result
    // the exports take, and the copied text shows them as the grid does.
    void copyTwoSelectedRows()
    {
        PRICEL_REQUIRE_DB();
        Host host(QStringLiteral("frmCopy"));
        auto* grid = new CFooterGrid(&host);
        grid->setObjectName(QStringLiteral("grid1"));
        host.layout()->addWidget(grid);
        grid->SetColumns(Columns());
        grid->Show(Rows());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Sorted by calls from high to low: 100, 10, 9.
        grid->SortBy(grid->FieldNames().indexOf(QStringLiteral("calls")), Qt::DescendingOrder);
        QTableView* view = grid->View();
        // Shown: Иванов (100), Сидоров (10), Петров (9); the first two chosen.
        view->selectionModel()->select(view->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(view->model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The two shown rows map back to rows 1 and 2 of the result, counting from zero in the
        // query's order, where Петров is row 0.
        QCOMPARE(grid->SelectedRows(), (QList<int>{1, 2}));

        // Titles are joined on '|', dates are shown day first with seconds, amounts keep the point
        // here and the quoted name stays as it is, since the separator is a tab.
        const QString expected = QStringLiteral("Абонент\tВызовы Кол-во\tВызовы Сумма\tВремя\n"
                                                "Иванов, \"ТОО\"\t100\t0.25\t10.12.2025 08:30:00\n"
                                                "Сидоров\t10\t3.75\t31.12.2025 23:59:59\n");
        // Compared line by line so that a failure points at the first line that differs.
        QCOMPARE(GridActions::SelectionText(view).split(QLatin1Char('\n')), expected.split(QLatin1Char('\n')));
        QApplication::clipboard()->clear();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // The menu is owned here; its actions are found by the object names "copy" and "saveCsv".
        std::unique_ptr<QMenu> menu(GridActions::ContextMenu(view, &host));
        auto* copy = menu->findChild<QAction*>(QStringLiteral("copy"));
        QVERIFY(copy);
        QCOMPARE(copy->text(), QStringLiteral("&Копировать"));
        QApplication::clipboard()->clear();
        copy->trigger();
        QCOMPARE(QApplication::clipboard()->text(), expected);

        // Nothing selected: the clipboard keeps what it had.
        view->clearSelection();
        // With nothing selected, Ctrl+C must leave the clipboard's earlier text untouched.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // "Сохранить как CSV…" writes every row as shown, with the titles; a file
    // that cannot be written is named in the message and nothing is left.
    void saveCsv()
    {
        PRICEL_REQUIRE_DB();
        Host host(QStringLiteral("frmCsv"));
        auto* grid = new CFooterGrid(&host);
        grid->setObjectName(QStringLiteral("grid1"));
        host.layout()->addWidget(grid);
        grid->SetColumns(Columns());
        grid->Show(Rows());
        // Sorted by time ascending, so the expected file lists Иванов, Сидоров, Петров.
        grid->SortBy(grid->FieldNames().indexOf(QStringLiteral("at")), Qt::AscendingOrder);

        const QString path = m_dir.filePath(QStringLiteral("rows.csv"));
        QFile old(path);
        // An existing file with "old" in it shows that the save replaces it.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        host.dialogs.saveAs = path;
        std::unique_ptr<QMenu> menu(GridActions::ContextMenu(grid->View(), &host));
        auto* save = menu->findChild<QAction*>(QStringLiteral("saveCsv"));
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("&Сохранить как CSV…"));
        save->trigger();
        // A successful save shows no message; any message text is printed on failure.
        QVERIFY2(host.dialogs.messages.isEmpty(), qPrintable(host.dialogs.messages.join('\n')));
        QCOMPARE(QFileInfo(host.dialogs.proposed).fileName(), QStringLiteral("Ведомость.csv"));
        // The file uses ISO dates and points, and the name's comma and quotes are read back intact
        // through CSV quoting.
        const QList<QStringList> expected{
            {"Абонент", "Вызовы Кол-во", "Вызовы Сумма", "Время"},
            {"Иванов, \"ТОО\"", "100", "0.25", "2025-12-10 08:30:00"},
            {"Сидоров", "10", "3.75", "2025-12-31 23:59:59"},
            {"Петров", "9", "12.25", "2026-01-05 10:00:00"},
        };
        QCOMPARE(ReadCsv(path), expected);
        // The next save proposes the folder this one went to.
        save->trigger();
        // After a save, the next proposal lies in the folder that save went to, here m_dir.
        QCOMPARE(host.dialogs.proposed, m_dir.filePath(QStringLiteral("Ведомость.csv")));

        // A folder that does not exist makes the write fail.
        const QString missing = m_dir.filePath(QStringLiteral("no-such-folder/rows.csv"));
        host.dialogs.saveAs = missing;
        save->trigger();
        QCOMPARE(host.dialogs.messages.size(), 1);
        // The message must contain the full path that could not be written.
        QVERIFY2(host.dialogs.messages.first().contains(missing), qPrintable(host.dialogs.messages.first()));
        QVERIFY(host.dialogs.messages.first().startsWith(QStringLiteral("Не удалось")));
        // No file may be created at that path.
        QVERIFY(!QFileInfo::exists(missing));

        // Cancelled: no file, no message.
        host.dialogs.saveAs.clear();
        // SaveCsv returns false on cancel, and the message count stays at 1.
        QVERIFY(!GridActions::SaveCsv(grid->View()));
        QCOMPARE(host.dialogs.messages.size(), 1);
    }

    // On a full disk (the CSV far below 16 KiB) the older file stays, the
    // message names the file and the reason, and the log has it too.
    void saveCsvOnAFullDisk()
    {
        PRICEL_REQUIRE_DB();
        SmallDisk disk;
        // Mounting a small file system needs root, so without it the test is skipped.
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        const QString path = disk.FilePath(QStringLiteral("rows.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        // Fill must take up the space left, so writing the CSV cannot succeed.
        QVERIFY(disk.Fill() > 0);
        const QString logPath = m_dir.filePath(QStringLiteral("csv-full.log"));
        CLogFile log;
        // Open takes the path as local 8-bit bytes from QFile::encodeName.
        QVERIFY(log.Open(QFile::encodeName(logPath).constData()));

        Host host(QStringLiteral("frmCsvFull"));
        host.log = &log;
        auto* grid = new CFooterGrid(&host);
        grid->setObjectName(QStringLiteral("grid1"));
        host.layout()->addWidget(grid);
        grid->SetColumns(Columns());
        grid->Show(Rows());
        host.dialogs.saveAs = path;
        // The save must fail on the full disk and show exactly one message.
        QVERIFY(!GridActions::SaveCsv(grid->View()));
        QCOMPARE(host.dialogs.messages.size(), 1);
        const QString message = host.dialogs.messages.first();
        QVERIFY2(message.contains(path) && message.contains(QStringLiteral("нет места на диске")) &&
                     message.contains(QStringLiteral("Прежний файл не изменён")),
                 qPrintable(message));
        // The earlier file still holds "old", so it was not truncated.
        QCOMPARE(TestDb::ReadFile(path), QByteArray("old"));
        // Only the filler and the original file remain, so nothing half-written is left beside
        // them.
        QCOMPARE(disk.Names(), (QStringList{QStringLiteral("filler"), QStringLiteral("rows.csv")}));
        // The log file is written in windows-1251, so it is decoded with that codec before
        // searching for the message.
        QStringDecoder cp1251("windows-1251");
        QVERIFY(QString(cp1251.decode(TestDb::ReadFile(logPath))).contains(message));
    }

    // A width the user dragged comes back when the window is opened again in
    // a later run; widths the program fits are not kept.
    void rememberedWidth()
    {
        PRICEL_REQUIRE_DB();
        const QString conf = m_dir.filePath(QStringLiteral("user.conf"));
        // Each open uses the same grid name; only the host's name changes between blocks.
        const auto open = [](Host& host) {
            auto* grid = new CFooterGrid(&host);
            grid->setObjectName(QStringLiteral("DBGridEh_AbonStat"));
            host.layout()->addWidget(grid);
            grid->SetColumns(Columns());
            grid->Show(Rows());
            host.show();
            return grid;
        };
        int dragged = 0;
        int fitted = 0;
        {
            Host host(QStringLiteral("frmTariffs"));
            CFooterGrid* grid = open(host);
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            // Column 0 was never dragged, so it has no kept width and KeptWidth gives -1.
            QCOMPARE(GridActions::KeptWidth(grid->View(), 0), -1);
            fitted = grid->View()->columnWidth(1);
            DragEdge(grid->View(), 1, 57);
            dragged = grid->View()->columnWidth(1);
            // The width must grow by exactly the 57 pixels dragged.
            QCOMPARE(dragged, fitted + 57);
        }
        // The first host's block has ended before the file is read again.
        CUserPrefs::UseFile(conf); // a new run reads the file again
        {
            Host host(QStringLiteral("frmTariffs"));
            CFooterGrid* grid = open(host);
            // The dragged width comes back from the file in the new run.
            QCOMPARE(grid->View()->columnWidth(1), dragged);
        }
        // Another window with a grid of the same name keeps its own widths.
        {
            Host host(QStringLiteral("frmOther"));
            CFooterGrid* grid = open(host);
            // Here the width is the fitted one, so kept widths depend on the window's name and not
            // only on the grid's name.
            QCOMPARE(grid->View()->columnWidth(1), fitted);
        }
    }

    // The reference grids: sorted without a proxy, so the windows' rows stay
    // the model's rows; widths kept as in the result grids.
    void recordGrid()
    {
        PRICEL_REQUIRE_DB();
        const auto open = [](Host& host, QSqlQueryModel* model) {
            QTableView* grid = RecordGrid::Make(&host, "dbgCountry");
            host.layout()->addWidget(grid);
            grid->setModel(model);
            RecordGrid::Load(model, Rows());
            // Each column has a field, a title and a width; name starts at 120 and calls gets -1.
            RecordGrid::ShowColumns(
                grid, model, model->record(),
                {{"name", QStringLiteral("Название"), 120}, {"calls", QStringLiteral("Вызовы"), -1}});
            host.show();
            return grid;
        };
        int dragged = 0;
        {
            Host host(QStringLiteral("frmCountry"));
            QSqlQueryModel model;
            QTableView* grid = open(host, &model);
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            // Model row 2 is Сидоров, in the query's order.
            grid->setCurrentIndex(model.index(2, 0)); // Сидоров
            // An ascending sort on calls gives 9, 10, 100: Петров, Сидоров, Иванов.
            ClickTitle(grid, model.record().indexOf(QStringLiteral("calls")));
            QCOMPARE(ShownNames(grid), (QStringList{"Петров", "Сидоров", "Иванов, \"ТОО\""}));
            // Sorting moves the vertical header's sections and not the model's rows, so the
            // current index keeps model row 2 while Сидоров is shown second.
            QCOMPARE(grid->currentIndex().row(), 2);
            QCOMPARE(grid->verticalHeader()->visualIndex(2), 1);
            QCOMPARE(GridActions::ShownTitles(grid), (QStringList{"Название", "Вызовы"}));

            // Read again, as the windows do after a change: still sorted.
            RecordGrid::Load(&model, Rows());
            RecordGrid::ShowColumns(
                grid, &model, model.record(),
                {{"name", QStringLiteral("Название"), 120}, {"calls", QStringLiteral("Вызовы"), -1}});
            QCOMPARE(ShownNames(grid), (QStringList{"Петров", "Сидоров", "Иванов, \"ТОО\""}));
            ClickTitle(grid, model.record().indexOf(QStringLiteral("calls")));
            // A second click turns the order into 100, 10, 9.
            QCOMPARE(ShownNames(grid), (QStringList{"Иванов, \"ТОО\"", "Сидоров", "Петров"}));

            DragEdge(grid, 0, -30);
            dragged = grid->columnWidth(0);
            // 120 minus the 30 dragged gives 90.
            QCOMPARE(dragged, 90);
        }
        // Sync writes the settings to the file, which UseFile then reads again, as a new run
        // would.
        QVERIFY(CUserPrefs::Sync());
        CUserPrefs::UseFile(m_dir.filePath(QStringLiteral("user.conf")));
        {
            Host host(QStringLiteral("frmCountry"));
            QSqlQueryModel model;
            QTableView* grid = open(host, &model);
            QCOMPARE(grid->columnWidth(0), dragged);
            // The sort is not kept between runs; the query's order comes back.
            QCOMPARE(ShownNames(grid), (QStringList{"Петров", "Иванов, \"ТОО\"", "Сидоров"})); // unsorted again
        }
    }

    // The keyboard alone: Tab and Shift+Tab leave a grid with rows (arrows
    // move inside it), Shift+F10 opens its menu as the Menu key does, and
    // Ctrl+C copies on a Russian layout too, where it comes as Ctrl+С.
    void gridKeys_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::newRow("result grid") << false;
        QTest::newRow("edited grid") << true;
    }
    void gridKeys()
    {
        QFETCH(bool, editable);
        Host host(QStringLiteral("frmKeys"));
        auto* before = new QPushButton(QStringLiteral("До"), &host);
        // The same keys are checked on a read-only grid and on an editable one.
        QTableView* grid = RecordGrid::Make(&host, "dbgKeys", editable);
        auto* after = new QPushButton(QStringLiteral("После"), &host);
        host.layout()->addWidget(before);
        host.layout()->addWidget(grid);
        host.layout()->addWidget(after);
        // A 3 by 2 model whose cells read "r<row>c<column>".
        QStandardItemModel model(3, 2);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 2; ++column)
                model.setItem(row, column, new QStandardItem(QStringLiteral("r%1c%2").arg(row).arg(column)));
        model.setHorizontalHeaderLabels({QStringLiteral("А"), QStringLiteral("Б")});
        grid->setModel(&model);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        grid->setFocus();
        grid->setCurrentIndex(model.index(0, 0));
        // Arrows move inside the grid: (0,0) goes right to (0,1), then down to (1,1).
        QTest::keyClick(grid, Qt::Key_Right);
        QCOMPARE(grid->currentIndex(), model.index(0, 1));
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->currentIndex(), model.index(1, 1));
        // Tab leaves the grid for the next button, and the current cell stays (1,1).
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        QCOMPARE(grid->currentIndex(), model.index(1, 1));
        QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), grid);
        // Backtab from the grid moves the focus to the button before it.
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), before);

        grid->setFocus();
        QApplication::clipboard()->clear();
        // The key event carries a Cyrillic letter's code and text with Ctrl, as a Russian layout
        // sends, instead of Qt::Key_C.
        QKeyEvent cyrillic(QEvent::KeyPress, 0x0421, Qt::ControlModifier, QString(QChar(0x0441)));
        QApplication::sendEvent(grid, &cyrillic);
        // The copy holds the title line and then row 1, the row the arrows ended on.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("А\tБ\nr1c0\tr1c1\n"));

        int asked = 0;
        QPoint at;
        connect(grid, &QWidget::customContextMenuRequested, &host, [&](const QPoint& pos) {
            ++asked;
            at = pos;
        });
        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_COMPARE(asked, 1);
        // Shift+F10 must place the request inside the current cell's rectangle.
        QVERIFY(grid->visualRect(grid->currentIndex()).contains(at));
        // Any popup still open is closed so it does not keep input from later tests.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }

    // An edited grid keeps the model's order: its titles do not sort.
    void editedGridDoesNotSort()
    {
        Host host(QStringLiteral("frmGroups"));
        QTableView* grid = RecordGrid::Make(&host, "DBGrid1", true);
        // An edited grid shows no sort indicator on its titles.
        QVERIFY(!grid->horizontalHeader()->isSortIndicatorShown());
        GridActions::SortBy(grid, 0, Qt::AscendingOrder);
        // SortBy on an edited grid is ignored, so no sort column is reported.
        QCOMPARE(GridActions::SortColumn(grid), -1);
    }

    // Return that no control took presses the run button.
    void enterPressesRun_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("pressed");
        // Return in a line editor clicks the enabled run button once.
        QTest::newRow("line editor") << "line" << int(Qt::NoModifier) << true << 1;
        QTest::newRow("keypad Enter") << "line" << int(Qt::KeypadModifier) << true << 1;
        // A multi-line editor keeps Return for a new line, so nothing is clicked.
        QTest::newRow("multi-line editor keeps it") << "text" << int(Qt::NoModifier) << true << 0;
        // A focused button that is not the run button takes Return itself.
        QTest::newRow("another button has the focus") << "other" << int(Qt::NoModifier) << true << 0;
        QTest::newRow("with Ctrl") << "line" << int(Qt::ControlModifier) << true << 0;
        QTest::newRow("run disabled") << "line" << int(Qt::NoModifier) << false << 0;
    }
    void enterPressesRun()
    {
        QFETCH(QString, focus);
        QFETCH(int, modifiers);
        QFETCH(bool, enabled);
        QFETCH(int, pressed);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* line = new QLineEdit(&window);
        auto* text = new QPlainTextEdit(&window);
        auto* other = new QPushButton(QStringLiteral("Экспорт"), &window);
        auto* run = new QPushButton(QStringLiteral("Старт"), &window);
        for (QWidget* w : {static_cast<QWidget*>(line), static_cast<QWidget*>(text), static_cast<QWidget*>(other),
                           static_cast<QWidget*>(run)})
            layout->addWidget(w);
        run->setEnabled(enabled);
        int clicks = 0;
        connect(run, &QPushButton::clicked, &window, [&clicks] { ++clicks; });
        // Return presses are routed to the run button for every child of the window.
        PressOnEnter(&window, run);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QWidget* target = focus == QLatin1String("line")   ? static_cast<QWidget*>(line)
                          : focus == QLatin1String("text") ? static_cast<QWidget*>(text)
                                                           : static_cast<QWidget*>(other);
        target->setFocus();
        // Rows that carry the keypad modifier send Enter; all the others send Return.
        const Qt::Key key = modifiers & Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return;
        QTest::keyClick(target, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicks, pressed);
    }

    // The order of values of one column, whatever type the server gave them.
    void valueOrder_data()
    {
        QTest::addColumn<QVariant>("left");
        QTest::addColumn<QVariant>("right");
        QTest::addColumn<bool>("less");
        QTest::newRow("9 before 10") << QVariant(9) << QVariant(10) << true;
        // "9.5" comes before "10.25" by value, though as text '1' would sort first.
        QTest::newRow("decimal text by value") << QVariant("9.5") << QVariant("10.25") << true;
        QTest::newRow("negative first") << QVariant("-3") << QVariant(2) << true;
        QTest::newRow("date-times") << QVariant(QDateTime(QDate(2025, 12, 31), QTime(23, 0)))
                                    << QVariant(QDateTime(QDate(2026, 1, 5), QTime(1, 0))) << true;
        // 2026-01-05 is later than 2025-12-10, so it is not less.
        QTest::newRow("dates") << QVariant(QDate(2026, 1, 5)) << QVariant(QDate(2025, 12, 10)) << false;
        // Empty values sort before any number, and so does empty text.
        QTest::newRow("empty first") << QVariant() << QVariant(0) << true;
        QTest::newRow("empty text is empty") << QVariant(QString()) << QVariant(-5) << true;
        // Numbers sort before text.
        QTest::newRow("numbers before text") << QVariant(100) << QVariant("абв") << true;
        // Ё comes before Ж in the alphabet.
        QTest::newRow("text by the alphabet") << QVariant("Ёлкин") << QVariant("Жуков") << true;
        // Text "7" and the number 7 are equal, so neither is less.
        QTest::newRow("equal is not less") << QVariant("7") << QVariant(7) << false;
        // "nan" is treated as text and sorts after the number 1.
        QTest::newRow("nan is text") << QVariant("nan") << QVariant(1) << false;
    }
    void valueOrder()
    {
        QFETCH(QVariant, left);
        QFETCH(QVariant, right);
        QFETCH(bool, less);
        QCOMPARE(GridText::Less(left, right), less);
        // When left is less, right must not also be less than left.
        if (less)
            QVERIFY(!GridText::Less(right, left));
    }

    // Values that would break a line or a field of the pasted table.
    void pastedText()
    {
        // A tab or newline inside a value becomes a space, so "a\tb\nc" reads "a b c" and the
        // table keeps its shape.
        QCOMPARE(GridText::TabText({"Кол-во", "Прим."}, {{"2", "a\tb\nc"}}),
                 QStringLiteral("Кол-во\tПрим.\n2\ta b c\n"));
        QCOMPARE(GridText::FlatTitle(QStringLiteral("Вызовы|Кол-во")), QStringLiteral("Вызовы Кол-во"));
        // A field with a newline is quoted; lines end with CRLF.
        QCOMPARE(GridText::Csv({"a", "b"}, {{"x\ny", "plain"}}), QByteArray("a,b\r\n\"x\ny\",plain\r\n"));
    }

    // Numbers and dates as a Russian reader and spreadsheet take them; the
    // machine form (a point, ISO dates) stays for files.
    void localeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Only a plain number gets the decimal comma: "12.50" becomes "12,50", while "1.2.3", ".5"
        // and "5." stay as they are.
        QTest::newRow("amount") << "12.50"
                                << "12,50";
        QTest::newRow("negative") << "-0.0050"
                                  << "-0,0050";
        QTest::newRow("whole") << "100"
                               << "100";
        QTest::newRow("two points") << "1.2.3"
                                    << "1.2.3";
        QTest::newRow("point first") << ".5"
                                     << ".5";
        QTest::newRow("point last") << "5."
                                    << "5.";
        QTest::newRow("text") << "ул. Ленина"
                              << "ул. Ленина";
        QTest::newRow("number in text") << "тел. 1.5"
                                        << "тел. 1.5";
        QTest::newRow("empty") << ""
                               << "";
        // ISO dates are turned to day first: 2026-11-01 becomes 01.11.2026, with the time kept.
        QTest::newRow("date-time") << "2026-11-01 08:51:42"
                                   << "01.11.2026 08:51:42";
        QTest::newRow("date") << "2026-11-30"
                              << "30.11.2026";
        // Extra digits make it not a date, so it stays as it is.
        QTest::newRow("not a date") << "2026-11-301"
                                    << "2026-11-301";
    }
    void localeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        QCOMPARE(GridText::LocaleField(text, russian), shown);
        // With the C locale LocaleField returns its input as given.
        QCOMPARE(GridText::LocaleField(text, QLocale::c()), text);
        // LocaleNumber is checked only where the text has no '-' or begins with one, so negatives
        // are checked and ISO dates are not.
        if (!text.contains(QLatin1Char('-')) || text.startsWith(QLatin1Char('-')))
            QCOMPARE(GridText::LocaleNumber(text, russian), shown);
        // 0.1+0.2-0.3 leaves a tiny remainder near 5.6e-17 that vanishes when added to 1234567.5;
        // the text must show no group separators and a comma.
        QCOMPARE(GridText::LocaleValue(QVariant(0.1 + 0.2 - 0.3 + 1234567.5), russian), QStringLiteral("1234567,5"));
    }

    // In the program's Russian locale the grid, its copied rows and its
    // footer show amounts with a decimal comma; the CSV file keeps the point.
    void amountsInRussian()
    {
        PRICEL_REQUIRE_DB();
        const QLocale before;
        // The default locale is made Russian, and the scope guard restores it even when a
        // comparison ends the test early.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        Host host(QStringLiteral("frmRussian"));
        auto* grid = new CFooterGrid(&host);
        grid->setObjectName(QStringLiteral("grid1"));
        host.layout()->addWidget(grid);
        grid->SetColumns(Columns());
        grid->Show(Rows());
        QTableView* view = grid->View();
        view->selectAll();
        const QStringList copied = GridActions::SelectionText(view).split(QLatin1Char('\n'));
        QCOMPARE(copied.value(1), QStringLiteral("Петров\t9\t12,25\t05.01.2026 10:00:00"));
        QCOMPARE(copied.value(2), QStringLiteral("Иванов, \"ТОО\"\t100\t0,25\t10.12.2025 08:30:00"));
        const int amount = grid->FieldNames().indexOf(QStringLiteral("amount"));
        const QModelIndex cell = view->model()->index(0, amount);
        // The cell's value is drawn by the delegate in the view's locale, with a comma.
        QCOMPARE(static_cast<QStyledItemDelegate*>(view->itemDelegate())->displayText(cell.data(), view->locale()),
                 QStringLiteral("12,25"));
        QCOMPARE(grid->Footer(QStringLiteral("amount")), QStringLiteral("16.25")); // the sum as exports take it

        const QString path = m_dir.filePath(QStringLiteral("russian.csv"));
        QString error;
        // WriteCsv writes straight to the path, without a dialog, and puts any failure's text in
        // error.
        QVERIFY2(GridActions::WriteCsv(view, path, &error), qPrintable(error));
        // A file takes the one rule of every CSV file: dates as 2026-01-05, numbers with a point.
        QCOMPARE(ReadCsv(path).value(1), (QStringList{"Петров", "9", "12.25", "2026-01-05 10:00:00"}));
    }

    // A column's decimals: rounded on the digits (half away from zero, as
    // the server rounds), the Russian decimal comma; the machine form and
    // anything but a plain number left as they are.
    void fixedDecimals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("shown");
        QTest::newRow("server's four decimals") << "0.7500" << 2 << "0,75";
        QTest::newRow("half up on the digits") << "1.2550" << 2 << "1,26";
        QTest::newRow("below half") << "10.5249" << 2 << "10,52";
        QTest::newRow("carried into the whole part") << "99.996" << 2 << "100,00";
        QTest::newRow("whole number") << "12" << 2 << "12,00";
        QTest::newRow("fewer digits than asked") << "3.5" << 2 << "3,50";
        QTest::newRow("negative") << "-0.125" << 2 << "-0,13";
        QTest::newRow("negative rounded to zero") << "-0.001" << 2 << "0,00";
        QTest::newRow("no decimals") << "2.5" << 0 << "3";
        QTest::newRow("per cent") << "33.3333" << 2 << "33,33";
        QTest::newRow("empty (no price)") << "" << 2 << "";
        QTest::newRow("text") << "---" << 2 << "---";
        QTest::newRow("two points") << "1.2.3" << 2 << "1.2.3";
        QTest::newRow("as given") << "0.7500" << -1 << "0.7500";
    }
    void fixedDecimals()
    {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(QString, shown);
        QCOMPARE(GridText::FixedNumber(text, decimals, QLocale(QLocale::Russian, QLocale::Russia)), shown);
        QCOMPARE(GridText::FixedNumber(text, decimals, QLocale::c()), text);
    }

    // A column with decimals shows them in the grid, its footer and copied
    // rows; the footer's sum for the exports and the CSV file keep the
    // server's digits.
    void columnDecimals()
    {
        PRICEL_REQUIRE_DB();
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        Host host(QStringLiteral("frmDecimals"));
        auto* grid = new CFooterGrid(&host);
        grid->setObjectName(QStringLiteral("grid1"));
        host.layout()->addWidget(grid);
        grid->SetColumns({{"name", "Абонент", CGridColumn::Footer::Text, "Всего", -1},
                          {"minutes", "Мин", CGridColumn::Footer::Sum, {}, -1},
                          {"price", "Стоимость|Х/Р", CGridColumn::Footer::Sum, {}, -1, 2}});
        QSqlQuery query(TestDb::Root());
        // The third row's price is null, so its cell must read empty.
        QVERIFY(query.exec(QStringLiteral("select '141101' as name, 3 as minutes, 3 * 25 / 100 as price "
                                          "union all select '141102', 1, cast('1.2550' as decimal(10,4)) "
                                          "union all select '141103', 0, null")));
        grid->Show(std::move(query));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTableView* view = grid->View();
        view->selectAll();
        // 1.2550 rounded half away from zero to two places gives "1,26", and the null price stays
        // empty.
        QCOMPARE(GridActions::SelectionText(view).split(QLatin1Char('\n')).mid(1, 3),
                 (QStringList{"141101\t3\t0,75", "141102\t1\t1,26", "141103\t0\t"}));
        // 0.75 + 1.255 = 2.005 is kept unrounded.
        QVERIFY(grid->Footer(QStringLiteral("price")).startsWith(QStringLiteral("2.005"))); // not rounded
        // The footer as drawn: the column's decimals.
        QCOMPARE(grid->ShownFooter(QStringLiteral("price")), QStringLiteral("2,01"));
        QCOMPARE(grid->ShownFooter(QStringLiteral("minutes")), QStringLiteral("4"));
        // ShownRows with false returns the machine form, here "0.75".
        QCOMPARE(GridActions::ShownRows(view, false).value(0).value(2), QStringLiteral("0.75"));
        const QString path = m_dir.filePath(QStringLiteral("decimals.csv"));
        QString error;
        QVERIFY2(GridActions::WriteCsv(view, path, &error), qPrintable(error));
        QCOMPARE(ReadCsv(path).value(1), (QStringList{"141101", "3", "0.75"}));
        // The file keeps the server's digits, written as 1.255.
        QCOMPARE(ReadCsv(path).value(2), (QStringList{"141102", "1", "1.255"}));
        // Read as shown by assistive technology too.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view);
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 2);
        QVERIFY(cell);
        // Assistive technology reads the cell's rounded text with a comma, as drawn.
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("1,26"));
    }

    // The record grids (the direction statistics): a column's decimals in
    // the grid and copied rows, the model's text in files.
    void recordGridDecimals()
    {
        QStandardItemModel model(1, 2);
        model.setData(model.index(0, 0), QStringLiteral("64-141101"));
        model.setData(model.index(0, 1), QStringLiteral("66.6667"));
        Host host(QStringLiteral("frmRecordDecimals"));
        QTableView* grid = RecordGrid::Make(&host, "records");
        grid->setModel(&model);
        // Column 1 gets two decimals.
        RecordGrid::SetDecimals(grid, 1, 2);
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        // Given a Russian locale, the shown text is rounded with a comma: 66.6667 gives 66,67.
        QCOMPARE(GridActions::ShownRows(grid, false, russian).value(0), (QStringList{"64-141101", "66,67"}));
        // Without a locale the model's text is returned unchanged.
        QCOMPARE(GridActions::ShownRows(grid, false).value(0), (QStringList{"64-141101", "66.6667"}));
    }

    // Assistive technology reads a grid as it is shown: the cells' texts as
    // drawn, no hidden column, rows in the order shown; a current cell
    // reports focus only while its grid has it, so one widget at a time does.
    void accessibleCells()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        Host host(QStringLiteral("frmAccessible"));
        QTableView* grid = RecordGrid::Make(&host, "dbgRead");
        QTableView* other = RecordGrid::Make(&host, "dbgOther");
        host.layout()->addWidget(grid);
        host.layout()->addWidget(other);
        QStandardItemModel model(2, 3);
        model.setHorizontalHeaderLabels(
            {QStringLiteral("id"), QStringLiteral("Время|вызова"), QStringLiteral("Сумма")});
        const QList<QList<QVariant>> rows{
            {7, QDateTime(QDate(2026, 11, 1), QTime(8, 51, 42)), QStringLiteral("12.50")},
            {8, QDateTime(QDate(2026, 11, 2), QTime(9, 0, 5)), QStringLiteral("0.25")},
        };
        for (int row = 0; row < rows.size(); ++row)
            for (int column = 0; column < 3; ++column) {
                auto* item = new QStandardItem;
                item->setData(rows.at(row).at(column), Qt::DisplayRole);
                model.setItem(row, column, item);
            }
        grid->setModel(&model);
        // The id column is hidden, so only two columns remain for assistive technology.
        grid->setColumnHidden(0, true);
        QStandardItemModel otherModel(1, 1);
        otherModel.setItem(0, 0, new QStandardItem(QStringLiteral("x")));
        other->setModel(&otherModel);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));

        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(iface);
        QAccessibleTableInterface* table = iface->tableInterface();
        QVERIFY(table);
        // Two columns are reported, since the hidden id is not counted.
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->rowCount(), 2);
        // The '|' in the title becomes a space.
        QCOMPARE(table->columnDescription(0), QStringLiteral("Время вызова"));
        const QStringList expected{QStringLiteral("01.11.2026 08:51:42"), QStringLiteral("12,50"),
                                   QStringLiteral("02.11.2026 09:00:05"), QStringLiteral("0,25")};
        QStringList read;
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column)
                read << table->cellAt(row, column)->text(QAccessible::Name);
        QCOMPARE(read, expected);
        // The hidden id is not there, neither as a column nor as a child.
        QVERIFY(!table->cellAt(0, 2));
        for (int i = 0; i < iface->childCount(); ++i)
            if (QAccessibleInterface* child = iface->child(i))
                QVERIFY(child->text(QAccessible::Name) != QStringLiteral("7"));
        // Sorted the other way round, rows are read in the new order.
        grid->verticalHeader()->moveSection(1, 0);
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("02.11.2026 09:00:05"));
        QCOMPARE(table->cellAt(0, 0)->tableCellInterface()->rowIndex(), 0);
        QCOMPARE(table->cellAt(0, 1)->tableCellInterface()->columnIndex(), 1);
        // The same move swaps the rows back again.
        grid->verticalHeader()->moveSection(1, 0);

        // One focus at a time: the current cell of a grid without the focus
        // does not claim it.
        grid->setCurrentIndex(model.index(0, 1));
        other->setCurrentIndex(otherModel.index(0, 0));
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        // The count includes the table itself and each of its cells that report the focused state.
        const auto focused = [](QTableView* view) {
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(view);
            int count = i->state().focused ? 1 : 0;
            for (int row = 0; row < i->tableInterface()->rowCount(); ++row)
                for (int column = 0; column < i->tableInterface()->columnCount(); ++column)
                    count += i->tableInterface()->cellAt(row, column)->state().focused ? 1 : 0;
            return count;
        };
        // Two means the grid and its current cell.
        QCOMPARE(focused(grid), 2); // the grid and its current cell
        QCOMPARE(focused(other), 0);
        // The focus child is shown cell (0,0), which is model cell (0,1).
        QCOMPARE(iface->focusChild(), table->cellAt(0, 0));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(focused(grid), 0);
        QCOMPARE(focused(other), 2);
        // Once its grid loses the focus, no cell is reported as the focus child.
        QVERIFY(!iface->focusChild());
    }

    // The user's own settings survive a new run.
    void userPrefs()
    {
        const QString conf = m_dir.filePath(QStringLiteral("user.conf"));
        QWidget window;
        window.setGeometry(120, 80, 640, 360);
        CUserPrefs::SaveGeometry(&window, QStringLiteral("frmMain"));
        CUserPrefs::SetLastSubscriber(4711);
        CUserPrefs::SetLastPage(1);
        // The folder kept is the one holding the given file.
        CUserPrefs::SetLastFolder(QStringLiteral("dbf"), m_dir.filePath(QStringLiteral("summary.dbf")));
        // A folder that does not exist is saved, to check what is proposed later.
        CUserPrefs::SetLastFolder(QStringLiteral("xlsx"), QStringLiteral("/no/such/folder/a.xlsx"));
        // The settings are written and then read again from the file, as a new run would.
        QVERIFY(CUserPrefs::Sync());
        CUserPrefs::UseFile(conf);

        QWidget again;
        QVERIFY(CUserPrefs::RestoreGeometry(&again, QStringLiteral("frmMain")));
        QCOMPARE(again.size(), QSize(640, 360));
        // A window never saved has no geometry to restore, so RestoreGeometry returns false.
        QVERIFY(!CUserPrefs::RestoreGeometry(&again, QStringLiteral("frmNever")));
        QCOMPARE(CUserPrefs::LastSubscriber().toInt(), 4711);
        QCOMPARE(CUserPrefs::LastPage(), 1);
        // The proposed path is the kept folder joined with the given file name.
        QCOMPARE(CUserPrefs::ProposedPath(QStringLiteral("dbf"), QStringLiteral("Итоги 01.2026.dbf")),
                 m_dir.filePath(QStringLiteral("Итоги 01.2026.dbf")));
        // A folder that is gone is not proposed.
        QCOMPARE(CUserPrefs::LastFolder(QStringLiteral("xlsx")), QString());
        // With no folder kept, the file is proposed in the home folder.
        QCOMPARE(CUserPrefs::ProposedPath(QStringLiteral("xlsx"), QStringLiteral("a.xlsx")),
                 QDir::home().filePath(QStringLiteral("a.xlsx")));
        // The stored page 1 wins over the default 7; once the store is cleared, the default comes
        // back.
        QCOMPARE(CUserPrefs::LastPage(7), 1);
        CUserPrefs::Store().clear();
        QCOMPARE(CUserPrefs::LastPage(7), 7);
        // After clearing, no subscriber is kept, so the value is invalid.
        QVERIFY(!CUserPrefs::LastSubscriber().isValid());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(GridsTest)
#include "grids-test.moc"
