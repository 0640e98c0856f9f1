#include "shell/ui/CDateEdit.h"
#include "shell/ui/CUserDialogs.h"
#include "RecordingDialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window whose messages are kept, with a date field and a field after it.
class Host : public QWidget, public CDialogsHost {
public:
    Host()
    {
        auto* layout = new QVBoxLayout(this);
        edit = new CDateEdit(this);
        after = new QLineEdit(this);
        layout->addWidget(edit);
        layout->addWidget(after);
    }
    CUserDialogs& Dialogs() override { return dialogs; }
    RecordingDialogs dialogs;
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
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date"); // invalid: refused
        QTest::newRow("with dots") << "01.10.2026" << QDate(2026, 10, 1);
        QTest::newRow("without dots") << "01102026" << QDate(2026, 10, 1);
        QTest::newRow("31 over November") << "31122026" << QDate(2026, 12, 31);
        QTest::newRow("short parts") << "1.2.2027" << QDate(2027, 2, 1);
        QTest::newRow("two-digit year") << "010227" << QDate(2027, 2, 1);
        QTest::newRow("day only") << "7" << QDate(2026, 11, 7);
        QTest::newRow("day and month") << "3112" << QDate(2026, 12, 31);
        QTest::newRow("day and month with a dot") << "31.12" << QDate(2026, 12, 31);
        QTest::newRow("no 31 November") << "31112026" << QDate();
        QTest::newRow("no 29 February 2027") << "29.02.2027" << QDate();
        QTest::newRow("month 13") << "01132026" << QDate();
        QTest::newRow("five digits") << "01102" << QDate();
        QTest::newRow("letters") << "1.x.2026" << QDate();
    }
    void typedText()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        QString problem;
        QCOMPARE(CDateEdit::Typed(typed, QDate(2026, 11, 15), &problem), date);
        QCOMPARE(problem.isEmpty(), date.isValid());
    }

    // Typed into the field as the operator types: over the date shown, from
    // its first part (where a Tab puts the focus).
    void typing_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("messages");
        QTest::newRow("with dots") << "01.10.2026" << false << QDate(2026, 10, 1) << 0;
        QTest::newRow("without dots") << "01102026" << false << QDate(2026, 10, 1) << 0;
        QTest::newRow("31122026 over November") << "31122026" << false << QDate(2026, 12, 31) << 0;
        QTest::newRow("day and Enter") << "7" << true << QDate(2026, 11, 7) << 0;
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
        host.edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(host.edit, keys);
        if (enter)
            QTest::keyClick(host.edit, Qt::Key_Return);
        QCOMPARE(host.edit->date(), date);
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
        QTest::keyClicks(host.edit, QStringLiteral("20"));
        QTest::keyClick(host.edit, Qt::Key_Tab);
        QCOMPARE(host.edit->date(), QDate(2026, 11, 20));
        QVERIFY(host.dialogs.shown.isEmpty());

        QLineEdit* line = host.edit->findChild<QLineEdit*>();
        line->setCursorPosition(4); // inside the month
        const QPoint month = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        line->setCursorPosition(0);
        QTest::mouseClick(line, Qt::LeftButton, {}, month);
        QTRY_COMPARE(line->selectedText(), QStringLiteral("11"));
        QTest::keyClicks(host.edit, QStringLiteral("03"));
        QTest::keyClick(host.edit, Qt::Key_Return);
        QCOMPARE(host.edit->date(), QDate(2026, 3, 20));
    }

    // The period grid's date-time field: a typed date replaces the date and
    // keeps the time; an impossible one is refused.
    void dateTimeKeepsItsTime()
    {
        Host host;
        auto* edit = new CDateTimeEdit(&host);
        host.layout()->addWidget(edit);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        edit->setDateTime(QDateTime(QDate(2026, 11, 15), QTime(23, 59, 59)));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.activateWindow();
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, QStringLiteral("31122026"));
        QCOMPARE(edit->dateTime(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        QCOMPARE(edit->text(), QStringLiteral("31.12.2026 23:59:59"));
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, QStringLiteral("31.11.2026"));
        QCOMPARE(edit->dateTime(), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
        QCOMPARE(host.dialogs.shown.size(), 1);
        // Typed again at once over the refused one.
        QTest::keyClicks(edit, QStringLiteral("01102026"));
        QCOMPARE(edit->dateTime(), QDateTime(QDate(2026, 10, 1), QTime(23, 59, 59)));
    }

    // A start after the end is refused, naming both dates.
    void periodRefused()
    {
        Host host;
        QVERIFY(!RefusePeriod(&host, QDate(2026, 11, 1), QDate(2026, 11, 1)));
        QVERIFY(host.dialogs.shown.isEmpty());
        QVERIFY(RefusePeriod(&host, QDate(2026, 11, 2), QDate(2026, 11, 1)));
        QCOMPARE(host.dialogs.shown,
                 QStringList{QStringLiteral("Начало периода (02.11.2026) позже его конца (01.11.2026): исправьте даты.")});
    }
};

QTEST_MAIN(DateEditTest)
#include "dateedit-test.moc"
