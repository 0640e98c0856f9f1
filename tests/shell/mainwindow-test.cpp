/*
 * Tests the main frame and its about box against a test database: the caption, menus and
 * shortcuts, the connection at start with what is shown and logged when it fails, font scaling,
 * the frame's saved place, and the child windows. Each MainWindowTest case builds a TfrmMain from
 * an INI that TestDb writes into a fresh temporary directory. That directory is also the working
 * directory, so the Log.txt and pricel.conf the case reads are its own. RecordingDialogs takes the
 * place of the user's boxes and records each into m_shown for the checks. SampleForm counts its
 * clean-ups through a shared int and can refuse to close or fail its clean-up. The sampleForm slot
 * shows whether OpenChild keeps one window of a kind.
 */
#include "shell/db/CDbError.h"
#include "shell/ui/UiMessages.h"
#include "shell/ui/CChildForm.h"
#include "shell/db/CConnectionSequence.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/CWindowCommands.h"
#include "TestDb.h"
#include "TestMain.h"
#include "shell/ui/TfrmAbout.h"
#include "shell/ui/TfrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <stdexcept>

namespace {

// One recorded box. Question has no icon argument, so its entries carry Icon::None.
struct Shown {
    QString caption, text;
    CUserDialogs::Icon icon;
};

// Answers for the user and remembers what was shown.
class RecordingDialogs : public CUserDialogs {
public:
    // Keeps a pointer to the test's list rather than a copy, so boxes shown by the frame that owns
    // this object land in the m_shown the test checks; the list must outlive the frame.
    explicit RecordingDialogs(QList<Shown>* shown)
        : m_shown(shown)
    {
    }
    void Message(QWidget*, const QString& caption, const QString& text, Icon icon) override
    {
        m_shown->append({caption, text, icon});
    }
    // Every question is answered yes, so any confirmation the frame asks for goes ahead; it still
    // counts in m_shown.size().
    bool Question(QWidget*, const QString& caption, const QString& text) override
    {
        m_shown->append({caption, text, Icon::None});
        return true;
    }
    // No file is ever chosen: the answer is an empty name.
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }

private:
    QList<Shown>* m_shown;
};

// A child form with two switches: keepOpen refuses the close, failClose makes the clean-up throw.
// The counter is raised before the throw, so a failing clean-up still counts as one.
class SampleForm : public CChildForm {
public:
    explicit SampleForm(int* closes)
        : m_closes(closes)
    {
    }

protected:
    // With keepOpen the event is ignored before the base class sees it, so neither FormClose nor
    // the frame's clean-up of the slot happens; exitLetsChildrenKeepTheProgram relies on closes
    // staying 0.
    void closeEvent(QCloseEvent* event) override
    {
        if (keepOpen) {
            event->ignore(); // as a window over unsaved edits the operator keeps
            return;
        }
        CChildForm::closeEvent(event);
    }
    void FormClose() override
    {
        ++*m_closes;
        // Throws a CDbError of kind ConnectionLost with server-like text; childWindowRegistry
        // expects the frame to show it under UiMessages::CloseCleanupFailed and close the window
        // anyway.
        if (failClose)
            throw CDbError(QStringLiteral("Lost connection to server during query"), CError::Kind::ConnectionLost);
    }

public:
    bool failClose = false;
    bool keepOpen = false;

private:
    int* m_closes;
};

// The slot OpenChild fills: while it points at a window, OpenChild returns that window instead of
// making one, and it goes back to nullptr once the window is closed or deleted. It outlives each
// case, so the cases that use it end with it null.
SampleForm* sampleForm = nullptr;

} // namespace

// The checks that need no server; they run also where the class below skips.
class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    // Checks the dialog as designed: title, size 272x191 at the design font, label texts, and that
    // the Ok button accepts it.
    void aboutBox()
    {
        TfrmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(about.size(), QSize(272, 191));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("ProductName"))->text(),
                 QStringLiteral("Программа статистики \nи тарификации ТИВАР"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("Version"))->text(), QStringLiteral("Версия 1.01"));
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("Button1"));
        QCOMPARE(ok->text(), QStringLiteral("Ok"));
        about.show();
        ok->click();
        // Accepted, not Rejected, shows Ok is wired to accept.
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
};

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // The whole class hangs on a reachable test database; without one every case is skipped.
    void initTestCase() { PRICEL_REQUIRE_DB(); }
    void init()
    {
        // A new directory per case, made current, so the relative Log.txt read later is the one
        // this case's frame wrote and nothing carries over; the previous directory goes when the
        // old pointer is replaced.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        m_shown.clear();
        // The frame's place is kept per test.
        CUserPrefs::UseFile(m_dir->filePath(QStringLiteral("pricel.conf")));
    }
    // Detaches the preferences from this case's file before its directory is removed by the next
    // init.
    void cleanup() { CUserPrefs::UseFile({}); }

    void captionAndMenu()
    {
        // The dialogs object is handed to the frame, which owns it; it writes into m_shown.
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        // The caption ends in a build stamp: a capitalised three-letter month, the day padded with
        // a space (so " 1" to "31"), a four-digit year and the time.
        QVERIFY(QRegularExpression(QStringLiteral("^Тарификация и статистика ТИВАР Build:[A-Z][a-z]{2} [ 1-3][0-9] "
                                                  "\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(w.windowTitle())
                    .hasMatch());
        QCOMPARE(w.size(), QSize(866, 542));
        // Building the frame also sets the global frmMain to it.
        QCOMPARE(frmMain, &w);

        // Each row: object name, caption, status tip. Captions are compared with every & removed,
        // since where the keyboard letter sits is checked separately.
        const QList<QStringList> items{
            {"File1", "&Файл", "Основные команды программы"},
            {"N2", "Статистика по межстанционным направлениям", ""},
            {"N3", "Статистика по низовым направлениям", ""},
            {"ShowStat", "Статистика по ТИВАР", "Статистика соединений по ТИВАР"},
            {"ShowAbon", "Выписка абоненту", "Выборка информации по абоненту"},
            {"Report", "Отчет", ""},
            {"FileExitItem", "Выход", "Выход из программы"},
            {"Edit1", "&Справочники", ""},
            {"ShowCountry", "&Страны", "Редактирование справочника стран"},
            {"ShowZone", "Зоны", ""},
            {"ShowGroups", "Группы тарифов", "Редактирование тарифов"},
            {"N4", "ЦУЭСы", ""},
            {"Windows1", "&Окна", "Расположение и выбор открытых окон"},
            {"WindowCascade", "Каскадом", "Расположить окна каскадом"},
            {"WindowTile", "Мозаикой", "Расположить окна мозаикой"},
            {"Help1", "&Помощь", "Help topics"},
            {"HelpAboutItem", "&О программе...", "Информация о программе"},
        };
        for (const QStringList& item : items) {
            auto* action = w.findChild<QAction*>(item[0]);
            QVERIFY2(action, qPrintable(item[0]));
            // The captions as designed; the items' keyboard letters are marked besides.
            QCOMPARE(QString(action->text()).remove(QLatin1Char('&')), QString(item[1]).remove(QLatin1Char('&')));
            QVERIFY2(action->text().contains(QLatin1Char('&')), qPrintable(item[0] + " has no keyboard letter"));
            QCOMPARE(action->statusTip(), item[2]);
            // Nothing to arrange while no window is open.
            QCOMPARE(action->isEnabled(),
                     !item[0].startsWith(QStringLiteral("WindowC")) && item[0] != QStringLiteral("WindowTile"));
        }
        const QList<QAction*> top = w.menuBar()->actions();
        // Four top-level menus; the second, Edit1, is not checked by position here.
        QCOMPARE(top.size(), 4);
        QCOMPARE(top[0]->objectName(), QStringLiteral("File1"));
        QCOMPARE(top[2]->objectName(), QStringLiteral("Windows1"));
        QCOMPARE(top[3]->objectName(), QStringLiteral("Help1"));
        const QList<QAction*> file = top[0]->menu()->actions();
        // Seven entries in "Файл": the separator sits at index 5, so five items come before it and
        // one after.
        QCOMPARE(file.size(), 7);
        QVERIFY(file[5]->isSeparator());
        // The status bar keeps a fixed height of 24 pixels.
        QCOMPARE(w.statusBar()->height(), 24);
    }

    // Without the Cyrillic letters (a Latin layout): F10 reaches the menu
    // bar, the main commands have keys of their own, Ctrl+F4 and Ctrl+F6
    // close and switch the child windows.
    void keyboardReachesTheMenuAndTheWindows()
    {
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Ctrl+1 to Ctrl+9, one per window command, so each can be reached whatever the keyboard
        // layout.
        const QList<std::pair<QAction*, QKeySequence>> keys{
            {w.Action(QStringLiteral("N2")), QKeySequence(Qt::CTRL | Qt::Key_1)},
            {w.Action(QStringLiteral("N3")), QKeySequence(Qt::CTRL | Qt::Key_2)},
            {w.Action(QStringLiteral("ShowStat")), QKeySequence(Qt::CTRL | Qt::Key_3)},
            {w.Action(QStringLiteral("ShowAbon")), QKeySequence(Qt::CTRL | Qt::Key_4)},
            {w.Action(QStringLiteral("Report")), QKeySequence(Qt::CTRL | Qt::Key_5)},
            {w.Action(QStringLiteral("ShowCountry")), QKeySequence(Qt::CTRL | Qt::Key_6)},
            {w.Action(QStringLiteral("ShowZone")), QKeySequence(Qt::CTRL | Qt::Key_7)},
            {w.Action(QStringLiteral("ShowGroups")), QKeySequence(Qt::CTRL | Qt::Key_8)},
            {w.Action(QStringLiteral("N4")), QKeySequence(Qt::CTRL | Qt::Key_9)},
        };
        for (const auto& [action, key] : keys)
            QCOMPARE(action->shortcut(), key);
        // Menu letters unique within each menu.
        for (QAction* top : w.menuBar()->actions()) {
            // The signal is emitted by hand because "Окна" fills its list of windows only as it
            // opens; without it that menu would be checked half-built.
            emit top->menu()->aboutToShow();
            QSet<QChar> letters;
            for (QAction* item : top->menu()->actions()) {
                const int amp = item->text().indexOf(QLatin1Char('&'));
                if (item->isSeparator() || amp < 0)
                    continue;
                // The letter after the first &, lowered, so "&С" and "&с" count as the same
                // letter; a second item with it fails the check.
                const QChar letter = item->text().at(amp + 1).toLower();
                QVERIFY2(!letters.contains(letter), qPrintable(item->text()));
                letters.insert(letter);
            }
        }

        // Alt alone marks the first menu and gives the bar the keyboard.
        QTest::keyClick(&w, Qt::Key_Alt, Qt::AltModifier);
        // Alt pressed and released alone hands the bar the keyboard with "Файл" marked, as checked
        // right after.
        QTRY_VERIFY(w.menuBar()->hasFocus());
        QCOMPARE(w.menuBar()->activeAction(), w.Action(QStringLiteral("File1")));
        QTest::keyClick(w.menuBar(), Qt::Key_Escape);

        QTest::keyClick(&w, Qt::Key_F10);
        QCOMPARE(w.menuBar()->activeAction(), w.Action(QStringLiteral("File1")));
        QTRY_VERIFY(w.Action(QStringLiteral("File1"))->menu()->isVisible());
        QTest::keyClick(w.Action(QStringLiteral("File1"))->menu(), Qt::Key_Escape);
        QTRY_VERIFY(!w.Action(QStringLiteral("File1"))->menu()->isVisible());
        // A last Escape to whatever has the focus leaves the bar, so the key presses below reach
        // the child windows instead of the menu.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Escape);

        int closes = 0;
        // The two windows use different slots, sampleForm and the local other, so OpenChild makes
        // a second window rather than returning the first.
        SampleForm* first = w.OpenChild(sampleForm, [&] { return new SampleForm(&closes); });
        SampleForm* other = nullptr;
        SampleForm* second = w.OpenChild(other, [&] { return new SampleForm(&closes); });
        QCOMPARE(w.Mdi()->activeSubWindow()->widget(), second);
        // Ctrl+F6 moves to the next child; with two open, from the second that is the first.
        QTest::keyClick(second, Qt::Key_F6, Qt::ControlModifier);
        QCOMPARE(w.Mdi()->activeSubWindow()->widget(), first);
        // Ctrl+F4 goes through the normal close, so FormClose runs exactly once and the slot is
        // cleared.
        QTest::keyClick(first, Qt::Key_F4, Qt::ControlModifier);
        QTRY_VERIFY(sampleForm == nullptr);
        QCOMPARE(closes, 1);
        QTRY_COMPARE(w.Mdi()->activeSubWindow()->widget(), second);
        // The second window was never in sampleForm; deleting it here leaves no child behind.
        delete second;
    }

    // "Мозаикой" never widens the frame, however large the children's
    // minimum sizes: the window area scrolls instead; a maximized frame stays so.
    void tilingKeepsTheFrame()
    {
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        // 900x600 with four children of at least 700x450: tiled side by side, two columns would
        // already need 1400 pixels, so the area has to scroll instead of the frame growing.
        w.resize(900, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        int closes = 0;
        SampleForm* pointers[4] = {};
        for (SampleForm*& pointer : pointers) {
            w.OpenChild(pointer, [&] { return new SampleForm(&closes); });
            pointer->setMinimumSize(700, 450);
        }
        QApplication::processEvents();
        const QSize before = w.size();
        // Emitted before the trigger, as opening the menu would, since the arrange items start
        // disabled and windowsMenu finds them enabled after this signal.
        emit w.WindowsMenu()->aboutToShow(); // as the operator opens "Окна"
        w.Action(QStringLiteral("WindowTile"))->trigger();
        QApplication::processEvents();
        QCOMPARE(w.size(), before);
        // A minimum size hint no wider than the frame means a later layout pass cannot widen it
        // either.
        QVERIFY(w.minimumSizeHint().width() <= before.width());
        // Every child can be scrolled to.
        QTRY_VERIFY(w.Mdi()->horizontalScrollBar()->maximum() > 0 || w.Mdi()->verticalScrollBar()->maximum() > 0);

        // Second pass with the frame maximized: tiling must neither restore it nor change its
        // size.
        w.showMaximized();
        QApplication::processEvents();
        const QSize maximized = w.size();
        emit w.WindowsMenu()->aboutToShow();
        w.Action(QStringLiteral("WindowTile"))->trigger();
        QApplication::processEvents();
        QVERIFY(w.isMaximized());
        QCOMPARE(w.size(), maximized);
        for (SampleForm* pointer : pointers)
            delete pointer;
    }

    void connectsAndEnablesTheMenu()
    {
        {
            TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
            // Disabled on purpose, so the check below proves that a successful connection enables
            // it instead of finding its starting state.
            w.Action(QStringLiteral("N2"))->setEnabled(false); // whatever the state, success enables it
            w.show();
            // Connecting happens after show, so the status is polled until it reports the tariff
            // connection as made.
            QTRY_COMPARE(w.StatusText(), CConnectionSequence::kTariffOk);
            QVERIFY(w.DBTariff().isOpen());
            QVERIFY(w.DBCountry().isOpen());
            for (QAction* a :
                 {w.Action(QStringLiteral("File1")), w.Action(QStringLiteral("N2")), w.Action(QStringLiteral("N3")),
                  w.Action(QStringLiteral("ShowStat")), w.Action(QStringLiteral("ShowAbon")),
                  w.Action(QStringLiteral("Report")), w.Action(QStringLiteral("Edit1")),
                  w.Action(QStringLiteral("ShowCountry")), w.Action(QStringLiteral("ShowZone")),
                  w.Action(QStringLiteral("ShowGroups")), w.Action(QStringLiteral("N4")),
                  w.Action(QStringLiteral("Help1")), w.Action(QStringLiteral("HelpAboutItem"))})
                QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
            QVERIFY(w.isVisible());
            QVERIFY(m_shown.isEmpty());
            // FileExit1Execute hides the frame; leaving the block destroys it, which writes the
            // stop entry the log check expects.
            w.FileExit1Execute();
            QVERIFY(!w.isVisible());
        }
        const QString log = QString::fromLatin1(TestDb::ReadFile(QStringLiteral("Log.txt")));
        // The whole log from start to stop: the three messages in this order and nothing else. The
        // log is in windows-1251 and read as Latin-1, one character per byte, so each message is
        // converted to cp1251 and escaped for the pattern.
        const QRegularExpression whole(
            QStringLiteral("^\\n\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Started\\n%1%2%3\\n\\d\\d\\.\\d\\d "
                           "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\nStopped\\n$")
                .arg(QRegularExpression::escape(TestDb::Cp1251(QStringLiteral("\nПрочитали INI\n"))),
                     QRegularExpression::escape(
                         TestDb::Cp1251(QStringLiteral("\nСоединение с БД тарифов произведено успешно\n"))),
                     QRegularExpression::escape(TestDb::Cp1251(CConnectionSequence::kCountryOk))));
        QVERIFY2(whole.match(log).hasMatch(), qPrintable(log));
    }

    // The server's text, the failure line, the box; after OK the program ends.
    void wrongPasswordEndsTheProgram()
    {
        // Overrides only DataBase/password in the written INI, so the server refuses the login.
        TfrmMain w(TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/password"), QStringLiteral("bad")}}),
                   std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        QTRY_COMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_shown[0].text, QStringLiteral("Невозможно соединиться с БД тарифов.\nПроверьте правильность ввода "
                                                 "логина и пароля"));
        // No icon on this box, unlike the Error icon on a settings problem below.
        QCOMPARE(m_shown[0].icon, CUserDialogs::Icon::None);
        // RecordingDialogs returns at once, as if OK were pressed, so the frame hides itself soon
        // after.
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(w.StatusText(), CConnectionSequence::kTariffFailed);
        // After the failure these stay enabled, while N2, N3 and Edit1 are left disabled.
        for (QAction* a : {w.Action(QStringLiteral("File1")), w.Action(QStringLiteral("ShowStat")),
                           w.Action(QStringLiteral("Help1")), w.Action(QStringLiteral("HelpAboutItem")),
                           w.Action(QStringLiteral("ShowAbon")), w.Action(QStringLiteral("Report"))})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        for (QAction* a :
             {w.Action(QStringLiteral("N2")), w.Action(QStringLiteral("N3")), w.Action(QStringLiteral("Edit1"))})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        const QString log = QString::fromLatin1(TestDb::ReadFile(QStringLiteral("Log.txt")));
        QVERIFY(log.indexOf(QStringLiteral("Access denied")) <
                log.indexOf(TestDb::Cp1251(CConnectionSequence::kTariffFailed)));
        // Needed as well as the order check: a missing text gives indexOf -1, which would pass the
        // comparison above.
        QVERIFY(log.indexOf(QStringLiteral("Access denied")) > 0);
    }

    // A file read wrongly is named in the box, the status bar and the log;
    // nothing is connected (the defaults would only blame the password).
    void wrongSettingsAreNamed_data()
    {
        // %P is replaced by the test server's port. The first row is a valid port followed by an
        // inline comment, which must be refused as not an integer; the second lies outside 1 to
        // 65535.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("problem");
        QTest::newRow("comment after the port")
            << "%P ;the test server"
            << "в разделе [DataBase] ключ port = «%P ;the test server»: не целое число "
               "(комментарий пишется отдельной строкой, начиная с «;»)";
        QTest::newRow("port too large")
            << "99999999999"
            << "в разделе [DataBase] ключ port = «99999999999»: вне допустимых значений от 1 до 65535";
    }
    void wrongSettingsAreNamed()
    {
        QFETCH(QString, port);
        QFETCH(QString, problem);
        // Replaced in both, so the expected text quotes the very value written to the INI.
        port.replace(QStringLiteral("%P"), QString::number(TestDb::Port()));
        problem.replace(QStringLiteral("%P"), QString::number(TestDb::Port()));
        const QString ini = TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/port"), port}});
        // The message names the INI path first: "Файл настроек <path>: " and then the problem.
        problem.prepend(QStringLiteral("Файл настроек %1: ").arg(ini));
        TfrmMain w(ini, std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        QTRY_COMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(m_shown[0].text,
                 QStringLiteral("Программа не может начать работу: ошибка в файле настроек.\n\n") + problem);
        QCOMPARE(m_shown[0].icon, CUserDialogs::Icon::Error);
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(w.StatusText(), problem);
        // Neither a connection nor the tariff failure line: the settings are refused before any
        // connect is tried.
        QVERIFY(!w.DBTariff().isOpen());
        const QString log = QString::fromLatin1(TestDb::ReadFile(QStringLiteral("Log.txt")));
        QVERIFY2(log.contains(TestDb::Cp1251(QLatin1Char('\n') + problem + QLatin1Char('\n'))), qPrintable(log));
        QVERIFY(!log.contains(TestDb::Cp1251(CConnectionSequence::kTariffFailed)));
    }

    // A password others may read: a lasting warning in the status bar and a
    // log line; the program runs.
    void passwordOthersMayRead()
    {
        const QString ini = TestDb::WriteIni(m_dir->path());
        // Mode 0644: group and others may read the file holding the password.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther));
        const QString warning =
            QStringLiteral("Файл настроек %1 хранит пароль БД и доступен для чтения другим "
                           "пользователям (права 0644); оставьте его только владельцу: chmod 600 %1")
                .arg(ini);
        {
            TfrmMain w(ini, std::make_unique<RecordingDialogs>(&m_shown));
            w.show();
            QTRY_COMPARE(w.StatusText(), CConnectionSequence::kTariffOk);
            QVERIFY(m_shown.isEmpty());
            // The warning goes to a status bar label and the log, not a box, so m_shown stays
            // empty and the program carries on.
            QCOMPARE(w.ConfigWarningText(), warning);
            QVERIFY(w.findChild<QLabel*>(QStringLiteral("ConfigWarning"))->isVisible());
        }
        const QString log = QString::fromLatin1(TestDb::ReadFile(QStringLiteral("Log.txt")));
        QVERIFY2(log.contains(TestDb::Cp1251(QLatin1Char('\n') + warning + QLatin1Char('\n'))), qPrintable(log));

        // A freshly written INI yields no warning at all.
        TfrmMain quiet(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        QCOMPARE(quiet.ConfigWarningText(), QString());
    }

    void callRecordDatabaseMissingIsOnlyLogged()
    {
        // Only the call-record database name is wrong: the frame still connects to tariffs, shows
        // no box, keeps Edit1 enabled and logs the name but not kCountryOk.
        TfrmMain w(
            TestDb::WriteIni(m_dir->path(), {{QStringLiteral("DataBase/db_country_name"), QStringLiteral("gone")}}),
            std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        QTRY_COMPARE(w.StatusText(), CConnectionSequence::kTariffOk);
        QVERIFY(w.isVisible());
        QVERIFY(m_shown.isEmpty());
        QVERIFY(w.Action(QStringLiteral("Edit1"))->isEnabled());
        const QString log = QString::fromLatin1(TestDb::ReadFile(QStringLiteral("Log.txt")));
        QVERIFY(log.contains(QStringLiteral("gone")));
        QVERIFY(!log.contains(TestDb::Cp1251(CConnectionSequence::kCountryOk)));
    }

    void fontSize_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("points");
        // Columns: the configured fontSize, the expected width of an 80-pixel button, and the
        // expected point size, -1 meaning the form keeps its own font. A missing or non-numeric
        // value leaves the design size.
        QTest::newRow("design size") << "8" << 80 << -1;
        QTest::newRow("no key") << QString() << 80 << -1;
        QTest::newRow("twelve") << "12" << 120 << 12;
        QTest::newRow("not a number, refused") << "big" << 80 << -1;
    }
    void fontSize()
    {
        QFETCH(QString, configured);
        QFETCH(int, width);
        QFETCH(int, points);
        TfrmMain w(TestDb::WriteIni(m_dir->path(), {{QStringLiteral("Application/fontSize"), configured}}),
                   std::make_unique<RecordingDialogs>(&m_shown));
        // The form is not a child of the frame; ApplyFontSize scales whatever widget it is given.
        QWidget form;
        form.resize(400, 300);
        auto* button = new QPushButton(QStringLiteral("Получить"), &form);
        button->setGeometry(16, 8, 80, 24);
        // A grid built before the window is scaled: columns and rows scale once.
        auto* grid = new QTableView(&form);
        grid->setModel(new QStandardItemModel(2, 3, grid));
        grid->verticalHeader()->setDefaultSectionSize(20);
        grid->setColumnWidth(0, 80);
        const int designPoints = form.font().pointSize();
        w.ApplyFontSize(&form);
        QCOMPARE(button->width(), width);
        QCOMPARE(grid->columnWidth(0), width);
        // Everything scales by configured/8: for twelve, 80 becomes 120, so row height 20 becomes
        // 20*120/80 = 30 and x 16 becomes 24.
        QCOMPARE(grid->rowHeight(1), 20 * width / 80);
        QCOMPARE(button->x(), 16 * width / 80);
        QCOMPARE(form.font().pointSize(), points < 0 ? designPoints : points);
        if (points > 0)
            QCOMPARE(w.font().pointSize(), points); // the frame takes the font, not the scaling
        // The frame keeps its size of 866x542 even when its font grows.
        QCOMPARE(w.size(), QSize(866, 542));
        // The drop-down lists are windows of their own, yet follow the frame.
        for (QAction* top : w.menuBar()->actions())
            QCOMPARE(top->menu()->font().pointSize(), w.font().pointSize());
        // The status bar stays at 8 points whatever the configured size.
        QCOMPARE(w.statusBar()->font().pointSize(), 8);
    }

    // One window of a kind: a second command brings it forward; closing
    // runs its clean-up and frees it; the next command makes a fresh one.
    void childWindowRegistry()
    {
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        int closes = 0;
        int made = 0;
        auto make = [&] {
            ++made;
            return new SampleForm(&closes);
        };
        // OpenChild fills the slot and returns the window; the second call finds the slot set and
        // returns the same window without calling make.
        SampleForm* first = w.OpenChild(sampleForm, make);
        QCOMPARE(sampleForm, first);
        QCOMPARE(w.OpenChild(sampleForm, make), first);
        QCOMPARE(made, 1);
        QCOMPARE(w.Mdi()->subWindowList().size(), 1);

        // FormClose runs within close(), so closes is 1 at once, while the slot and the sub-window
        // are cleared later, hence the polling.
        QVERIFY(first->close());
        QCOMPARE(closes, 1);
        QTRY_VERIFY(sampleForm == nullptr);
        QTRY_COMPARE(w.Mdi()->subWindowList().size(), 0);

        SampleForm* second = w.OpenChild(sampleForm, make);
        QCOMPARE(made, 2);
        QCOMPARE(sampleForm, second);

        // A clean-up that fails is shown (a Russian sentence above the
        // server's text), and the window closes all the same.
        second->failClose = true;
        // Cleared so only the box from the failing clean-up is counted.
        m_shown.clear();
        QVERIFY(second->close());
        QCOMPARE(closes, 2);
        QCOMPARE(m_shown.size(), 1);
        QVERIFY(m_shown.first().text.contains(QStringLiteral("Lost connection")));
        // The box starts with the fixed sentence and a line feed, and the server's text follows
        // it.
        QVERIFY2(m_shown.first().text.startsWith(UiMessages::CloseCleanupFailed() + QLatin1Char('\n')),
                 qPrintable(m_shown.first().text));
        QTRY_VERIFY(sampleForm == nullptr);
    }

    // A menu command opens what was registered for it, through the frame's
    // one-of-a-kind rule; a command without a window does nothing.
    void commandsOpenRegisteredWindows()
    {
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        int closes = 0;
        int made = 0;
        // The registry is static, so the factory outlives this frame; both OpenCommand and the
        // menu action reach it, yet made stays 1 by the one-of-a-kind rule.
        CWindowCommands::Register(QStringLiteral("N4"), [&](TfrmMain& main) {
            main.OpenChild(sampleForm, [&] {
                ++made;
                return new SampleForm(&closes);
            });
        });
        w.OpenCommand(QStringLiteral("N4"));
        w.Action(QStringLiteral("N4"))->trigger();
        QCOMPARE(made, 1);
        QVERIFY(sampleForm != nullptr);
        QCOMPARE(w.Mdi()->subWindowList().size(), 1);
        // Deleting the window directly clears the slot too, not only closing it.
        delete sampleForm;
        QVERIFY(sampleForm == nullptr);
        // An empty function takes the entry out, so no later case calls a lambda holding
        // references to this case's locals.
        CWindowCommands::Register(QStringLiteral("N4"), {});

        QVERIFY(!CWindowCommands::IsRegistered(QStringLiteral("Report")));
        w.OpenCommand(QStringLiteral("Report"));
        // A zero wait lets queued events run, in case the command acts later.
        QTest::qWait(0);
        QCOMPARE(w.Mdi()->subWindowList().size(), 0);
        QVERIFY(m_shown.isEmpty());
    }

    // "Выход" asks every child first: one that stays open keeps the
    // program (and its unsaved edits) alive; otherwise all close with it.
    void exitLetsChildrenKeepTheProgram()
    {
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        int closes = 0;
        SampleForm* form = w.OpenChild(sampleForm, [&] { return new SampleForm(&closes); });
        // The child refuses the close, so "Выход" leaves the frame visible and FormClose never
        // runs.
        form->keepOpen = true;
        w.Action(QStringLiteral("FileExitItem"))->trigger();
        QVERIFY(w.isVisible());
        QVERIFY(sampleForm != nullptr);
        QCOMPARE(closes, 0);

        form->keepOpen = false;
        w.Action(QStringLiteral("FileExitItem"))->trigger();
        QVERIFY(!w.isVisible());
        QCOMPARE(closes, 1);
        QTRY_VERIFY(sampleForm == nullptr);
    }

    // "Окна" lists the open windows as the menu opens, the current one
    // checked; choosing one brings it forward; cascade and tile arrange them.
    void windowsMenu()
    {
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        int closes = 0;
        SampleForm* first = w.OpenChild(sampleForm, [&] { return new SampleForm(&closes); });
        first->setWindowTitle(QStringLiteral("Первое"));
        first->setObjectName(QStringLiteral("frmFirst"));
        SampleForm* other = nullptr;
        SampleForm* second = w.OpenChild(other, [&] { return new SampleForm(&closes); });
        second->setWindowTitle(QStringLiteral("Второе"));
        second->setObjectName(QStringLiteral("frmSecond"));
        QCOMPARE(w.Mdi()->activeSubWindow()->widget(), second);

        // Refreshes the menu the way opening it does and collects its checkable items, the window
        // entries, marking the checked one with " *"; they are numbered "&1", "&2" in opening
        // order.
        const auto listed = [&] {
            emit w.WindowsMenu()->aboutToShow();
            QStringList items;
            for (QAction* a : w.WindowsMenu()->actions())
                if (a->isCheckable())
                    items << a->text() + (a->isChecked() ? QStringLiteral(" *") : QString());
            return items;
        };
        QCOMPARE(listed(), QStringList({QStringLiteral("&1 Первое"), QStringLiteral("&2 Второе *")}));
        QVERIFY(w.Action(QStringLiteral("WindowCascade"))->isEnabled() &&
                w.Action(QStringLiteral("WindowTile"))->isEnabled());

        // Each window entry is named "Window_" followed by the form's object name.
        w.WindowsMenu()->findChild<QAction*>(QStringLiteral("Window_frmFirst"))->trigger();
        QCOMPARE(w.Mdi()->activeSubWindow()->widget(), first);
        QCOMPARE(listed(), QStringList({QStringLiteral("&1 Первое *"), QStringLiteral("&2 Второе")}));

        w.Action(QStringLiteral("WindowTile"))->trigger();
        // The geometry of the QMdiSubWindow that holds each form, not of the form itself.
        const QRect a = qobject_cast<QWidget*>(first->parent())->geometry();
        const QRect b = qobject_cast<QWidget*>(second->parent())->geometry();
        QVERIFY2(!a.intersects(b), "tiled windows overlap");
        w.Action(QStringLiteral("WindowCascade"))->trigger();
        QVERIFY(qobject_cast<QWidget*>(first->parent())
                    ->geometry()
                    .intersects(qobject_cast<QWidget*>(second->parent())->geometry()));

        // A closed window leaves the list.
        delete first;
        // Numbering follows the open windows: with the first gone, the second becomes "&1".
        QTRY_COMPARE(listed(), QStringList({QStringLiteral("&1 Второе *")}));
        delete second;
        QTRY_COMPARE(listed(), QStringList());
        // With no window left, cascade is disabled again.
        QVERIFY(!w.Action(QStringLiteral("WindowCascade"))->isEnabled());
    }

    // The frame opens where and as large as it was when the program ended.
    void framePlaceIsKept()
    {
        const QRect placed(70, 60, 700, 480);
        {
            TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
            w.show();
            w.setGeometry(placed);
            QTRY_COMPARE(w.geometry(), placed);
            w.FileExit1Execute();
        }
        // Reading the file again, as a new start would, picks up the place the frame saved on
        // exit.
        CUserPrefs::UseFile(m_dir->filePath(QStringLiteral("pricel.conf"))); // read again, as a new run
        TfrmMain again(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        // The size is applied when the frame is built; the position is checked once it is shown.
        QCOMPARE(again.size(), placed.size());
        again.show();
        QTRY_COMPARE(again.geometry(), placed);
    }

    // Restored from maximized, a child window stands in the middle of the frame.
    void restoredChildIsCentred()
    {
        TfrmMain w(TestDb::WriteIni(m_dir->path()), std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        int closes = 0;
        SampleForm* form = w.OpenChild(sampleForm, [&] { return new SampleForm(&closes); });
        auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget());
        // Children open maximized; showNormal is what triggers the centring.
        QVERIFY(sub->isMaximized());
        sub->showNormal();
        // Two pixels of slack (Manhattan length) allow for rounding when halving odd sizes.
        const QPoint middle = w.Mdi()->viewport()->rect().center();
        QVERIFY2(
            (sub->geometry().center() - middle).manhattanLength() <= 2,
            qPrintable(QStringLiteral("%1,%2").arg(sub->geometry().center().x()).arg(sub->geometry().center().y())));
        QVERIFY(sub->width() < w.Mdi()->viewport()->width());
        delete form;
    }

    // The about box, at the design size and scaled, opens over the middle of the frame.
    void aboutBoxCentred_data()
    {
        // The box scales by 12/8: 272 becomes 408, and 191 becomes 286.5, kept as 286.
        QTest::addColumn<QString>("fontSize");
        QTest::addColumn<QSize>("size");
        QTest::newRow("design size") << "8" << QSize(272, 191);
        QTest::newRow("twelve") << "12" << QSize(408, 286);
    }
    void aboutBoxCentred()
    {
        QFETCH(QString, fontSize);
        QFETCH(QSize, size);
        TfrmMain w(TestDb::WriteIni(m_dir->path(), {{QStringLiteral("Application/fontSize"), fontSize}}),
                   std::make_unique<RecordingDialogs>(&m_shown));
        w.show();
        w.move(40, 30);
        QRect shown;
        // HelpAbout1Execute does not return while the box is open, so this zero-delay timer runs
        // inside its loop, measures the box and then accepts it.
        QTimer::singleShot(0, &w, [&] {
            shown = frmAbout->frameGeometry();
            QCOMPARE(frmAbout->size(), size);
            for (auto* label : frmAbout->findChildren<QLabel*>()) {
                const QStringList lines = label->text().split('\n');
                for (const QString& line : lines)
                    QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width() ||
                                 label->wordWrap(),
                             qPrintable(line));
            }
            frmAbout->accept();
        });
        w.HelpAbout1Execute();
        QVERIFY(!shown.isNull());
        // Six pixels of slack, compared on frame geometry on both sides, allow for the window
        // decorations.
        QVERIFY2((shown.center() - w.frameGeometry().center()).manhattanLength() <= 6,
                 qPrintable(QStringLiteral("%1,%2").arg(shown.x()).arg(shown.y())));
        // The global frmAbout is cleared once the box has closed.
        QCOMPARE(frmAbout, nullptr);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<Shown> m_shown;
};

// Both classes run under one QApplication, so AboutBoxTest still runs when the database is
// missing.
PRICEL_TEST_MAIN(QApplication, AboutBoxTest, MainWindowTest)
#include "mainwindow-test.moc"
