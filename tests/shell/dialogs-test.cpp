/*
 * Checks that Qt's own boxes, file dialogs and calendar popups show Russian text on a system whose
 * locale is C, once CApplication::UseRussian has loaded Qt's translations. It also checks the
 * program's CMessageBoxDialogs boxes, which must carry the right titles, icons, buttons and
 * default button. TitleWidth must keep windows at least as wide as their titles need. FocusReturn
 * must give the focus back to the field that had it before a dialog opened. main sets the C locale
 * in the environment before QApplication exists. initTestCase runs first, and every later Russian
 * comparison depends on its checks passing.
 */
#include "shell/ui/CApplication.h"
#include "shell/ui/CUserDialogs.h"
#include "shell/ui/FocusReturn.h"
#include "shell/ui/TitleWidth.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QAbstractProxyModel>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Qt's own dialogs and the date pickers speak Russian on a system whose
// locale is plain C; the program's boxes carry the icons of their kind.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The locale must really be C, so any Russian text found later can only come from the
        // installed translations; main sets the environment that makes this hold.
        QCOMPARE(QLocale::system().name(), QStringLiteral("C"));
        // Each later comparison with Russian text depends on UseRussian reporting success here, so
        // a host without the translations fails at once with a clear reason.
        QVERIFY2(CApplication::UseRussian(qApp), "Qt's Russian translations are not installed");
    }

    void standardButtons_data()
    {
        // The button is stored as a plain int and cast back to QMessageBox::StandardButton when
        // the row is fetched.
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringLiteral("Да");
        QTest::newRow("no") << int(QMessageBox::No) << QStringLiteral("Нет");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << QStringLiteral("Отмена");
    }
    void standardButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        // The flags are built from the one fetched value, so the box holds just that button and
        // button() cannot return a different one.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание"), QStringLiteral("?"),
                        QMessageBox::StandardButtons(button));
        // Translations may mark a mnemonic with '&', so it is removed before comparing; "&Да"
        // compares as "Да".
        QCOMPARE(box.button(QMessageBox::StandardButton(button))->text().remove(QLatin1Char('&')), text);
    }

    void saveDialog()
    {
        QFileDialog dialog;
        // Only Qt's own dialog is built from child widgets; without this option findChild could
        // find no button box to read.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Save mode makes the accept button a Save button, which is the one looked up below.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')), QStringLiteral("Сохранить"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Отмена"));
    }

    // The program's save dialog is Qt's own, so its Russian translation
    // speaks; its list tells kinds, sizes and dates in Russian too.
    void programSaveDialog()
    {
        // The list needs a folder row and a file row; the one-byte file also gets a size and a
        // modification time to show.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Выписки")));
        QFile file(dir.filePath(QStringLiteral("Сводная_2026-11.dbf")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        file.close();
        // The proposed file does not exist; the dialog is only built and read, never shown or run.
        const auto dialog = CMessageBoxDialogs::SaveDialog(
            nullptr, QStringLiteral("DBF (*.dbf)"), QStringLiteral("dbf"), dir.filePath(QStringLiteral("Новая.dbf")));
        // The program's factory must choose Qt's own dialog itself, because the Russian texts
        // checked below come from it.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')), QStringLiteral("Сохранить"));
        // The view reads through this proxy, so names are found in the source file system model
        // and mapped back through the proxy to get the text as shown.
        QAbstractProxyModel* list = dialog->proxyModel();
        QVERIFY(list);
        auto* files = qobject_cast<QFileSystemModel*>(list->sourceModel());
        QVERIFY(files);
        // Column numbers follow QFileSystemModel: 0 name, 1 size, 2 kind, 3 modification date.
        const auto shown = [&](const QString& name, int column) {
            return list->mapFromSource(files->index(dir.filePath(name)).siblingAtColumn(column)).data().toString();
        };
        // QFileSystemModel fills its rows in the background, so the kind is polled until the
        // folder row has arrived.
        QTRY_COMPARE(shown(QStringLiteral("Выписки"), 2), QStringLiteral("Папка"));
        // The file's kind is expected to be built from its suffix, so "dbf" reads "Файл DBF".
        QTRY_COMPARE(shown(QStringLiteral("Сводная_2026-11.dbf"), 2), QStringLiteral("Файл DBF"));
        const QString modified = shown(QStringLiteral("Сводная_2026-11.dbf"), 3);
        // The date must be day first with four-digit year and minutes, for example "05.03.2026
        // 14:07", with no seconds and no AM/PM.
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).match(modified).hasMatch(),
            qPrintable(modified));
        const QString size = shown(QStringLiteral("Сводная_2026-11.dbf"), 1);
        // A one-byte file must not have its size shown with the English word.
        QVERIFY2(!size.contains(QStringLiteral("bytes")), qPrintable(size));
        // Each of the four column titles must contain no Latin letter at all.
        for (int column = 0; column < 4; ++column) {
            const QString title = list->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(!QRegularExpression(QStringLiteral("[A-Za-z]")).match(title).hasMatch(), qPrintable(title));
        }
    }

    // Titles are shown whole: boxes and dialogs are at least as wide as
    // their titles need, whatever the text inside.
    void titlesNotCut()
    {
        // The long title needs more width than the box's short text, so only the title can make
        // the box this wide.
        const QString title = QStringLiteral("Добавление тарифа в группу тарифов по зонам");
        const auto box = CMessageBoxDialogs::QuestionBox(nullptr, title, QStringLiteral("Да?"));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        // The failure message prints the actual width so a too-narrow box can be compared with the
        // width needed.
        QVERIFY2(box->width() >= TitleWidth::Needed(box.get()), qPrintable(QString::number(box->width())));
        box->hide();

        // The hook is set up before the dialog is built, so it is already watching when the title
        // arrives after show().
        TitleWidth::FitEveryDialog();
        QDialog dialog;
        dialog.setLayout(new QVBoxLayout);
        dialog.layout()->addWidget(new QPushButton(QStringLiteral("OK")));
        dialog.show();
        dialog.setWindowTitle(title); // set late, as a dialog does when it is shown
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The widening may come only after the title-change event is processed, so the width is
        // polled.
        QTRY_VERIFY(dialog.width() >= TitleWidth::Needed(&dialog));
        // The width needed must be more than the bare text advance, so room beyond the title's own
        // glyphs is counted.
        QVERIFY(TitleWidth::Needed(&dialog) > QFontMetrics(dialog.font()).horizontalAdvance(title));
    }

    void datePicker()
    {
        // The picker and its calendar both start at 15 January 2026, so the month button must name
        // January.
        QDateEdit picker(QDate(2026, 1, 15));
        picker.setCalendarPopup(true);
        QCalendarWidget* calendar = picker.calendarWidget();
        calendar->setSelectedDate(QDate(2026, 1, 15));
        calendar->setCurrentPage(2026, 1);
        // Qt's calendar widget names its month button with this object name.
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        QVERIFY(month);
        // Lowered so that the check does not depend on how the translation capitalises month
        // names.
        QCOMPARE(month->text().toLower(), QStringLiteral("январь"));
        // In QLocale day 1 is Monday, so its short Russian name is expected.
        QCOMPARE(calendar->locale().dayName(1, QLocale::ShortFormat).toLower(), QStringLiteral("пн"));
        // The default QLocale must be Russian here as well, with the month in its genitive form
        // after a day, as in "8 марта 2026".
        QCOMPARE(QLocale().toString(QDate(2026, 3, 8), QStringLiteral("d MMMM yyyy")), QStringLiteral("8 марта 2026"));
    }

    void boxIcons_data()
    {
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("shown");
        // Every kind except None must give the box an icon pixmap; the None row expects none.
        QTest::newRow("error") << int(CUserDialogs::Icon::Error) << true;
        QTest::newRow("warning") << int(CUserDialogs::Icon::Warning) << true;
        QTest::newRow("information") << int(CUserDialogs::Icon::Information) << true;
        QTest::newRow("none") << int(CUserDialogs::Icon::None) << false;
    }
    void boxIcons()
    {
        QFETCH(int, icon);
        QFETCH(bool, shown);
        const auto box = CMessageBoxDialogs::MessageBox(nullptr, QStringLiteral("Ошибка"), QStringLiteral("текст"),
                                                        CUserDialogs::Icon(icon));
        QCOMPARE(box->windowTitle(), QStringLiteral("Ошибка"));
        // A non-null pixmap counts as a shown icon and must match the row's flag.
        QCOMPARE(!box->iconPixmap().isNull(), shown);
        // A message box must hold a single OK button whose text is not translated, so no '&' is
        // removed before comparing.
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    }

    // After a message box, a question, a modal dialog or a dialog left open
    // beside the window closes, the field that had the focus has it again
    // (the boxes and dialogs really shown, closed by a timer).
    void focusReturnsAfterDialogs_data()
    {
        QTest::addColumn<QString>("kind");
        // One row for each kind of window that closes, each built and shown in the test below.
        for (const char* kind : {"message", "question", "modal dialog", "modeless dialog"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void focusReturnsAfterDialogs()
    {
        QFETCH(QString, kind);
        // The focus-return hook is installed before the window or any box exists.
        FocusReturn::AfterEveryDialog();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        auto* field = new QLineEdit(&window);
        auto* after = new QPushButton(QStringLiteral("Получить"), &window);
        layout->addWidget(before);
        layout->addWidget(field);
        layout->addWidget(after);
        window.show();
        // The window must be active for setFocus to give the field real keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The field sits between two focusable neighbours, so the focus could go to the wrong
        // widget after the dialog closes.
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(field->hasFocus());

        // Closes the modal box or dialog once it is up, with its focus inside.
        bool closed = false;
        // Message, Question and exec block in their own event loops, so this timer, which runs
        // inside those loops, is what closes them.
        QTimer closer;
        // Every 20 ms the timer checks again until a box is up; ticks before that change nothing.
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, &window, [&] {
            // The handler acts only on a visible modal QDialog, so ticks that come before the box
            // appears are ignored.
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || !modal->isVisible())
                return;
            // closed records that a box really appeared; the timer is stopped before reject so it
            // cannot close a second window.
            closed = true;
            closer.stop();
            modal->reject();
        });
        CMessageBoxDialogs boxes;
        if (kind == QLatin1String("message")) {
            closer.start();
            boxes.Message(&window, QStringLiteral("Дата"), QStringLiteral("Даты 31.11.2026 не существует."),
                          CUserDialogs::Icon::Warning);
        } else if (kind == QLatin1String("question")) {
            closer.start();
            // A rejected question must count as a "no", so Question returns false.
            QVERIFY(!boxes.Question(&window, QStringLiteral("Внимание"), QStringLiteral("Удалить запись?")));
        } else {
            // The dialog is a child of the window and is destroyed when this branch ends.
            QDialog dialog(&window);
            auto* edit = new QLineEdit(&dialog);
            (new QVBoxLayout(&dialog))->addWidget(edit);
            if (kind == QLatin1String("modal dialog")) {
                closer.start();
                dialog.exec();
            } else {
                // Nothing blocks here, so no timer is needed: the dialog is shown beside the
                // window, takes the focus in its own field and is then hidden, and closed is set
                // by hand.
                dialog.setModal(false);
                dialog.show();
                dialog.activateWindow();
                edit->setFocus();
                // The focus must really move into the dialog first; otherwise the field would keep
                // it whether or not focus is returned.
                QTRY_VERIFY(edit->hasFocus());
                closed = true;
                dialog.hide();
            }
        }
        // Fails if the timer never found a modal box, which would mean no box was shown at all.
        QVERIFY(closed);
        // The focus may come back only after the close is processed, so it is polled.
        QTRY_VERIFY(field->hasFocus());
        // The application's focus widget must be the field itself and not some other widget that
        // also reports focus.
        QCOMPARE(QApplication::focusWidget(), field);
    }

    void questionBox()
    {
        const auto box =
            CMessageBoxDialogs::QuestionBox(nullptr, QStringLiteral("Внимание"), QStringLiteral("Удалить запись?"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Внимание"));
        QCOMPARE(box->text(), QStringLiteral("Удалить запись?"));
        // A question box must show an icon, unlike the None case of boxIcons.
        QVERIFY(!box->iconPixmap().isNull());
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
        QCOMPARE(box->button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
        // No is the default button, so pressing Enter alone answers no.
        QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
    }
};

int main(int argc, char** argv)
{
    // Whatever the desktop says.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    qputenv("LANGUAGE", "");
    QApplication app(argc, argv);
    DialogsTest test;
    // qExec runs the private slots in the order they are declared, so initTestCase runs before the
    // rest.
    return QTest::qExec(&test, argc, argv);
}

#include "dialogs-test.moc"
