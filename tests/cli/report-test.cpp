#include "export/CCentreReport.h"
#include "CliRunner.h"
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A dialer of its own for one case: its folder with the outgoing folder, its
// INI at number 5 (no MMDD: names "s5", "s6", ...) and a pricel.ini naming it.
struct Dialer {
    QString dir; // the case's folder: the batch tool runs there (its Log.txt)
    QString ini; // pricel.ini

    QString Path(const QString& name) const { return dir + QStringLiteral("/dialer/") + name; }
    QString Out(const QString& name) const { return Path(QStringLiteral("out/") + name); }
    // A letter as messages name it: the dialer's folder ends with "/" and "/out" is put after it.
    QString Named(const QString& name) const { return Path(QStringLiteral("/out/") + name); }
    QStringList Letters() const { return QDir(Path(QStringLiteral("out"))).entryList(QDir::Files, QDir::Name); }
    // The job entries in their order: the file name and the number of each.
    QList<QPair<QString, QString>> Entries() const
    {
        static const QRegularExpression entry(QStringLiteral("^<Schedule FileName=\"([^\"]*)\" Number=\"([^\"]*)\" "
                                                             "StartDate=\"[0-9.]{10}\" StartTime=\"[0-9:]{8}\" "
                                                             "Trying=\"9\" RC=\"0\" isTlg=\"0\" />$"));
        QList<QPair<QString, QString>> entries;
        const QByteArray jobs = TestDb::ReadFile(Path(QStringLiteral("schedules.xml")));
        if (jobs.isEmpty())
            return entries;
        const QList<QByteArray> lines = jobs.split('\n');
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QRegularExpressionMatch m = entry.match(QString::fromLatin1(lines.at(i)));
            entries.append(m.hasMatch() ? qMakePair(m.captured(1), m.captured(2))
                                        : qMakePair(QStringLiteral("<broken>"), QString()));
        }
        return entries;
    }
    QByteArray Ini() const { return TestDb::ReadFile(Path(QStringLiteral("Dialer.ini"))); }
};

Dialer MakeDialer(const QString& parent, const QString& name)
{
    Dialer d;
    d.dir = parent + QLatin1Char('/') + name;
    QDir().mkpath(d.dir + QStringLiteral("/dialer/out"));
    QFile ini(d.Path(QStringLiteral("Dialer.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Other]\r\nEditNumber=5\r\n");
    d.ini = TestDb::WriteIni(d.dir, {{"Application/dialerini", d.Path(QStringLiteral("Dialer.ini"))}});
    return d;
}

// The batch tool started with extra environment (the hand-off's test seams).
std::unique_ptr<QProcess> StartCli(const QStringList& args, const QString& cwd, const QMap<QString, QString>& env = {})
{
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(cwd);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p->setProcessEnvironment(e);
    p->start(QStringLiteral(PRICEL_CLI), args);
    return p;
}

CliResult Finish(QProcess& p)
{
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The fixture's December letters by the centres' destination index, as the dialer gets them.
QMap<QString, QByteArray> DecemberLetters()
{
    const QString tmpl = CCentreReport::DefaultTemplate();
    return {
        {QStringLiteral("141100"),
         TestDb::Cp1251(CCentreReport::Format(
                            CCentreReport::ApplyTemplate(tmpl, QStringLiteral("Север"), QStringLiteral("декабрь")),
                            {{QStringLiteral("141001"), QStringLiteral("2"), QVariant()}}))
             .toLatin1()},
        {QStringLiteral("142100"),
         TestDb::Cp1251(CCentreReport::Format(
                            CCentreReport::ApplyTemplate(tmpl, QStringLiteral("Юг"), QStringLiteral("декабрь")), {}))
             .toLatin1()},
    };
}

// What the dialer may rely on: one job entry per name; each names a letter
// that holds exactly the text of the centre the entry is for; every other
// letter is one of `leftovers` (left by a stopped run, named by no entry);
// the number stands past the last name used.
void CheckHandoff(const Dialer& d, int entries, const QStringList& leftovers, int number)
{
    const QMap<QString, QByteArray> texts = DecemberLetters();
    const QList<QPair<QString, QString>> listed = d.Entries();
    QCOMPARE(listed.size(), entries);
    QVERIFY(TestDb::ReadFile(d.Path(QStringLiteral("schedules.xml")))
                .startsWith("<?xml version=\"1.0\" encoding=\"CP866\" ?>\n"));
    QSet<QString> names;
    for (const auto& [name, destindex] : listed) {
        QVERIFY2(!names.contains(name), qPrintable(name + QStringLiteral(" listed twice")));
        names.insert(name);
        QVERIFY2(texts.contains(destindex), qPrintable(name + QStringLiteral(": ") + destindex));
        QVERIFY2(TestDb::ReadFile(d.Out(name)) == texts.value(destindex), qPrintable(name));
    }
    for (const QString& letter : d.Letters())
        QVERIFY2(names.contains(letter) != leftovers.contains(letter), qPrintable(letter));
    QCOMPARE(d.Letters().size(), entries + leftovers.size());
    QCOMPARE(d.Ini(), QByteArray("[Other]\r\nEditNumber=") + QByteArray::number(number) + "\r\n");
}

} // namespace

class CliReportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        qunsetenv("DISPLAY");
        QVERIFY(m_dir.isValid());
        TestDb::Clear();
        TestDb::ExecAll({
            "insert into tivar.cues (id, description, destindex) values (1, 'Север', '141100'), (2, 'Юг', '142100')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141001')",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, out_country, out_zone, "
            "out_ind, duration) "
            "values (64, '141', '001', '2025-12-31 10:00:00', 7, '495', '100', 61)",
        });
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("dialer/out")));
        QFile ini(m_dir.path() + QStringLiteral("/dialer/Dialer.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Other]\r\nEditNumber=5\r\n");
        ini.close();
        m_ini = TestDb::WriteIni(m_dir.path(), {{"Application/dialerini", m_dir.path() + "/dialer/Dialer.ini"}});
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no month") << QStringList{"report", "--all"};
        QTest::newRow("bad month") << QStringList{"report", "--month", "2025-13", "--all"};
        QTest::newRow("month as date") << QStringList{"report", "--month", "2025-12-01", "--all"};
        QTest::newRow("neither") << QStringList{"report", "--month", "2025-12"};
        QTest::newRow("both") << QStringList{"report", "--month", "2025-12", "--all", "--centre", "1"};
        QTest::newRow("centre not a number") << QStringList{"report", "--month", "2025-12", "--centre", "1'"};
        QTest::newRow("no such centre") << QStringList{"report", "--month", "2025-12", "--centre", "9"};
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        const CliResult r = CliResult::Run(QStringList{"--config", m_ini} + args, m_dir.path());
        QCOMPARE(r.status, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!r.err.isEmpty());
    }

    void printsTheLetters()
    {
        const CliResult r = CliResult::Run({"--config", m_ini, "report", "--month", "2025-12", "--all"}, m_dir.path());
        QCOMPARE(r.status, 0);
        const QString tmpl = CCentreReport::DefaultTemplate();
        QCOMPARE(r.out, CCentreReport::Format(CCentreReport::ApplyTemplate(tmpl, "Север", "декабрь"),
                                              {{"141001", "2", QVariant()}}) +
                            CCentreReport::Format(CCentreReport::ApplyTemplate(tmpl, "Юг", "декабрь"), {}));
        QVERIFY(!QFile::exists(m_dir.path() + "/dialer/schedules.xml"));
    }

    void sends()
    {
        const CliResult r = CliResult::Run(
            {"--config", m_ini, "report", "--month", "2025-12", "--centre", "2", "--send"}, m_dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Не прерывать")));
        QVERIFY(r.err.contains("\"Dialer\" was not found"));
        QVERIFY(QFile::exists(m_dir.path() + "/dialer/out/s5"));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"), QByteArray("[Other]\r\nEditNumber=6\r\n"));

        // A letter that cannot be written: status 4.
        QVERIFY(QDir(m_dir.path() + "/dialer/out").removeRecursively());
        const CliResult failed =
            CliResult::Run({"--config", m_ini, "report", "--month", "2025-12", "--all", "--send"}, m_dir.path());
        QCOMPARE(failed.status, 4);
        QVERIFY2(failed.err.contains(QStringLiteral("was not handed to the dialer: Не удалось создать файл ") +
                                     m_dir.path() + "/dialer//out/s6"),
                 qPrintable(failed.err));
        QCOMPARE(TestDb::ReadFile(m_dir.path() + "/dialer/Dialer.ini"), QByteArray("[Other]\r\nEditNumber=6\r\n"));
    }

    // Two sends of every centre at once, again and again, with and without
    // a pause that holds each hand-off open: every letter is one centre's,
    // one job entry each, and the number went up by the letters made.
    void twoSendersAtOnce()
    {
        const Dialer d = MakeDialer(m_dir.path(), QStringLiteral("two"));
        const QStringList args{"--config", d.ini, "report", "--month", "2025-12", "--all", "--send"};
        constexpr int kRounds = 6;
        for (int round = 0; round < kRounds; ++round) {
            const QMap<QString, QString> env{{QStringLiteral("PRICEL_TEST_DIALER_PAUSE_MS"),
                                              round % 2 ? QStringLiteral("40") : QStringLiteral("0")}};
            auto a = StartCli(args, d.dir, env);
            auto b = StartCli(args, d.dir, env);
            const CliResult ra = Finish(*a);
            const CliResult rb = Finish(*b);
            QVERIFY2(ra.status == 0 && rb.status == 0, qPrintable(ra.err + rb.err));
        }
        CheckHandoff(d, 2 * 2 * kRounds, {}, 5 + 2 * 2 * kRounds);
    }

    // A run killed at each step of a hand-off (as kill -9 would) leaves at
    // most a letter that the next run passes over, saying so in the log;
    // the next run hands over every letter under names of their own.
    void killedAtEachStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("listed"); // the stopped run's letter has its job entry
        QTest::newRow("letter created") << "created" << false;
        QTest::newRow("letter written") << "letter" << false;
        QTest::newRow("job entry written") << "job" << true;
    }
    void killedAtEachStep()
    {
        QFETCH(QString, step);
        QFETCH(bool, listed);
        const Dialer d = MakeDialer(m_dir.path(), QStringLiteral("kill-") + step);
        const QStringList args{"--config", d.ini, "report", "--month", "2025-12", "--all", "--send"};
        auto killed = StartCli(args, d.dir, {{QStringLiteral("PRICEL_TEST_DIALER_KILL"), step}});
        const CliResult stopped = Finish(*killed);
        QCOMPARE(stopped.status, -1);
        QCOMPARE(d.Letters(), QStringList{QStringLiteral("s5")});
        QCOMPARE(d.Ini(), QByteArray("[Other]\r\nEditNumber=5\r\n"));

        const CliResult next = Finish(*StartCli(args, d.dir));
        QVERIFY2(next.status == 0, qPrintable(next.err));
        // The stopped run's letter: passed over, never appended to.
        QCOMPARE(d.Letters(), (QStringList{"s5", "s6", "s7"}));
        if (listed)
            CheckHandoff(d, 3, {}, 8);
        else
            CheckHandoff(d, 2, {QStringLiteral("s5")}, 8);
        QCOMPARE(d.Entries().last().first, QStringLiteral("s7"));
        const QString log = QString::fromLatin1(TestDb::ReadFile(d.dir + QStringLiteral("/Log.txt")));
        QVERIFY2(log.contains(TestDb::Cp1251(QStringLiteral("\n: Файл ") + d.Named(QStringLiteral("s5")) +
                                             QStringLiteral(" уже есть (")) +
                              (listed ? TestDb::Cp1251(QStringLiteral("на него есть задание"))
                                      : TestDb::Cp1251(QStringLiteral("задания на него нет")))),
                 qPrintable(log));
    }

    // Standard output lost after the letters were handed over has a status
    // of its own (5), so that a script does not send them again; the letters
    // and entries are all there. Before any hand-off, or with a letter that
    // failed too, it stays 4.
    void lostOutputAfterHandoff()
    {
        const Dialer d = MakeDialer(m_dir.path(), QStringLiteral("full"));
        const CliResult sent = CliResult::Run({"--config", d.ini, "report", "--month", "2025-12", "--all", "--send"},
                                              d.dir, QStringLiteral("/dev/full"));
        QCOMPARE(sent.status, 5);
        QVERIFY2(sent.err.contains(QStringLiteral("standard output could not be written completely")),
                 qPrintable(sent.err));
        CheckHandoff(d, 2, {}, 7);

        const CliResult printed = CliResult::Run({"--config", d.ini, "report", "--month", "2025-12", "--all"}, d.dir,
                                                 QStringLiteral("/dev/full"));
        QCOMPARE(printed.status, 4);

        QVERIFY(QDir(d.Path(QStringLiteral("out"))).removeRecursively());
        const CliResult failed = CliResult::Run({"--config", d.ini, "report", "--month", "2025-12", "--all", "--send"},
                                                d.dir, QStringLiteral("/dev/full"));
        QCOMPARE(failed.status, 4);
        QVERIFY2(failed.err.contains(QStringLiteral("was not handed to the dialer")), qPrintable(failed.err));
    }

    // A letter that could not be listed is named on standard error, and the
    // next centre's letter gets a name of its own.
    void jobListNotWritable()
    {
        const Dialer d = MakeDialer(m_dir.path(), QStringLiteral("jobs"));
        QVERIFY(QDir().mkpath(d.Path(QStringLiteral("schedules.xml")))); // a folder: cannot be opened
        const CliResult r =
            CliResult::Run({"--config", d.ini, "report", "--month", "2025-12", "--all", "--send"}, d.dir);
        QCOMPARE(r.status, 4);
        QVERIFY2(
            r.err.contains(QStringLiteral("the letter of centre 1 (Север) was not handed to the dialer: Не удалось "
                                          "открыть файл заданий ")),
            qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("письмо ") + d.Named(QStringLiteral("s5")) +
                                QStringLiteral(" осталось без задания")),
                 qPrintable(r.err));
        QVERIFY2(r.err.contains(d.Named(QStringLiteral("s6")) + QStringLiteral(" осталось без задания")),
                 qPrintable(r.err));
        QCOMPARE(d.Letters(), (QStringList{"s5", "s6"}));
        const QMap<QString, QByteArray> texts = DecemberLetters();
        QCOMPARE(TestDb::ReadFile(d.Out(QStringLiteral("s5"))), texts.value(QStringLiteral("141100")));
        QCOMPARE(TestDb::ReadFile(d.Out(QStringLiteral("s6"))), texts.value(QStringLiteral("142100")));
        QCOMPARE(d.Ini(), QByteArray("[Other]\r\nEditNumber=7\r\n"));
    }

private:
    QTemporaryDir m_dir;
    QString m_ini;
};

QTEST_GUILESS_MAIN(CliReportTest)
#include "report-test.moc"
