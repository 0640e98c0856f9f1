#include "shell/db/CDbError.h"
#include "shell/ui/CJobProgress.h"
#include "shell/jobs/CJobRunner.h"
#include "TestDb.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A window as the statement window wires its progress line.
struct Window {
    QWidget owner;
    QPushButton* run;
    QPushButton* excel;
    CJobRunner* runner;
    CJobProgress* progress;

    explicit Window(QSqlDatabase db)
        : run(new QPushButton(QStringLiteral("Получить"), &owner))
        , excel(new QPushButton(QStringLiteral("MS Excel"), &owner))
        , runner(new CJobRunner(db, nullptr, &owner))
        , progress(new CJobProgress(runner, &owner))
    {
        auto* layout = new QVBoxLayout(&owner);
        layout->addWidget(run);
        layout->addWidget(excel);
        layout->addWidget(progress);
        excel->setEnabled(false);
        progress->DisableWhileBusy({run, excel});
        owner.resize(600, 200);
    }
};

// Reports some rows, then waits on the server until it is cancelled.
int RowsThenWait(CJobContext& context)
{
    context.SetStage(QStringLiteral("Чтение строк"));
    context.SetRows(5);
    QSqlQuery q(context.Database());
    for (int i = 0; i < 600 && !context.IsCancelled(); ++i) {
        if (!q.exec(QStringLiteral("select sleep(0.05)")))
            throw CDbError(q.lastError().databaseText());
    }
    return 5;
}

} // namespace

class JobProgressTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { PRICEL_REQUIRE_DB(); }

    // While a job runs the line shows it, the window has a busy cursor and
    // its buttons are disabled; "Прервать" or Esc ends it, and everything is
    // as before.
    void showsTheJobAndCancels_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("button") << false;
        QTest::newRow("Esc") << true;
    }
    void showsTheJobAndCancels()
    {
        QFETCH(bool, escape);
        QSqlDatabase db = TestDb::ProgramUser(QStringLiteral("progress"));
        {
            Window w(db);
            w.owner.show();
            QApplication::setActiveWindow(&w.owner);
            QVERIFY(QTest::qWaitForWindowActive(&w.owner));
            QVERIFY(!w.progress->isVisible());
            int delivered = 0;
            bool cancelled = false;
            connect(w.runner, &CJobRunner::Cancelled, &w.owner, [&] { cancelled = true; });

            // As after a click on "Получить", which is disabled at once: Esc still reaches the window.
            w.run->setFocus();
            QVERIFY(w.runner->Start(QStringLiteral("Сводная"), RowsThenWait, [&](int) { ++delivered; }));
            QVERIFY(w.owner.isAncestorOf(QApplication::focusWidget()));
            QVERIFY(w.progress->isVisible());
            QCOMPARE(w.progress->StageText(), QStringLiteral("Сводная"));
            QCOMPARE(w.progress->ElapsedText(), QStringLiteral("0:00"));
            QCOMPARE(w.owner.cursor().shape(), Qt::BusyCursor);
            QCOMPARE(w.progress->CancelButton()->text(), QStringLiteral("Прервать"));
            QVERIFY(w.progress->CancelButton()->isEnabled());
            QVERIFY(!w.run->isEnabled());
            QVERIFY(!w.excel->isEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(w.progress->RowsText(), QStringLiteral("Строк: 5"), 10000);
            QCOMPARE(w.progress->StageText(), QStringLiteral("Чтение строк"));

            if (escape) {
                QTest::keyClick(&w.owner, Qt::Key_Escape);
            } else {
                QTest::mouseClick(w.progress->CancelButton(), Qt::LeftButton);
            }
            QTRY_VERIFY_WITH_TIMEOUT(cancelled, 20000);
            QVERIFY(!w.progress->isVisible());
            QCOMPARE(w.owner.cursor().shape(), Qt::ArrowCursor);
            QVERIFY(w.run->isEnabled());
            QVERIFY(!w.excel->isEnabled());
            QCOMPARE(delivered, 0);

            // Esc with nothing running does nothing.
            QTest::keyClick(&w.owner, Qt::Key_Escape);
            QVERIFY(!w.runner->IsBusy());
        }
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("progress"));
    }

    // A job started while the window is not active (just after a save
    // dialog, before the window manager gives the window back): the focus
    // goes back to the button it started from, not to the next field.
    void focusBackWhileTheWindowWasInactive()
    {
        QSqlDatabase db = TestDb::ProgramUser(QStringLiteral("progress-inactive"));
        {
            Window w(db);
            auto* after = new QPushButton(QStringLiteral("Далее"), &w.owner);
            w.owner.layout()->addWidget(after);
            w.owner.show();
            QApplication::setActiveWindow(&w.owner);
            QVERIFY(QTest::qWaitForWindowActive(&w.owner));
            w.excel->setEnabled(true);
            w.excel->setFocus();
            QApplication::setActiveWindow(nullptr);
            QTRY_VERIFY(!QApplication::focusWidget());
            QVERIFY(w.runner->Start(QStringLiteral("Файл DBF"), [](CJobContext&) { return 1; }, [](int) {}));
            QTRY_VERIFY_WITH_TIMEOUT(!w.runner->IsBusy(), 20000);
            QApplication::setActiveWindow(&w.owner);
            QVERIFY(QTest::qWaitForWindowActive(&w.owner));
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.excel));
        }
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("progress-inactive"));
    }

    // A completed job hands its result to the window after the buttons are
    // back, so the window may enable its export button for the new result.
    void buttonsAreBackBeforeTheResult()
    {
        QSqlDatabase db = TestDb::ProgramUser(QStringLiteral("progress-done"));
        {
            Window w(db);
            bool runEnabledAtResult = false;
            QVERIFY(w.runner->Start(
                QStringLiteral("Выписка"), [](CJobContext&) { return 1; },
                [&](int) {
                    runEnabledAtResult = w.run->isEnabled();
                    w.excel->setEnabled(true);
                }));
            QTRY_VERIFY_WITH_TIMEOUT(!w.runner->IsBusy(), 20000);
            QVERIFY(runEnabledAtResult);
            QVERIFY(w.excel->isEnabled());
            QVERIFY(!w.progress->isVisible());
        }
        db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("progress-done"));
    }
};

QTEST_MAIN(JobProgressTest)
#include "jobprogress-test.moc"
