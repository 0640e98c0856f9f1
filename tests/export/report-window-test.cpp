#include "CCentreReport.h"
#include "CDialerHandoff.h"
#include "TestDb.h"
#include "ProgramWindows.h"
#include "TfrmMain.h"
#include "TfrmReport.h"
#include "WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

class Answers : public CUserDialogs {
public:
    QStringList shown;
    void Message(QWidget*, const QString&, const QString& text, Icon) override { shown << text; }
    bool Question(QWidget*, const QString&, const QString& text) override
    {
        shown << text;
        return true;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return {}; }
};

} // namespace

class ReportWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        RegisterProgramWindows();
        qunsetenv("DISPLAY");
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dialer/out")));
        QFile ini(m_dir.path() + QStringLiteral("/dialer/Dialer.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Other]\r\nEditNumber=1\r\n[Status]\r\nMMDD=1201\r\n");
    }
    void init()
    {
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100'), (2, 'Юг', '142100')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (2, '142001')",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, out_country, out_zone, "
            "out_ind, duration) "
            "values (64, '141', '001', '2025-11-03 10:00:00', 7, '495', '100', 61)",
        });
        auto answers = std::make_unique<Answers>();
        m_answers = answers.get();
        m_main = std::make_unique<TfrmMain>(
            TestDb::WriteIni(m_dir.path(), {{"Application/dialerini", m_dir.path() + "/dialer/Dialer.ini"}}),
            std::move(answers));
        m_main->FormShow();
        m_main->ReportClick();
        m_w = frmReport;
        QVERIFY(m_w);
    }
    void cleanup() { m_main.reset(); }

    void startsAsDesigned()
    {
        QCOMPARE(m_w->windowTitle(), QStringLiteral("frmReport"));
        QCOMPARE(CCentreReport::TemplateFromEditor(m_w->Memo1->toPlainText()), CCentreReport::DefaultTemplate());
        const QDate proposed = QDate::currentDate().addDays(-30);
        QCOMPARE(m_w->dtp->date(), proposed);
        // Nominative and lower case, whatever the locale says.
        QCOMPARE(m_w->dtp->text(), CCentreReport::MonthName(proposed.month()) + ' ' + QString::number(proposed.year()));
        QCOMPARE(m_w->dblcbCuesList->count(), 2);
        QCOMPARE(m_w->dblcbCuesList->currentText(), QStringLiteral("Север"));
        QVERIFY(m_w->Memo_Result->isReadOnly());
        QCOMPARE(m_w->Dialer().OutDir(), QStringLiteral("%1/dialer//out").arg(m_dir.path()));

        m_w->cbAllCues->setChecked(true);
        QVERIFY(!m_w->dblcbCuesList->isEnabled() && !m_w->bExec->isEnabled());
        QVERIFY(m_w->dtp->isEnabled() && !m_w->Memo1->isReadOnly() && m_w->bSend->isEnabled());
        m_w->cbAllCues->setChecked(false);
        QVERIFY(m_w->dblcbCuesList->isEnabled() && m_w->bExec->isEnabled());
    }

    void buildsTheChosenCentre()
    {
        m_w->dtp->setDate(QDate(2025, 11, 20));
        m_w->Memo1->setPlainText(QStringLiteral("Для %c\nза %m"));
        m_w->bExec->click();
        const QString expected = CCentreReport::Format(QStringLiteral("Для Север\r\nза ноябрь\r\n"),
            {{QStringLiteral("141001"), QStringLiteral("2"), QVariant()}});
        QCOMPARE(m_w->ReportText(), expected);
        QCOMPARE(m_w->Memo_Result->toPlainText(), CCentreReport::ForEditor(expected));
        m_w->dblcbCuesList->setCurrentIndex(1);
        m_w->bExec->click();
        QVERIFY(m_w->ReportText().startsWith(QStringLiteral("Для Юг\r\n")));
        QVERIFY(m_answers->shown.isEmpty());
    }

    void sendsEveryCentre()
    {
        m_w->dtp->setDate(QDate(2025, 11, 20));
        m_w->cbAllCues->setChecked(true);
        m_w->bSend->click();
        QVERIFY(QFile::exists(m_dir.path() + "/dialer/out/1201s1"));
        QVERIFY(QFile::exists(m_dir.path() + "/dialer/out/1201s2"));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"),
            QByteArray("[Other]\r\nEditNumber=3\r\n[Status]\r\nMMDD=1201\r\n"));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/schedules.xml").count("<Schedule "), 2);
        QVERIFY(m_w->ReportText().contains(QStringLiteral("Юг")));
        QVERIFY(m_answers->shown.isEmpty()); // success and failure go to the log only
        QVERIFY(m_main->StatusText().contains(QStringLiteral("не найдена")));
    }

    // A stopped server: a Russian message, the window stays usable.
    void lostServer()
    {
        TestDb::Exec("rename table tivar.cues_index to tivar.cues_index_gone");
        m_w->bExec->click();
        TestDb::Exec("rename table tivar.cues_index_gone to tivar.cues_index");
        QCOMPARE(m_answers->shown.size(), 1);
        QVERIFY(m_answers->shown.at(0).startsWith(QStringLiteral("Не удалось построить отчет по ЦУЭС Север.")));
        m_w->bExec->click();
        QCOMPARE(m_answers->shown.size(), 1);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TfrmMain> m_main;
    Answers* m_answers = nullptr;
    TfrmReport* m_w = nullptr;
};

QTEST_MAIN(ReportWindowTest)
#include "report-window-test.moc"
