/*
 * Tests the reference of ЦУЭС centres and their indexes, first through the store's validation
 * alone and then through the centres window opened from the main menu against a test database.
 * Each window case starts from the same two centres and five index rows, replaces the window's
 * dialog execution with a function that fills in the fields and returns a result, and then checks
 * the database rows, the window's models, the messages shown and the bytes written to Log.txt.
 * Server-side refusals are produced with a trigger, and one case shows a real modal dialog to
 * check where the keyboard focus goes afterwards.
 */
#include "reference/CCuesStore.h"
#include "reference/ui/TfrmAddCues.h"
#include "reference/ui/TfrmAddCuesIndex.h"
#include "reference/ui/TfrmCues.h"
#include "TestMain.h"
#include "WindowFixture.h"

#include <QDir>
#include <QLineEdit>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QPushButton>
#include <QApplication>
#include <QToolButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

QString LogText()
{
    // Reads the log byte for byte as Latin-1, so each byte becomes one character; the expected
    // texts are passed through TestDb::Cp1251 before they are searched for in it.
    return QString::fromLatin1(TestDb::ReadFile(QStringLiteral("Log.txt")));
}

} // namespace

// The checks that need no server; they run also where the class below skips.
class CuesRulesTest : public QObject {
    Q_OBJECT
private slots:
    void tooLong()
    {
        // The limits are exact: 17 characters of destination index or 256 of description are
        // refused, while 16 and 255 pass. These are the same lengths the dialogs set as maxLength
        // in addAndChangeCentre and numbers.
        QVERIFY(!CCuesStore::ValidateCentre(QString(17, 'x'), "a").isEmpty());
        QVERIFY(CCuesStore::ValidateCentre(QString(17, 'x'), "a").contains(QStringLiteral("Индекс назначения")));
        QVERIFY(CCuesStore::ValidateCentre("1", QString(256, 'x')).contains(QStringLiteral("Краткое описание")));
        QVERIFY(CCuesStore::ValidateCentre(QString(16, 'x'), QString(255, 'x')).isEmpty());
        QVERIFY(!CCuesStore::ValidateIndex(QString(17, '1')).isEmpty());
    }
};

class CuesTest : public QObject, protected WindowFixture {
    Q_OBJECT
private slots:
    // Skips the whole class when no database is available; CuesRulesTest still runs, because
    // PRICEL_TEST_MAIN runs both classes.
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        StartWindows();
    }
    void init()
    {
        TestDb::Clear();
        QFile::remove(QStringLiteral("Log.txt"));
        // Index 141001 is under both centres and 'abc' is under centre 2, so centre 1 has three
        // indexes and centre 2 has two, as opensFromTheMenu checks.
        TestDb::ExecAll({
            "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100'), (2, 'Юг', '142100')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (1, '141002'), (1, '141003'), "
            "(2, '141001'), (2, 'abc')",
        });
        StartCase();
        OpenFrame();
        // Opening the command N4 sets the frmCues global, which each case then uses through m_w.
        m_main->OpenCommand(QStringLiteral("N4"));
        m_w = frmCues;
        QVERIFY(m_w);
    }
    void cleanup() { EndCase(); }

    void opensFromTheMenu()
    {
        QCOMPARE(m_w->windowTitle(), QStringLiteral("Справочник ЦУЭСов"));
        QCOMPARE(Child<QSqlQueryModel>(m_w, "qGet")->rowCount(), 2);
        QCOMPARE(m_w->CurrentId(), 1LL);
        QCOMPARE(Child<QStandardItemModel>(m_w, "qIndex")->rowCount(), 3);
        // A second N4 must not create another window: frmCues still points to the same one.
        m_main->OpenCommand(QStringLiteral("N4")); // the same window comes forward
        QCOMPARE(frmCues, m_w);
        m_w->SelectCentre(2);
        QCOMPARE(Child<QStandardItemModel>(m_w, "qIndex")->rowCount(), 2);
    }

    // Typed texts go in as typed; every change is logged and shown again.
    void addAndChangeCentre()
    {
        QStringList seen;
        // ExecDialog stands in for running the modal dialog. It sees the dialog after the window
        // has filled it, and what it returns is taken as the dialog's result.
        m_w->ExecDialog = [&seen](QDialog* d) {
            auto* dialog = static_cast<TfrmAddCues*>(d);
            seen << dialog->windowTitle() << QString::number(Child<QLineEdit>(dialog, "Edit1")->maxLength())
                 << QString::number(Child<QLineEdit>(dialog, "Edit2")->maxLength());
            Child<QLineEdit>(dialog, "Edit1")->setText("143'100");
            Child<QLineEdit>(dialog, "Edit2")->setText("О'Брайен \"Восток\"");
            return int(QDialog::Accepted);
        };
        m_w->tbAddCuesClick();
        QCOMPARE(seen, QStringList({"Добавить ЦУЭС", "16", "255"}));
        // The new centre gets id 3, after the two inserted in init. The apostrophes and double
        // quotes arrive in the row unchanged.
        QCOMPARE(TestDb::Rows("select id, destindex, description from tivar.cues where id=3"),
                 QStringList{"3|143'100|О'Брайен \"Восток\""});
        QCOMPARE(Child<QSqlQueryModel>(m_w, "qGet")->rowCount(), 3);
        QVERIFY(LogText().contains(TestDb::Cp1251(QStringLiteral("\nДобавлен ЦУЭС О'Брайен \"Восток\""))));

        m_w->SelectCentre(2);
        seen.clear();
        m_w->ExecDialog = [&seen](QDialog* d) {
            auto* dialog = static_cast<TfrmAddCues*>(d);
            seen << dialog->windowTitle() << Child<QLineEdit>(dialog, "Edit1")->text()
                 << Child<QLineEdit>(dialog, "Edit2")->text();
            Child<QLineEdit>(dialog, "Edit2")->setText("Юг'2");
            return int(QDialog::Accepted);
        };
        m_w->tbUpdateCuesClick();
        // The change dialog opens with the selected centre's current values, so seen records
        // 142100 and Юг before Edit2 is overwritten.
        QCOMPARE(seen, QStringList({"Изменить ЦУЭС", "142100", "Юг"}));
        QCOMPARE(TestDb::Rows("select description from tivar.cues where id=2"), QStringList{"Юг'2"});
        QCOMPARE(m_w->CurrentId(), 2LL);
        QCOMPARE(Child<QStandardItemModel>(m_w, "qIndex")->rowCount(), 2);
        QVERIFY(LogText().contains(TestDb::Cp1251(QStringLiteral("\nИзменен ЦУЭС Юг'2"))));
    }

    // A statement the server refuses, from the button as the user presses
    // it: the window's Russian sentence above the server's own text (never
    // the bare English text), the same in the log, and the list shows what
    // the server holds.
    void refusedActionSaysWhatFailed()
    {
        // The trigger makes every delete on tivar.cues fail with the text the test then expects to
        // see. Here the delete is reached through the real button and its yes/no question.
        TestDb::Exec("create trigger tivar.cues_refuse before delete on tivar.cues for each row "
                     "signal sqlstate '45000' set message_text = 'Refused by the test trigger'");
        // The destructor drops the trigger even when a QVERIFY returns early. It swallows
        // exceptions, because an exception leaving a destructor during that return would end the
        // program.
        struct DropTrigger {
            ~DropTrigger()
            {
                try {
                    TestDb::Exec("drop trigger if exists tivar.cues_refuse");
                } catch (const std::exception&) {
                }
            }
        } dropTrigger;
        m_w->SelectCentre(2);
        m_shown.clear();
        Child<QToolButton>(m_w, "tbDeleteCues")->click(); // the question is answered yes
        QVERIFY(!m_shown.isEmpty());
        const QString shown = m_shown.last();
        // The message box puts the window's sentence and the server's text on separate lines,
        // while the log line below joins them with a space after a leading ": ".
        QCOMPARE(shown, QStringLiteral("Не удалось удалить ЦУЭС.\nRefused by the test trigger"));
        QVERIFY(LogText().contains(
            TestDb::Cp1251(QStringLiteral("\n: Не удалось удалить ЦУЭС. Refused by the test trigger\n"))));
        // The refused row is still there, and the list is reloaded from the server rather than
        // having the row removed locally.
        QCOMPARE(TestDb::Rows("select count(*) from tivar.cues where id=2"), QStringList{"1"});
        QCOMPARE(Child<QSqlQueryModel>(m_w, "qGet")->rowCount(), 2);
    }

    // Cancelled, or a field left empty: nothing changes, nothing is logged.
    void cancelOrEmpty_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("destindex");
        QTest::addColumn<QString>("description");
        // The index dialog receives description when destindex is set and nothing otherwise. For
        // example, the "cancel" row types "x" but rejects, while "no description" accepts with an
        // empty number.
        QTest::newRow("cancel") << int(QDialog::Rejected) << "1"
                                << "x";
        QTest::newRow("no number") << int(QDialog::Accepted) << ""
                                   << "x";
        QTest::newRow("no description") << int(QDialog::Accepted) << "1"
                                        << "";
    }
    void cancelOrEmpty()
    {
        QFETCH(int, result);
        QFETCH(QString, destindex);
        QFETCH(QString, description);
        const QByteArray logBefore = TestDb::ReadFile(QStringLiteral("Log.txt"));
        // One function serves all three dialogs. The centre dialogs get both fields, and any other
        // dialog is treated as the index dialog, whose number field is Edit1.
        m_w->ExecDialog = [&](QDialog* d) -> int {
            if (auto* c = qobject_cast<TfrmAddCues*>(d)) {
                Child<QLineEdit>(c, "Edit1")->setText(destindex);
                Child<QLineEdit>(c, "Edit2")->setText(description);
            } else {
                Child<QLineEdit>(d, "Edit1")->setText(destindex.isEmpty() ? QString() : description);
            }
            return result;
        };
        m_w->tbAddCuesClick();
        m_w->tbUpdateCuesClick();
        m_w->tbAddIndexClick();
        QCOMPARE(TestDb::Rows("select count(*) from tivar.cues"), QStringList{"2"});
        QCOMPARE(TestDb::Rows("select description from tivar.cues where id=1"), QStringList{"Север"});
        QCOMPARE(TestDb::Rows("select count(*) from tivar.cues_index"), QStringList{"5"});
        // Comparing the raw bytes of the log proves that not even an empty line was written.
        QCOMPARE(TestDb::ReadFile(QStringLiteral("Log.txt")), logBefore);
        // After each dialog closes, its global pointer must be null again.
        QVERIFY(!frmAddCues && !frmAddCuesIndex);
    }

    // OK with an empty field says which one and keeps the dialog open with
    // what was typed; the buttons read "OK" and "Отмена".
    void emptyFieldIsSaidAndTheTextKept()
    {
        QStringList seen;
        m_w->ExecDialog = [&seen, this](QDialog* d) {
            if (auto* dialog = qobject_cast<TfrmAddCues*>(d)) {
                seen << Child<QPushButton>(dialog, "BitBtn1")->text() << Child<QPushButton>(dialog, "BitBtn2")->text();
                Child<QLineEdit>(dialog, "Edit1")->setText("143100");
                // Accepting with an empty description must leave the result at 0 (Rejected), so
                // the dialog stays open with Edit1 unchanged and the reason already in m_shown.
                dialog->accept(); // no description yet
                seen << QString::number(dialog->result()) << Child<QLineEdit>(dialog, "Edit1")->text()
                     << m_shown.join('|');
                Child<QLineEdit>(dialog, "Edit2")->setText("Восток");
                // The second accept, with both fields filled, is the one whose result the window
                // acts on, creating centre 3.
                dialog->accept();
                return dialog->result();
            }
            auto* dialog = static_cast<TfrmAddCuesIndex*>(d);
            seen << Child<QPushButton>(dialog, "BitBtn2")->text();
            dialog->accept(); // no number
            seen << QString::number(dialog->result()) << m_shown.last();
            // Rejected is returned after the refused accept, so no index is written and only the
            // message is checked.
            return int(QDialog::Rejected);
        };
        m_w->tbAddCuesClick();
        m_w->tbAddIndexClick();
        QCOMPARE(seen, QStringList({"OK", "Отмена", "0", "143100", "Заполните поле \"Краткое описание\".", "Отмена",
                                    "0", "Заполните поле \"Индекс принадлежащий ЦУЭС\"."}));
        QCOMPARE(TestDb::Rows("select destindex, description from tivar.cues where id=3"),
                 QStringList{"143100|Восток"});
    }

    // The centre dialog really shown (closed by a timer, as the operator
    // would press Esc): the button that opened it has the focus again.
    void focusBackAfterTheDialog()
    {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        auto* add = Child<QToolButton>(m_w, "tbAddCues");
        add->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(add->hasFocus());
        bool shown = false;
        // The timer polls every 20 ms because keyClick does not return until the dialog's own
        // event loop ends. The timer rejects the first visible modal dialog it finds, as Esc
        // would.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, m_w, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            shown = true;
            closer.stop();
            dialog->reject();
        });
        closer.start();
        QTest::keyClick(add, Qt::Key_Space); // the keyboard's click
        QVERIFY(shown);
        // Focus may come back only after further events, so QTRY_COMPARE waits for it instead of
        // checking once.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(add));
        QCOMPARE(Child<QSqlQueryModel>(m_w, "qGet")->rowCount(), 2);
    }

    void deleteCentre()
    {
        // Centre 3 has no indexes; it is used to show that deleting such a centre asks no
        // question.
        TestDb::Exec("insert into tivar.cues (id, description, destindex) values (3, 'Пустой', '1')");
        m_w->SelectCentre(1);
        // With the answer set to no, only the question is shown. It names the three indexes of
        // centre 1, and nothing is deleted.
        m_dialogs->yes = false;
        m_w->tbDeleteCuesClick();
        QCOMPARE(m_shown, QStringList{CCuesStore::DeleteQuestion(3)});
        QVERIFY(m_shown.at(0).contains(QStringLiteral("ссылается 3 индексов?")));
        QCOMPARE(TestDb::Rows("select count(*) from tivar.cues_index where id_cues=1"), QStringList{"3"});
        m_dialogs->yes = true;
        m_w->tbDeleteCuesClick();
        QCOMPARE(TestDb::Rows("select id from tivar.cues order by id"), QStringList({"2", "3"}));
        // Of the five index rows, only centre 2's two remain, so the deletion also took centre 1's
        // three indexes.
        QCOMPARE(TestDb::Rows("select count(*) from tivar.cues_index"), QStringList{"2"});
        QVERIFY(
            LogText().contains(TestDb::Cp1251(QStringLiteral("\nУдален ЦУЭС Север и все инжексы ссылющиеся на него"))));

        // Without numbers: no question.
        m_shown.clear();
        m_w->SelectCentre(3);
        m_w->tbDeleteCuesClick();
        QVERIFY(m_shown.isEmpty());
        QCOMPARE(TestDb::Rows("select id from tivar.cues"), QStringList{"2"});
        QVERIFY(LogText().contains(TestDb::Cp1251(QStringLiteral("\nУдален ЦУЭС Пустой"))));
        // One centre is left, and the index list shows centre 2's two indexes.
        QCOMPARE(Child<QSqlQueryModel>(m_w, "qGet")->rowCount(), 1);
        QCOMPARE(Child<QStandardItemModel>(m_w, "qIndex")->rowCount(), 2);
    }

    // A number under two centres deleted under one stays under the other; a
    // number with letters is deleted like any other.
    void numbers()
    {
        m_w->SelectCentre(2);
        QStringList seen;
        m_w->ExecDialog = [&seen](QDialog* d) {
            auto* dialog = static_cast<TfrmAddCuesIndex*>(d);
            seen << dialog->windowTitle() << QString::number(Child<QLineEdit>(dialog, "Edit1")->maxLength());
            // The number with an apostrophe is stored as typed, like the centre texts in
            // addAndChangeCentre.
            Child<QLineEdit>(dialog, "Edit1")->setText("14'1004");
            return int(QDialog::Accepted);
        };
        m_w->tbAddIndexClick();
        QCOMPARE(seen, QStringList({"Добавить индекс ЦУЭС", "16"}));
        QCOMPARE(TestDb::Rows("select ind from tivar.cues_index where id_cues=2 order by ind"),
                 QStringList({"14'1004", "141001", "abc"}));
        QCOMPARE(Child<QStandardItemModel>(m_w, "qIndex")->rowCount(), 3);
        QVERIFY(LogText().contains(TestDb::Cp1251(QStringLiteral("\nДобавлен индекс 14'1004"))));

        // 141001
        Child<QTableView>(m_w, "DBGrid2")->setCurrentIndex(Child<QStandardItemModel>(m_w, "qIndex")->index(1, 0));
        m_w->tbDeleteIndexClick();
        // Only the row under the selected centre goes; the same number under centre 1 stays.
        QCOMPARE(TestDb::Rows("select id_cues, ind from tivar.cues_index where ind='141001'"), QStringList{"1|141001"});
        QVERIFY(LogText().contains(TestDb::Cp1251(QStringLiteral("\nУдален Индекс ЦУЭС 141001"))));
        Child<QTableView>(m_w, "DBGrid2")
            ->setCurrentIndex(Child<QStandardItemModel>(m_w, "qIndex")->index(1, 0)); // abc
        m_w->tbDeleteIndexClick();
        QCOMPARE(TestDb::Rows("select ind from tivar.cues_index where id_cues=2"), QStringList{"14'1004"});
        // Deleting an index asks no question and shows no message.
        QVERIFY(m_shown.isEmpty());
    }

    // A number the centre lists already is refused, naming it and the
    // centre; nothing is written. Under another centre it is taken.
    void repeatedNumber()
    {
        m_w->ExecDialog = [](QDialog* d) {
            Child<QLineEdit>(d, "Edit1")->setText("141002");
            return int(QDialog::Accepted);
        };
        m_w->SelectCentre(1);
        m_w->tbAddIndexClick();
        // A single message names both the number and the centre that already lists it.
        QCOMPARE(m_shown.size(), 1);
        QVERIFY2(m_shown[0].startsWith(QStringLiteral("Индекс 141002 уже есть у ЦУЭСа «Север».")),
                 qPrintable(m_shown[0]));
        QCOMPARE(TestDb::Rows("select count(*) from tivar.cues_index where ind='141002'"), QStringList{"1"});
        QVERIFY(!LogText().contains(TestDb::Cp1251(QStringLiteral("\nДобавлен индекс 141002"))));
        QCOMPARE(Child<QStandardItemModel>(m_w, "qIndex")->rowCount(), 3);

        m_w->SelectCentre(2);
        m_w->tbAddIndexClick();
        // The count is still one, so the addition under Юг showed nothing new.
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(TestDb::Rows("select id_cues from tivar.cues_index where ind='141002' order by id_cues"),
                 QStringList({"1", "2"}));
        // Deleting it under one centre leaves it under the other.
        // 141002 under Юг
        Child<QTableView>(m_w, "DBGrid2")->setCurrentIndex(Child<QStandardItemModel>(m_w, "qIndex")->index(1, 0));
        QCOMPARE(Child<QStandardItemModel>(m_w, "qIndex")->item(1, 0)->text(), QStringLiteral("141002"));
        m_w->tbDeleteIndexClick();
        QCOMPARE(TestDb::Rows("select id_cues from tivar.cues_index where ind='141002'"), QStringList{"1"});
    }

private:
    // Set in each init from the frmCues global, and owned by the window fixture rather than by
    // this test.
    TfrmCues* m_w = nullptr;
};

// Both classes run under one QApplication, which the window tests need.
PRICEL_TEST_MAIN(QApplication, CuesRulesTest, CuesTest)
#include "cues-test.moc"
