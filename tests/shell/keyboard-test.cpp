#include "billing/ui/CResultPage.h"
#include "billing/ui/TfrmTariffs.h"
#include "reference/ui/TfrmAddCountry.h"
#include "reference/ui/TfrmAddGroup.h"
#include "reference/ui/TfrmAddZone.h"
#include "reference/ui/TfrmCountry.h"
#include "reference/ui/TfrmCues.h"
#include "reference/ui/TfrmGroups.h"
#include "reference/ui/TfrmZones.h"
#include "shell/ui/CWindowCommands.h"
#include "shell/ui/TfrmAbout.h"
#include "stats/ui/TfrmStat.h"
#include "TestMain.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegion>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

namespace {

// What a screen reader calls an object. A combo box reads its value as its
// name on this platform, so its name is its own accessible name or its label.
QString NameOf(QAccessibleInterface* iface)
{
    if (auto* widget = qobject_cast<QWidget*>(iface->object()); widget && !widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (iface->role() != QAccessible::ComboBox) {
        if (const QString name = iface->text(QAccessible::Name); !name.isEmpty())
            return name;
    }
    for (const auto& [label, relation] : iface->relations(QAccessible::Label)) {
        Q_UNUSED(relation);
        if (const QString name = label->text(QAccessible::Name); !name.isEmpty())
            return name;
    }
    return {};
}

QString Describe(QAccessibleInterface* iface)
{
    const QObject* object = iface->object();
    if (!object)
        return QStringLiteral("role %1").arg(int(iface->role()));
    const QObject* parent = object->parent();
    return QStringLiteral("%1 %2 (in %3 %4)")
        .arg(QLatin1String(object->metaObject()->className()), object->objectName(),
             parent ? QLatin1String(parent->metaObject()->className()) : QLatin1String("-"),
             parent ? parent->objectName() : QString());
}

// Every focusable object shown in the tree under `iface`: the ones without
// a name and the names given more than once.
void Walk(QAccessibleInterface* iface, QStringList* unnamed, QMultiMap<QString, QString>* named)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child)
            continue;
        const QAccessible::Role role = child->role();
        // Cells and titles of a grid are read through the grid.
        if (role == QAccessible::Cell || role == QAccessible::ColumnHeader || role == QAccessible::RowHeader ||
            role == QAccessible::Row)
            continue;
        const QAccessible::State state = child->state();
        if (state.invisible)
            continue;
        if (state.focusable && !state.disabled) {
            const QString name = NameOf(child);
            if (name.isEmpty())
                *unnamed << Describe(child);
            else
                named->insert(name, Describe(child));
        }
        Walk(child, unnamed, named);
    }
}

QString Problems(QWidget* window)
{
    QStringList unnamed;
    QMultiMap<QString, QString> named;
    Walk(QAccessible::queryAccessibleInterface(window), &unnamed, &named);
    QStringList problems;
    if (!unnamed.isEmpty())
        problems << QStringLiteral("без имени: ") + unnamed.join(QStringLiteral(", "));
    for (const QString& name : named.uniqueKeys())
        if (named.count(name) > 1)
            problems << QStringLiteral("«%1» у %2").arg(name, QStringList(named.values(name)).join(QStringLiteral(", ")));
    return problems.join(QStringLiteral("; "));
}

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void KeepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("accessible")))
        g_warnings << text;
    if (g_previous)
        g_previous(type, context, text);
}

} // namespace

// The windows as an operator reaches them by keyboard alone, and as a screen
// reader reads them.
class KeyboardTest : public QObject, protected WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        StartWindows();
    }
    void init()
    {
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar_tarif.group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) values "
            "(1, now(), '0.5', '0.6', 1, 'Местная'), (2, now(), '4', '4.8', 6, 'СНГ')",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (1, 50, 60, 1, '2026-01-01 00:00:00', '2026-06-30 23:59:59')",
            "insert into tivar.country (country, comment, type) values (7, 'Россия', 1), (44, 'Англия', 2)",
            "insert into tivar_tarif.country (country, groups, name) values (7, 0, 'Россия'), (44, 1, 'Англия')",
            "insert into tivar_tarif.zone (country, zone, ind, id_tariff) values (7, '495', '', 1), (44, '20', '', 2)",
            "insert into tivar.cues (id, destindex, description) values (1, '141000', 'Север'), (2, '142000', 'Юг')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (1, '141002')",
        });
        StartCase();
        OpenFrame();
        m_main->show();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    }
    void cleanup() { EndCase(); }

    // Each window's tree: every focusable object shown has a name, and no
    // two of one window share one.
    void everyFocusableObjectIsNamed()
    {
        QStringList problems;
        for (const CWindowCommands::Command& command : CWindowCommands::Table()) {
            m_main->OpenCommand(QLatin1String(command.name));
            QMdiSubWindow* sub = m_main->Mdi()->activeSubWindow();
            QVERIFY2(sub && sub->widget(), command.name);
            QWidget* window = sub->widget();
            // Every page of a window with pages.
            QList<QTabWidget*> tabs = window->findChildren<QTabWidget*>();
            const int pages = tabs.isEmpty() ? 1 : tabs.first()->count();
            for (int page = 0; page < pages; ++page) {
                if (!tabs.isEmpty())
                    tabs.first()->setCurrentIndex(page);
                if (const QString found = Problems(window); !found.isEmpty())
                    problems << QStringLiteral("%1 (страница %2): %3").arg(window->windowTitle()).arg(page).arg(found);
            }
        }
        // The dialogs of the reference windows, the modal ones as they show.
        const auto check = [&problems](QWidget* dialog) {
            if (const QString found = Problems(dialog); !found.isEmpty())
                problems << dialog->windowTitle() + QStringLiteral(": ") + found;
        };
        frmCountry->bAddCountryClick();
        frmGroups->bAddGroupClick();
        for (QWidget* dialog : {static_cast<QWidget*>(frmAddCountry), static_cast<QWidget*>(frmAddGroup)}) {
            QVERIFY(dialog && dialog->isVisible());
            check(dialog);
        }
        frmZones->ExecDialog = [&check](TfrmAddZone* dialog) {
            dialog->show();
            check(dialog);
            return int(QDialog::Rejected);
        };
        frmZones->bAddZoneClick();
        frmCues->ExecDialog = [&check](QDialog* dialog) {
            dialog->show();
            check(dialog);
            return int(QDialog::Rejected);
        };
        frmCues->tbAddCuesClick();
        frmCues->tbAddIndexClick();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Arrow keys in every grid tell the screen reader of each new cell
    // without "Cannot create accessible child interface".
    void arrowsInGridsNeedNoWarning()
    {
        QAccessible::installUpdateHandler([](QAccessibleEvent* event) { event->accessibleInterface(); });
        QAccessible::setActive(true);
        g_warnings.clear();
        g_previous = qInstallMessageHandler(KeepWarnings);
        for (const char* name : {"ShowCountry", "ShowZone", "ShowGroups", "N4"}) {
            m_main->OpenCommand(QLatin1String(name));
            QWidget* window = m_main->Mdi()->activeSubWindow()->widget();
            for (QTableView* grid : window->findChildren<QTableView*>()) {
                if (!grid->isVisible() || !grid->model() || grid->model()->rowCount() == 0)
                    continue;
                grid->setFocus();
                for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Right, Qt::Key_Left, Qt::Key_End, Qt::Key_Home,
                                    Qt::Key_PageDown})
                    QTest::keyClick(grid, key);
                grid->setCurrentIndex(grid->model()->index(0, 0)); // a hidden column, as windows set it
            }
        }
        qInstallMessageHandler(g_previous);
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }

    // A menu command reached with F10 leaves the focus where it was, as with
    // Alt: after Esc, after "О программе", after "Окна → Каскадом".
    void menuByF10GivesTheFocusBack()
    {
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        QWidget* stat = m_main->Mdi()->activeSubWindow()->widget();
        auto* field = Child<QDateEdit>(stat, "dtpBegin");
        Child<QCheckBox>(stat, "cbIncomingCallTime")->setChecked(true);
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        QWidget* had = field;
        QMenu* file = m_main->Action(QStringLiteral("File1"))->menu();
        QMenu* windows = m_main->Action(QStringLiteral("Windows1"))->menu();
        QMenu* help = m_main->Action(QStringLiteral("Help1"))->menu();

        // F10, Esc, Esc.
        QTest::keyClick(had, Qt::Key_F10);
        QTRY_VERIFY(file->isVisible());
        QTest::keyClick(file, Qt::Key_Escape);
        QTRY_VERIFY(!file->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(QApplication::focusWidget(), had);

        // F10, to "Помощь", "О программе", closed with Esc.
        QTest::keyClick(had, Qt::Key_F10);
        QTRY_VERIFY(file->isVisible());
        for (int i = 0; i < 3; ++i) // "Справочники", "Окна", "Помощь"
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
        QTRY_VERIFY(help->isVisible());
        bool aboutShown = false;
        QTimer::singleShot(0, this, [&] {
            // Once the box is up; it is closed as the operator closes it.
            QTRY_VERIFY(frmAbout && frmAbout->isVisible());
            aboutShown = true;
            QTest::keyClick(frmAbout, Qt::Key_Escape);
        });
        QTest::keyClick(help, Qt::Key_Down);
        QTest::keyClick(help, Qt::Key_Return);
        QTRY_VERIFY(aboutShown);
        // The window manager gives the frame back its activation (none here).
        QTest::qWait(50);
        if (!QApplication::activeWindow())
            m_main->activateWindow();
        QTRY_COMPARE(QApplication::focusWidget(), had);

        // F10, to "Окна", "Каскадом": the focus stays in the window (its
        // restored frame may give it to a neighbouring field), not on the
        // menu bar, and Tab goes on within that window.
        QTest::keyClick(had, Qt::Key_F10);
        QTRY_VERIFY(file->isVisible());
        QTest::keyClick(file, Qt::Key_Right);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
        QTRY_VERIFY(windows->isVisible());
        // A menu reached with the arrows opens on its first item.
        if (!windows->activeAction())
            QTest::keyClick(windows, Qt::Key_Down);
        QCOMPARE(windows->activeAction()->objectName(), QStringLiteral("WindowCascade"));
        QTest::keyClick(windows, Qt::Key_Return);
        QTRY_VERIFY(!windows->isVisible());
        QVERIFY(stat->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(stat->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(m_main->Mdi()->activeSubWindow()->widget(), stat);
    }

    // A maximised window fills the whole area, at every font size and on
    // both screen sizes, however it was opened (first, over another
    // maximised one, after a restore) and after the frame is resized.
    void maximisedWindowsFillTheArea_data()
    {
        QTest::addColumn<QString>("fontSize");
        QTest::addColumn<QSize>("frame");
        for (const char* size : {"8", "10", "12"})
            for (const QSize frame : {QSize(1024, 768), QSize(1280, 800)})
                QTest::newRow(qPrintable(QStringLiteral("%1 pt, %2x%3").arg(QLatin1String(size)).arg(frame.width()).arg(frame.height())))
                    << QString::fromLatin1(size) << frame;
    }
    void maximisedWindowsFillTheArea()
    {
        QFETCH(QString, fontSize);
        QFETCH(QSize, frame);
        OpenFrame({{QStringLiteral("Application/fontSize"), fontSize}});
        m_main->show();
        m_main->resize(frame);
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_COMPARE(m_main->size(), frame);
        QMdiArea* mdi = m_main->Mdi();
        QStringList problems;
        const auto check = [&](const QString& when) {
            QApplication::processEvents();
            for (QMdiSubWindow* sub : mdi->subWindowList()) {
                if (!sub->isMaximized() || !sub->isVisible())
                    continue;
                const QRect area = mdi->viewport()->rect();
                if (sub->geometry() != area)
                    problems << QStringLiteral("%1, %2: %3,%4 %5x%6 in %7x%8")
                                    .arg(when, sub->widget()->windowTitle())
                                    .arg(sub->x()).arg(sub->y()).arg(sub->width()).arg(sub->height())
                                    .arg(area.width()).arg(area.height());
            }
        };
        for (const CWindowCommands::Command& command : CWindowCommands::Table()) {
            m_main->OpenCommand(QLatin1String(command.name));
            check(QStringLiteral("opened"));
            // The field it chose has the focus (so Enter runs it), opened
            // first or over another window: the browser's "Получить".
            QWidget* focus = QApplication::focusWidget();
            const QWidget* chosen = QLatin1String(command.name) == QLatin1String("ShowStat")
                                        ? Child<QPushButton>(frmStat, "bOk")
                                        : nullptr;
            if (!focus || !mdi->activeSubWindow()->isAncestorOf(focus) || (chosen && focus != chosen))
                problems << QStringLiteral("%1: the focus is on %2")
                                .arg(mdi->activeSubWindow()->widget()->windowTitle(),
                                     focus ? focus->objectName() + QLatin1Char(' ') + QLatin1String(focus->metaObject()->className())
                                           : QStringLiteral("nothing"));
        }
        QMdiSubWindow* active = mdi->activeSubWindow();
        active->showNormal();
        active->showMaximized();
        check(QStringLiteral("maximised again"));
        m_main->resize(frame - QSize(100, 60));
        QTRY_COMPARE(m_main->size(), frame - QSize(100, 60));
        check(QStringLiteral("frame smaller"));
        m_main->resize(frame);
        QTRY_COMPARE(m_main->size(), frame);
        check(QStringLiteral("frame larger"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A grid's columns of a given width follow the font size as the rest
    // of the window does, also when its rows come after the window is
    // built ("ЦУЭС Южный и Восточный" was cut at 12 points).
    void gridColumnsFollowTheFontSize()
    {
        QList<int> widths;
        for (const char* size : {"8", "12"}) {
            OpenFrame({{QStringLiteral("Application/fontSize"), QLatin1String(size)}});
            m_main->show();
            m_main->OpenCommand(QStringLiteral("N4"));
            auto* centres = Child<QTableView>(frmCues, "DBGrid1");
            QTRY_COMPARE(centres->model()->rowCount(), 2);
            int shown = 0;
            for (int c = 0; c < centres->model()->columnCount(); ++c)
                if (!centres->isColumnHidden(c))
                    widths << centres->columnWidth(c), ++shown;
            QCOMPARE(shown, 2);
        }
        QCOMPARE(widths.mid(2), (QList<int>{widths.at(0) * 12 / 8, widths.at(1) * 12 / 8}));
    }

    // "Каскадом" with all nine windows on 1024x768: each lies wholly inside
    // the area, and a part of each title bar is not covered by the windows
    // above it, so each can be reached by pointing too.
    void cascadeFitsTheArea_data()
    {
        QTest::addColumn<QString>("fontSize");
        for (const char* size : {"8", "12"})
            QTest::newRow(size) << QString::fromLatin1(size);
    }
    void cascadeFitsTheArea()
    {
        QFETCH(QString, fontSize);
        OpenFrame({{QStringLiteral("Application/fontSize"), fontSize}});
        m_main->show();
        m_main->resize(1024, 768);
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_COMPARE(m_main->size(), QSize(1024, 768));
        for (const CWindowCommands::Command& command : CWindowCommands::Table())
            m_main->OpenCommand(QLatin1String(command.name));
        QMdiArea* mdi = m_main->Mdi();
        QCOMPARE(mdi->subWindowList().size(), 9);
        QMenu* windows = m_main->Action(QStringLiteral("Windows1"))->menu();
        emit windows->aboutToShow(); // lists the windows, enables the commands
        QAction* cascade = m_main->Action(QStringLiteral("WindowCascade"));
        QVERIFY(cascade && cascade->isEnabled());
        cascade->trigger();
        QApplication::processEvents();
        QCOMPARE(m_main->size(), QSize(1024, 768));
        const QRect area = mdi->viewport()->rect();
        const QList<QMdiSubWindow*> stack = mdi->subWindowList(QMdiArea::StackingOrder); // bottom first
        QStringList problems;
        for (int i = 0; i < stack.size(); ++i) {
            QMdiSubWindow* sub = stack.at(i);
            const QString title = sub->widget()->windowTitle();
            if (sub->isMaximized() || sub->isMinimized())
                problems << title + QStringLiteral(": not a plain window");
            if (!area.contains(sub->geometry()))
                problems << QStringLiteral("%1: %2,%3 %4x%5 beyond %6x%7")
                                .arg(title)
                                .arg(sub->x()).arg(sub->y()).arg(sub->width()).arg(sub->height())
                                .arg(area.width()).arg(area.height());
            // The title bar: the frame above the window's contents.
            const QRect bar(sub->geometry().topLeft(), QSize(sub->width(), sub->widget()->mapTo(sub, QPoint(0, 0)).y()));
            QRegion shown(bar.intersected(area));
            for (int j = i + 1; j < stack.size(); ++j)
                shown -= stack.at(j)->geometry();
            if (bar.height() < 10 || shown.boundingRect().height() < bar.height() / 2 || shown.boundingRect().width() < 40)
                problems << title + QStringLiteral(": title bar hidden");
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Ctrl+F6 to a window whose field lies beyond the right edge of the area
    // scrolls the area to it.
    void nextWindowIsScrolledTo()
    {
        m_main->resize(700, 500);
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        QMdiSubWindow* far = m_main->Mdi()->activeSubWindow();
        far->showNormal();
        far->resize(500, 350);
        m_main->OpenCommand(QStringLiteral("ShowCountry"));
        QMdiSubWindow* near = m_main->Mdi()->activeSubWindow();
        near->showNormal();
        near->move(0, 0);
        far->move(1400, 0); // as "Мозаикой" may place it with many windows
        QWidget* viewport = m_main->Mdi()->viewport();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ControlModifier);
        QTRY_COMPARE(m_main->Mdi()->activeSubWindow(), far);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus && far->isAncestorOf(focus));
        QTRY_VERIFY2(viewport->rect().contains(QRect(focus->mapTo(viewport, QPoint(0, 0)), focus->size())),
                     qPrintable(QStringLiteral("%1 at %2").arg(focus->objectName()).arg(focus->mapTo(viewport, QPoint(0, 0)).x())));
    }

    // The statement window: Alt+N puts the focus on the page's run button,
    // so Enter runs it; "Получить" without a subscriber says so.
    void statementPagesByKeys()
    {
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        auto* pages = w->findChild<QTabWidget*>();
        QVERIFY(pages);
        const QList<std::pair<Qt::Key, QPushButton*>> starts{
            {Qt::Key_2, Child<QPushButton>(w, "BitBtn_GetAll")},
            {Qt::Key_3, Child<CResultPage>(w, "TabSheet_Unpriced")->RunButton()},
            {Qt::Key_4, Child<CResultPage>(w, "TabSheet_Compare")->RunButton()},
        };
        for (const auto& [key, button] : starts) {
            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_1, Qt::AltModifier);
        auto* subscriber = Child<QComboBox>(w, "dblcbAbonents");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(subscriber));
        subscriber->setCurrentIndex(-1);
        m_shown.clear();
        Child<QPushButton>(w, "bStart")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown.first().contains(QStringLiteral("«Абонент»")), qPrintable(m_shown.first()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(subscriber));
    }

    // "DBF" saved by keyboard: the focus is on the button again once the
    // file is written, not on a page tab.
    void focusAfterTheDbfSave()
    {
        const QDate month = TfrmTariffs::DefaultPeriod(QDate::currentDate()).first;
        TestDb::ExecAll({
            "insert into tivar.ind (country, zone, ind, comment, ispipe) values (64,141,101,'a',0)",
            "insert into tivar_tarif.group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, "
            "period_end) values (2, 150, 250, 2, '2000-01-01 00:00:00', '2099-12-31 23:59:59')",
            QStringLiteral("insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, calledNumber, "
                           "out_country, out_zone, out_ind, duration) values (64,141,101,'%1 12:00:00','2012',44,20,"
                           "12,61)")
                .arg(month.toString(QStringLiteral("yyyy-MM-10"))),
        });
        m_main->OpenCommand(QStringLiteral("ShowAbon"));
        TfrmTariffs* w = frmTariffs;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::AltModifier);
        auto* run = Child<QPushButton>(w, "BitBtn_GetAll");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(run));
        QTest::keyClick(run, Qt::Key_Space);
        QTRY_VERIFY(!w->findChild<QWidget*>(QStringLiteral("JobProgress"))->isVisible());
        auto* dbf = Child<QPushButton>(w, "BitBtn_GetAll_DBF");
        QTRY_VERIFY(dbf->isEnabled());
        // Tab from "Получить" past "MS Excel" to "DBF".
        while (QApplication::focusWidget() != dbf) {
            QWidget* before = QApplication::focusWidget();
            QTest::keyClick(before, Qt::Key_Tab);
            QVERIFY2(QApplication::focusWidget() != run, "Tab went round without reaching DBF");
        }
        m_dialogs->saveAs = m_exports->filePath(QStringLiteral("three.dbf"));
        QTest::keyClick(dbf, Qt::Key_Space);
        QTRY_VERIFY(QFile::exists(m_dialogs->saveAs));
        QTRY_VERIFY(!w->findChild<QWidget*>(QStringLiteral("JobProgress"))->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dbf));
    }

    // The call browser's dates count only with "Учитывать время исходящего
    // вызова": disabled without it.
    void browserDatesFollowTheirBox()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        TfrmStat* w = frmStat;
        auto* box = Child<QCheckBox>(w, "cbIncomingCallTime");
        QVERIFY(!box->isChecked());
        QVERIFY(!Child<QDateEdit>(w, "dtpBegin")->isEnabled() && !Child<QDateEdit>(w, "dtpEnd")->isEnabled());
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        QVERIFY(Child<QDateEdit>(w, "dtpBegin")->isEnabled() && Child<QDateEdit>(w, "dtpEnd")->isEnabled());
        QTest::keyClick(box, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Child<QDateEdit>(w, "dtpBegin")));
    }

    // Shift+F10 on the chart opens its menu, its item with a letter.
    void chartMenuByKeyboard()
    {
        m_main->OpenCommand(QStringLiteral("N3"));
        QWidget* w = m_main->Mdi()->activeSubWindow()->widget();
        auto* view = Child<QWidget>(w, "ChartView");
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        auto* save = menu->findChild<QAction*>(QStringLiteral("saveChart"));
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("&Сохранить диаграмму…"));
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // Keys of one layout work on the others: Ctrl+Ф (a lone Russian
    // layout) selects all, Alt+A (a lone Latin one) opens "Файл".
    void keysOnEveryLayout()
    {
        m_main->OpenCommand(QStringLiteral("ShowStat"));
        QWidget* w = m_main->Mdi()->activeSubWindow()->widget();
        auto* field = new QLineEdit(QStringLiteral("141101"), w);
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->deselect();
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key(0x0424), QStringLiteral("ф"), Qt::ControlModifier);
        QCOMPARE(field->selectedText(), QStringLiteral("141101"));
        QMenu* file = m_main->Action(QStringLiteral("File1"))->menu();
        QTest::keyClick(field, Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(file->isVisible());
        QTest::keyClick(file, Qt::Key_Escape);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    }

    // A new group and a new centre become the current rows; a cancelled
    // period edit leaves no mark.
    void newRowsAreCurrent()
    {
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        TfrmGroups* g = frmGroups;
        g->bAddGroupClick();
        Child<QLineEdit>(frmAddGroup, "Edit1")->setText(QStringLiteral("1"));
        Child<QLineEdit>(frmAddGroup, "Edit2")->setText(QStringLiteral("2"));
        Child<QLineEdit>(frmAddGroup, "eImpulse")->setText(QStringLiteral("1"));
        Child<QLineEdit>(frmAddGroup, "Edit3")->setText(QStringLiteral("Новая"));
        Child<QPushButton>(frmAddGroup, "bAddG")->click();
        QCOMPARE(g->SelectedGroupId(), 3);

        m_main->OpenCommand(QStringLiteral("N4"));
        TfrmCues* c = frmCues;
        auto* centres = Child<QTableView>(c, "DBGrid1");
        centres->setCurrentIndex(centres->model()->index(0, 1));
        c->ExecDialog = [](QDialog* d) {
            Child<QLineEdit>(d, "Edit1")->setText(QStringLiteral("140000"));
            Child<QLineEdit>(d, "Edit2")->setText(QStringLiteral("Запад"));
            return int(QDialog::Accepted);
        };
        c->tbAddCuesClick();
        QCOMPARE(centres->currentIndex().row(), 2);
        QCOMPARE(centres->currentIndex().data().toString(), QStringLiteral("Запад"));
        // The number dialog says which centre it adds to.
        QString told;
        c->ExecDialog = [&told](QDialog* d) {
            told = Child<QLabel>(d, "CentreName")->text();
            return int(QDialog::Rejected);
        };
        c->tbAddIndexClick();
        QCOMPARE(told, QStringLiteral("ЦУЭС: Запад (индекс назначения 140000)"));

        // A cancelled period edit leaves no ✎ mark.
        m_main->OpenCommand(QStringLiteral("ShowGroups"));
        auto* periods = Child<QTableView>(g, "DBGrid1");
        g->findChild<QTableView*>(QStringLiteral("dsbGroups"))->setCurrentIndex(
            Child<QTableView>(g, "dsbGroups")->model()->index(0, 0));
        QAbstractItemModel* m = periods->model();
        QTRY_COMPARE(m->rowCount(), 1);
        QVERIFY(m->setData(m->index(0, 2), 77));
        QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QStringLiteral("✎"));
        QSignalSpy marks(m, &QAbstractItemModel::headerDataChanged);
        periods->setFocus();
        QTest::keyClick(periods, Qt::Key_Escape);
        QVERIFY(m->headerData(0, Qt::Vertical).toString() != QStringLiteral("✎"));
        QVERIFY(!marks.isEmpty());
    }
};

PRICEL_TEST_MAIN(QApplication, KeyboardTest)
#include "keyboard-test.moc"
