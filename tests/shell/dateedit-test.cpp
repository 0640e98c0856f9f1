/*
 * Tests the shell's date entry. It covers CDateEdit's parsing of typed text against a reference
 * date, typing into a live field key by key, Tab and mouse selection of parts, CDateTimeEdit
 * keeping its time, calendars opened from the keyboard, and RefusePeriod. Host places a labelled
 * date field between two line edits and records every message the widgets show through
 * RecordingDialogs, so refusals are counted and read without modal dialogs. Each GUI case shows
 * the host, waits until it is exposed and activates it before sending keys, so that the events
 * reach a focused widget.
 */
#include "shell/ui/CDateEdit.h"
#include "shell/ui/CUserDialogs.h"
#include "shell/ui/FormWidgets.h"
#include "shell/ui/RecordGrid.h"
#include "RecordingDialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window whose messages are kept, with a date field and a field after it.
class Host : public QWidget, public CDialogsHost {
public:
    // Lays out, from top to bottom, a line edit, the label, the date field and a second line edit.
    // The messages checked below name the field «По», the text of this label, which is the field's
    // buddy.
    Host()
    {
        auto* layout = new QVBoxLayout(this);
        before = new QLineEdit(this);
        auto* label = new QLabel(QStringLiteral("&По:"), this);
        edit = new CDateEdit(this);
        label->setBuddy(edit);
        after = new QLineEdit(this);
        layout->addWidget(before);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(after);
    }
    // Hands the widgets the recording dialogs, so each message ends up in dialogs.shown instead of
    // on screen.
    CUserDialogs& Dialogs() override { return dialogs; }
    RecordingDialogs dialogs;
    // The fields on either side let the Tab and Shift+Tab cases enter and leave the date field
    // from both directions.
    QLineEdit* before;
    CDateEdit* edit;
    QLineEdit* after;
};

} // namespace

class DateEditTest : public QObject {
    Q_OBJECT
private slots:
    // What a typed text means over 15.11.2026.
    void typedText_data()
    {
        // Every row is read over the reference date 15.11.2026.
        QTest::addColumn<QString>("typed");
        // An invalid date means the text is refused.
        QTest::addColumn<QDate>("date"); // invalid: refused
        QTest::newRow("with dots") << "01.10.2026" << QDate(2026, 10, 1);
        QTest::newRow("without dots") << "01102026" << QDate(2026, 10, 1);
        // The day 31 is checked against the typed December, not against the reference November.
        QTest::newRow("31 over November") << "31122026" << QDate(2026, 12, 31);
        QTest::newRow("short parts") << "1.2.2027" << QDate(2027, 2, 1);
        // Six digits are read as day, month and a two-digit year: 27 gives 2027 here.
        QTest::newRow("two-digit year") << "010227" << QDate(2027, 2, 1);
        // Parts left out come from the reference date: "7" keeps November 2026.
        QTest::newRow("day only") << "7" << QDate(2026, 11, 7);
        QTest::newRow("day and month") << "3112" << QDate(2026, 12, 31);
        QTest::newRow("day and month with a dot") << "31.12" << QDate(2026, 12, 31);
        QTest::newRow("no 31 November") << "31112026" << QDate();
        QTest::newRow("no 29 February 2027") << "29.02.2027" << QDate();
        QTest::newRow("month 13") << "01132026" << QDate();
        // Five digits fit neither the day-month nor the full form, so the text is refused.
        QTest::newRow("five digits") << "01102" << QDate();
        QTest::newRow("letters") << "1.x.2026" << QDate();
        // On the Russian layout ю and б sit on the keys that give the dot and the comma on the
        // Latin one, so both count as separators.
        QTest::newRow("Russian dot key") << "01ю10ю2026" << QDate(2026, 10, 1);
        QTest::newRow("Russian comma key") << "01б10б2026" << QDate(2026, 10, 1);
        QTest::newRow("slashes") << "01/10/2026" << QDate(2026, 10, 1);
        QTest::newRow("dashes") << "01-10-2026" << QDate(2026, 10, 1);
        // These rows bound the accepted years to 1990 through 2100: 1989, 2101 and 3110 are
        // refused.
        QTest::newRow("year 3110") << "30.11.3110" << QDate();
        QTest::newRow("year 1989") << "31121989" << QDate();
        QTest::newRow("year 1990") << "01011990" << QDate(1990, 1, 1);
        QTest::newRow("year 2100") << "31.12.2100" << QDate(2100, 12, 31);
        QTest::newRow("year 2101") << "01.01.2101" << QDate();
    }
    void typedText()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        QString problem;
        // Typed returns the date, or an invalid one, and fills the problem text on refusal.
        QCOMPARE(CDateEdit::Typed(typed, QDate(2026, 11, 15), &problem), date);
        // A problem is reported exactly when the text is refused.
        QCOMPARE(problem.isEmpty(), date.isValid());
    }

    // Typed into the field as the operator types: over the date shown, from
    // its first part (where a Tab puts the focus).
    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QDate>("date");
        // The number of messages expected; a refused date keeps the date already shown.
        QTest::addColumn<int>("messages");
        QTest::newRow("with dots") << "01.10.2026" << false << QDate(2026, 10, 1) << 0;
        QTest::newRow("without dots") << "01102026" << false << QDate(2026, 10, 1) << 0;
        QTest::newRow("31122026 over November") << "31122026" << false << QDate(2026, 12, 31) << 0;
        QTest::newRow("day and Enter") << "7" << true << QDate(2026, 11, 7) << 0;
        // November has no 31st, so the shown 15.11.2026 stays and one message is raised.
        QTest::newRow("impossible") << "31112026" << false << QDate(2026, 11, 15) << 1;
        QTest::newRow("impossible with dots") << "29.02.2027" << false << QDate(2026, 11, 15) << 1;
    }
    void typing()
    {
        QFETCH(QString, keys);
        QFETCH(bool, enter);
        QFETCH(QDate, date);
        QFETCH(int, messages);
        Host host;
        host.edit->setDate(QDate(2026, 11, 15));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        // A Tab focus reason puts the field on its first part, the day, as a real Tab would.
        host.edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(host.edit, keys);
        if (enter)
            QTest::keyClick(host.edit, Qt::Key_Return);
        QCOMPARE(host.edit->date(), date);
        // The text is reformatted as dd.MM.yyyy even when it was typed without dots.
        QCOMPARE(host.edit->text(), date.toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(host.dialogs.shown.size(), messages);
        if (messages)
            QVERIFY2(host.dialogs.shown.first().contains(QStringLiteral("не существует")),
                     qPrintable(host.dialogs.shown.first()));
    }

    // A day typed and left with Tab is taken; a click on the month selects
    // it, so typing replaces the month.
    void tabAndClickedSection()
    {
        Host host;
        host.edit->setDate(QDate(2026, 11, 15));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        host.edit->setFocus(Qt::TabFocusReason);
        // Typing 20 and leaving with Tab commits the day, giving 20.11.2026 with no message.
        QTest::keyClicks(host.edit, QStringLiteral("20"));
        QTest::keyClick(host.edit, Qt::Key_Tab);
        QCOMPARE(host.edit->date(), QDate(2026, 11, 20));
        QVERIFY(host.dialogs.shown.isEmpty());

        QLineEdit* line = host.edit->findChild<QLineEdit*>();
        // In "20.11.2026" the month covers characters 3 and 4, so cursor position 4 lies inside
        // it. Its on-screen rectangle gives the click point.
        line->setCursorPosition(4); // inside the month
        const QPoint month = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        // The cursor is moved back first so the click, not this call, has to select the month.
        line->setCursorPosition(0);
        QTest::mouseClick(line, Qt::LeftButton, {}, month);
        QTRY_COMPARE(line->selectedText(), QStringLiteral("11"));
        // "03" then Enter replaces only the selected month: 20.03.2026.
        QTest::keyClicks(host.edit, QStringLiteral("03"));
        QTest::keyClick(host.edit, Qt::Key_Return);
        QCOMPARE(host.edit->date(), QDate(2026, 3, 20));
    }

    // The period grid's date-time field: a typed date replaces the date and
    // keeps the time; an impossible one is refused.
    void dateTimeKeepsItsTime()
    {
        Host host;
        // A second date field added below the host's own, with a date-and-time format.
        auto* edit = new CDateTimeEdit(&host);
        host.layout()->addWidget(edit);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        edit->setDateTime(QDateTime(QDate(2026, 11, 15), QTime(23, 59, 59)));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        edit->setFocus(Qt::TabFocusReason);
        // Eight digits typed over the day part replace the whole date and leave 23:59:59
        // untouched.
        QTest::keyClicks(edit, QStringLiteral("31122026"));
        QCOMPARE(edit->dateTime(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        QCOMPARE(edit->text(), QStringLiteral("31.12.2026 23:59:59"));
        // Focusing again returns the field to its first part before the next typing.
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, QStringLiteral("31.11.2026"));
        // 31.11.2026 does not exist, so the date and time stay 31.12.2026 23:59:59 and exactly one
        // message is recorded.
        QCOMPARE(edit->dateTime(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        QCOMPARE(host.dialogs.shown.size(), 1);
        // Typed again at once over the refused one.
        QTest::keyClicks(edit, QStringLiteral("01102026"));
        QCOMPARE(edit->dateTime(), QDateTime(QDate(2026, 10, 1), QTime(23, 59, 59)));
    }

    // F4 and Alt+Down open the calendar of every date field: the windows'
    // pickers, a date-time field and the period grid's cell editor; Esc
    // closes it and leaves the date as it was, also after moving in it.
    void calendarByKeyboard_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Three fields by two key combinations make six rows, named like "picker, F4".
        const QList<std::tuple<const char*, int, int>> keys{{"F4", Qt::Key_F4, Qt::NoModifier},
                                                            {"Alt+Down", Qt::Key_Down, Qt::AltModifier}};
        for (const char* field : {"picker", "date-time", "grid cell"})
            for (const auto& [name, key, modifiers] : keys)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(field, name)))
                    << QString::fromLatin1(field) << key << modifiers;
    }
    void calendarByKeyboard()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Host host;
        // The one-cell model is used only by the grid case, which edits the date and time shown.
        QStandardItemModel model(1, 1);
        const QDateTime shown(QDate(2026, 11, 15), QTime(8, 30, 0));
        model.setData(model.index(0, 0), shown);
        QDateTimeEdit* edit = nullptr;
        if (field == QLatin1String("picker")) {
            edit = MakeDatePicker(&host, "picker");
            host.layout()->addWidget(edit);
        } else if (field == QLatin1String("date-time")) {
            auto* typed = new CDateTimeEdit(&host);
            typed->setCalendarPopup(true);
            typed->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            edit = typed;
            host.layout()->addWidget(edit);
        } else {
            // The grid is found again below by the object name given here.
            QTableView* grid = RecordGrid::Make(&host, "periods", true);
            grid->setModel(&model);
            host.layout()->addWidget(grid);
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        if (edit) {
            // The date is set after showing so each field starts from the same 15.11.2026 08:30.
            edit->setDateTime(shown);
            edit->setFocus(Qt::TabFocusReason);
        } else {
            auto* grid = host.findChild<QTableView*>(QStringLiteral("periods"));
            grid->setFocus();
            grid->setCurrentIndex(model.index(0, 0));
            // Editing the cell creates a CDateTimeEdit as a child of the grid. It is found by
            // type, and focus arrives later, so the check waits for it.
            grid->edit(model.index(0, 0));
            edit = grid->findChild<CDateTimeEdit*>();
            QVERIFY(edit);
            QTRY_VERIFY(edit->hasFocus());
        }
        QCalendarWidget* calendar = edit->calendarWidget();
        QVERIFY(calendar);
        // The calendar widget exists before it is opened, so the key press is what makes it
        // visible.
        QVERIFY(!calendar->isVisible());
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(calendar->isVisible());
        // The calendar opens on the field's current date.
        QCOMPARE(calendar->selectedDate(), shown.date());
        // A day further in the calendar, then Esc: the field keeps its date.
        QWidget* inCalendar = QApplication::focusWidget();
        // Focus must have moved into the calendar or one of its children, so the next keys act
        // there.
        QVERIFY(inCalendar && (inCalendar == calendar || calendar->isAncestorOf(inCalendar)));
        QTest::keyClick(inCalendar, Qt::Key_Right);
        QTest::keyClick(inCalendar, Qt::Key_Escape);
        QTRY_VERIFY(!calendar->isVisible());
        // After Right and Escape the date and the time are both unchanged.
        QCOMPARE(edit->dateTime(), shown);
        QVERIFY(host.dialogs.shown.isEmpty());
        // Opened again and a day chosen with Enter: that day is taken.
        QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(calendar->isVisible());
        inCalendar = QApplication::focusWidget();
        QTest::keyClick(inCalendar, Qt::Key_Right);
        QTest::keyClick(inCalendar, Qt::Key_Return);
        QTRY_VERIFY(!calendar->isVisible());
        // Right moves from the 15th to the 16th, and Return takes that day.
        QCOMPARE(edit->date(), QDate(2026, 11, 16));
    }

    // A whole date typed over whatever part is selected replaces the whole
    // date: the year entered with Shift+Tab, the month clicked, the month
    // left selected by a calendar; Russian-layout separators as dots; a year
    // out of range refused naming the field. A part typed alone and taken
    // with Enter replaces only that part.
    void wholeDateOverAnyPart_data()
    {
        // Either "backtab" (entered from the field after it with Shift+Tab) or the name of the
        // part to select.
        QTest::addColumn<QString>("how"); // how the field is entered
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QDate>("date");
        // Expected opening of the single message; empty means no message at all.
        QTest::addColumn<QString>("message");
        QTest::newRow("Shift+Tab, dots") << "backtab" << "31.10.2026" << QDate(2026, 10, 31) << "";
        QTest::newRow("Shift+Tab, digits") << "backtab" << "31102026" << QDate(2026, 10, 31) << "";
        // An out-of-range year is refused whichever way the field was entered, and the date stays
        // 15.11.2026.
        QTest::newRow("Shift+Tab, year 3110") << "backtab" << "30.11.3110" << QDate(2026, 11, 15) << "«По»: Год 3110";
        QTest::newRow("month, digits") << "month" << "05102026" << QDate(2026, 10, 5) << "";
        QTest::newRow("year, Russian dots") << "year" << "01ю10ю2026" << QDate(2026, 10, 1) << "";
        QTest::newRow("day, Russian commas") << "day" << "01б10б2026" << QDate(2026, 10, 1) << "";
        QTest::newRow("year 1989") << "day" << "01.01.1989" << QDate(2026, 11, 15) << "«По»: Год 1989";
        // A newline in the keys stands for Enter; a part typed alone replaces just that part, here
        // the month.
        QTest::newRow("month alone") << "month" << "03\n" << QDate(2026, 3, 15) << "";
        QTest::newRow("year alone") << "year" << "2027\n" << QDate(2027, 11, 15) << "";
        // 2200 typed alone into the year is outside the accepted range, so it is refused like a
        // whole date would be.
        QTest::newRow("year alone, 2200") << "year" << "2200\n" << QDate(2026, 11, 15) << "«По»: Год 2200";
    }
    void wholeDateOverAnyPart()
    {
        QFETCH(QString, how);
        QFETCH(QString, keys);
        QFETCH(QDate, date);
        QFETCH(QString, message);
        Host host;
        host.edit->setDate(QDate(2026, 11, 15));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        if (how == QLatin1String("backtab")) {
            host.after->setFocus(Qt::TabFocusReason);
            // Shift+Tab from the following field enters the date field from behind.
            QTest::keyClick(host.after, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_VERIFY(host.edit->hasFocus());
        } else {
            host.edit->setFocus(Qt::TabFocusReason);
            // For the other rows the named part is selected directly after focusing.
            host.edit->setSelectedSection(how == QLatin1String("month")  ? QDateTimeEdit::MonthSection
                                          : how == QLatin1String("year") ? QDateTimeEdit::YearSection
                                                                         : QDateTimeEdit::DaySection);
        }
        // Each character is sent as its own key event, in order.
        for (const QChar c : keys) {
            if (c == QLatin1Char('\n'))
                QTest::keyClick(host.edit, Qt::Key_Return);
            else if (c.unicode() > 127) // as the Russian layout sends it
                QTest::sendKeyEvent(QTest::Click, host.edit, Qt::Key(c.toUpper().unicode()), QString(c),
                                    Qt::NoModifier);
            else
                QTest::keyClick(host.edit, c.toLatin1());
        }
        QCOMPARE(host.edit->date(), date);
        // The shown text always matches the resulting date, refused or not.
        QCOMPARE(host.edit->text(), date.toString(QStringLiteral("dd.MM.yyyy")));
        if (message.isEmpty()) {
            QCOMPARE(host.dialogs.shown, QStringList());
        } else {
            QCOMPARE(host.dialogs.shown.size(), 1);
            // Only the opening is matched, naming the field and the year, so the rest of the
            // message stays free.
            QVERIFY2(host.dialogs.shown.first().startsWith(message), qPrintable(host.dialogs.shown.first()));
        }
    }

    // A date field is one Tab stop each way, and is entered with its day selected.
    void oneTabStop()
    {
        Host host;
        host.edit->setDate(QDate(2026, 11, 15));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        host.before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(host.before, Qt::Key_Tab);
        QTRY_VERIFY(host.edit->hasFocus());
        // Entering by Tab selects the day.
        QCOMPARE(host.edit->currentSection(), QDateTimeEdit::DaySection);
        // A second Tab leaves the field instead of moving to the month, which is what makes the
        // field a single Tab stop.
        QTest::keyClick(host.edit, Qt::Key_Tab);
        QTRY_VERIFY(host.after->hasFocus());
        QTest::keyClick(host.after, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(host.edit->hasFocus());
        QCOMPARE(host.edit->currentSection(), QDateTimeEdit::DaySection);
        QTest::keyClick(host.edit, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(host.before->hasFocus());
    }

    // A start after the end is refused, naming both dates.
    void periodRefused()
    {
        Host host;
        // Equal start and end are accepted: RefusePeriod returns false and shows nothing.
        QVERIFY(!RefusePeriod(&host, QDate(2026, 11, 1), QDate(2026, 11, 1)));
        QVERIFY(host.dialogs.shown.isEmpty());
        // A start one day after the end is refused with a single message naming both dates as
        // dd.MM.yyyy.
        QVERIFY(RefusePeriod(&host, QDate(2026, 11, 2), QDate(2026, 11, 1)));
        QCOMPARE(host.dialogs.shown, QStringList{QStringLiteral(
                                         "Начало периода (02.11.2026) позже его конца (01.11.2026): исправьте даты.")});
    }
};

// A single suite here, run through QTEST_MAIN.
QTEST_MAIN(DateEditTest)
#include "dateedit-test.moc"
