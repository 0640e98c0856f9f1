/*
 * Tests the monthly centre report and its hand-off to the dialer. Pure helpers (month names,
 * template filling, table layout, query bounds, INI lookup, job-entry markup) are checked
 * directly. Database tests reseed one fixture before each test and compare built reports with text
 * traced by hand. Hand-off tests build a dialer folder in a temporary directory (INI, outgoing
 * folder, job list) and check the letters, the job list, the INI's running number and the log
 * after each WriteLetter or Send. initTestCase removes DISPLAY, so every dialer notification
 * fails, and moves into a temporary working directory where the relative log files are written.
 */
#include "export/CCentreReport.h"
#include "export/CDialerHandoff.h"
#include "export/CDialerIni.h"
#include "shell/CLogFile.h"
#include "shell/db/CStatement.h"
#include "SmallDisk.h"
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// Converts through CLogFile::ToCp1251 so expected bytes match what the hand-off writes; the
// explicit size keeps every byte of the std::string, zeros included.
QByteArray Cp1251(const QString& text)
{
    const std::string bytes = CLogFile::ToCp1251(text);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A failed QVERIFY or QCOMPARE here returns from this helper only, and the failure is recorded for
// the running test.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The fixture's report for centre 1 in December 2025, as printf would format it.
QString DecemberReport(const QString& head)
{
    // The head is followed by three CRLFs and the column titles. For 141001: 61 s → 2 min × 6
    // impulses (group 2 of country 7) = 12; 6 s → 1 min × 1; 120 s → 2 min with no group; 60 s on
    // 31 December → 1 min × 1. That is 6 min and 14 impulses. 141002 has 2 min and no tariffed
    // call, so its impulse cell is blank, and the totals are 8 and 14.
    return head + QStringLiteral("\r\n\r\n\r\n№    АБОН.УСТАНОВКА    ДЛИТЕЛЬНОСТЬ(МИН)    ИМПУЛЬСЫ\r\n") +
           QStringLiteral(" 1        141001                6              14\r\n") +
           QStringLiteral(" 2        141002                2                \r\n") +
           QStringLiteral("ИТОГО                           8              14\r\n");
}

// Holds the cases the lookup must get through: a section name with trailing blanks, a lower-case
// key padded with blanks, comment lines, the word EditNumber as a value, LF-only lines, and a
// second [Other] section. Its EditNumber=99 is never read, because only the first section counts,
// so the running number is 17. MMDD=0105 gives the letter names 0105s17, 0105s18 and so on, and %1
// is filled with the outgoing folder.
const char* const kDialerIni = "; dialer settings\r\n"
                               "[Path]\r\n"
                               "out=%1\r\n"
                               "\r\n"
                               "[other]  \r\n"
                               "; the running number\r\n"
                               "ScheduleFileName=schedules.xml\r\n"
                               "  editnumber =  17   \r\n"
                               "Other=EditNumber\r\n"
                               "[Status]\n"
                               "MMDD=0105\n"
                               "[Other]\r\n"
                               "EditNumber=99\r\n";

// A dialer folder with its outgoing folder and the INI above (number 17).
QString MakeDialer(const QTemporaryDir& dialer)
{
    // The INI says out=out, a relative path that the hand-off resolves against the INI's folder,
    // so the folder is made right there.
    QDir(dialer.path()).mkpath(QStringLiteral("out"));
    const QString iniPath = dialer.path() + QStringLiteral("/Dialer.ini");
    WriteBytes(iniPath, QString::fromLatin1(kDialerIni).arg(QStringLiteral("out")).toLatin1());
    return iniPath;
}

} // namespace

// Shares one working directory and one database connection across all slots; the database fixture
// is rebuilt in init() before every test function.
class ReportTest : public QObject {
    Q_OBJECT
private slots:
    void monthNames()
    {
        const QStringList names{"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
        for (int m = 1; m <= 12; ++m)
            QCOMPARE(CCentreReport::MonthName(m), names.at(m - 1));
        // Months are 1-based; a number past 12 yields an empty name, not an error.
        QVERIFY(CCentreReport::MonthName(13).isEmpty());
    }

    // Traced rules: only the first %c and the first %m are replaced. A missing %c puts the centre
    // name in front, and a missing %m puts the month in front of that, so neither gives "май" +
    // "Юг" + text.
    void applyTemplate_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("centre");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "Начальнику %c за %m. %c %m"
                              << "Юг"
                              << "Начальнику Юг за май. %c %m";
        QTest::newRow("no %c") << "за месяц %m."
                               << "Юг"
                               << "Югза месяц май.";
        QTest::newRow("no %m") << "Начальнику %c."
                               << "Юг"
                               << "майНачальнику Юг.";
        QTest::newRow("neither") << "текст"
                                 << "Юг"
                                 << "майЮгтекст";
        // The %m inside the inserted name is not replaced; only the template's own marker becomes
        // the month.
        QTest::newRow("%m in the name") << "%c: %m"
                                        << "100%mobile"
                                        << "100%mobile: май";
        QTest::newRow("empty") << ""
                               << "Юг"
                               << "майЮг";
    }
    void applyTemplate()
    {
        QFETCH(QString, tmpl);
        QFETCH(QString, centre);
        QFETCH(QString, expected);
        // MonthName(5) is "май", the month every expected string uses.
        QCOMPARE(CCentreReport::ApplyTemplate(tmpl, centre, CCentreReport::MonthName(5)), expected);
    }

    void templateLines()
    {
        const QString def = CCentreReport::DefaultTemplate();
        // Seven CRLF line ends in the default template.
        QCOMPARE(def.count(QStringLiteral("\r\n")), 7);
        QVERIFY(def.contains(QStringLiteral("г.Заречинска  за месяц %m.\r\n")));
        // Exactly 22 spaces between the two words.
        QVERIFY(
            def.contains(QStringLiteral("ЦДС") + QString(22, QLatin1Char(' ')) + QStringLiteral("К.Д. Ровников\r\n")));
        // Converting for the editor and back must give the stored template unchanged, so editing
        // it without changes keeps its bytes.
        QCOMPARE(CCentreReport::TemplateFromEditor(CCentreReport::ForEditor(def)), def);
        // Bare LF from the editor becomes CRLF, blank lines included; an empty text stays empty.
        QCOMPARE(CCentreReport::TemplateFromEditor(QStringLiteral("a\n\nb\n")), QStringLiteral("a\r\n\r\nb\r\n"));
        QCOMPARE(CCentreReport::TemplateFromEditor(QString()), QString());
    }

    // Widths are minimums: long values push the columns, nothing is cut.
    void formatWidths()
    {
        // In the second row a null QVariant and an empty string both print as blank cells and add
        // nothing to the sums, so the ИТОГО line repeats the first row's numbers.
        const QString text = CCentreReport::Format(
            QStringLiteral("H"), {{QStringLiteral("1234567890"), QStringLiteral("123456"), QStringLiteral("1234567")},
                                  {QVariant(), QStringLiteral(""), QVariant()}});
        QCOMPARE(text, QStringLiteral("H") + CCentreReport::kTableHead +
                           QStringLiteral(" 1        1234567890            123456           1234567\r\n") +
                           QStringLiteral(" 2                                               \r\n") +
                           QStringLiteral("ИТОГО                       123456           1234567\r\n"));
    }

    void decemberBounds()
    {
        // Bounds are half-open months: December 2025 runs up to 2026-01-01 00:00:00, so the year
        // rolls over. The third bound value is the centre id.
        const CStatement s = CCentreReport::StatStatement(7, 2025, 12);
        QCOMPARE(s.named.size(), 3);
        QCOMPARE(s.named.at(0).second.toString(), QStringLiteral("2025-12-01 00:00:00"));
        QCOMPARE(s.named.at(1).second.toString(), QStringLiteral("2026-01-01 00:00:00"));
        QCOMPARE(s.named.at(2).second.toLongLong(), 7LL);
        // With no quote in the statement text, the dates and the id reach the query only as bound
        // values.
        QVERIFY(!s.text.contains(QLatin1Char('\'')));
    }

    void iniFindsValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[Other]\nEditNumber=5\n") << "5";
        // Section and key match regardless of case and surrounding blanks, tabs included; the
        // value is trimmed at both ends but its inner blank is kept.
        QTest::newRow("case and blanks") << QByteArray("[ other ]\r\n  EDITNUMBER =\t 5 x \r\n") << "5 x";
        // Only the first [Other] section is searched; the key in a repeated section is not found.
        QTest::newRow("first section counts") << QByteArray("[Other]\na=1\n[Other]\nEditNumber=5\n") << "<none>";
        QTest::newRow("first key counts") << QByteArray("[Other]\nEditNumber=1\nEditNumber=2") << "1";
        QTest::newRow("comment") << QByteArray("[Other]\n;EditNumber=1\nEditNumber=2") << "2";
        QTest::newRow("other section") << QByteArray("[Path]\nEditNumber=1\n[Other]\n") << "<none>";
        // An empty value is still found: start ≥ 0 with length 0, unlike the start < 0 of an
        // absent key.
        QTest::newRow("empty value") << QByteArray("[Other]\nEditNumber=\n") << "";
        // Backslashes are plain characters, not escapes, so Windows paths come back as written.
        QTest::newRow("backslashes plain") << QByteArray("[Other]\nEditNumber=C:\\x\\n\n") << "C:\\x\\n";
        // Notepad's UTF-8 byte-order mark opens the first line, not a section name.
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF[Other]\r\nEditNumber=5\r\n") << "5";
        QTest::newRow("UTF-8 mark, key first")
            << QByteArray("\xEF\xBB\xBF[Path]\nout=x\n[Other]\nEditNumber=6\n") << "6";
        // Those bytes are skipped only at offset 0; elsewhere they are part of the line, so
        // "[Other]" is not recognised as a section.
        QTest::newRow("mark only at the start")
            << QByteArray("[Path]\n\xEF\xBB\xBF[Other]\nEditNumber=5\n") << "<none>";
    }
    void iniFindsValues()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const CDialerIni::Span span =
            CDialerIni::FindValue(bytes, QStringLiteral("Other"), QStringLiteral("EditNumber"));
        // Span is an offset and length into the raw bytes, so the value can be sliced out here and
        // rewritten in place by the hand-off.
        QCOMPARE(span.start < 0 ? QStringLiteral("<none>") : QString::fromLatin1(bytes.mid(span.start, span.length)),
                 expected);
    }

    void jobEntry()
    {
        // Dates are written day.month.year and times with two-digit fields. Trying, RC and isTlg
        // are fixed at 9, 0 and 0, and each entry ends with a newline.
        QCOMPARE(CDialerHandoff::JobEntry(QStringLiteral("0105s17"), QStringLiteral("141100"),
                                          QDateTime(QDate(2026, 1, 5), QTime(9, 3, 7))),
                 QStringLiteral("<Schedule FileName=\"0105s17\" Number=\"141100\" StartDate=\"05.01.2026\" "
                                "StartTime=\"09:03:07\" Trying=\"9\" RC=\"0\" isTlg=\"0\" />\n"));
        // No typed number can break the entry's markup.
        QCOMPARE(CDialerHandoff::JobEntry(QStringLiteral("s"), QStringLiteral("1\"<&Ж"),
                                          QDateTime(QDate(2026, 1, 5), QTime(21, 0))),
                 QStringLiteral("<Schedule FileName=\"s\" Number=\"1&quot;&lt;&amp;&#1046;\" StartDate=\"05.01.2026\" "
                                "StartTime=\"21:00:00\" Trying=\"9\" RC=\"0\" isTlg=\"0\" />\n"));
        QVERIFY(CDialerHandoff::IsAbsolute(QStringLiteral("/srv/out")));
        QVERIFY(CDialerHandoff::IsAbsolute(QStringLiteral("C:\\dialer\\out")));
        // A leading backslash counts as absolute; only a bare name such as "out" is joined to the
        // dialer's folder.
        QVERIFY(CDialerHandoff::IsAbsolute(QStringLiteral("\\out")));
        QVERIFY(!CDialerHandoff::IsAbsolute(QStringLiteral("out")));
    }

    void initTestCase()
    {
        // Without DISPLAY every dialer notification fails, so each letter that is written is
        // counted in notNotified.
        qunsetenv("DISPLAY"); // no dialer window here: the "not found" path
        QVERIFY(m_dir.isValid());
        // The log files the tests open ("send.log" and others) are relative, so they land in this
        // temporary directory.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        if (!TestDb::Available())
            return;
        // Left invalid when no database is available; every test that uses it stops first at
        // PRICEL_REQUIRE_DB.
        m_db = TestDb::ProgramUser(QStringLiteral("report"), QStringLiteral("tivar"));
    }
    void init()
    {
        if (!TestDb::Available())
            return;
        // Cleared and reseeded before every test, so rows deleted by emptyCentre do not reach the
        // others.
        TestDb::Clear();
        // Centre 1 covers 141001 and 141002; centre 2 covers 141001 as well. The doubled quote in
        // the SQL reads back as one quote. A caller's number is its in_zone followed by in_ind,
        // and 141003 belongs to no centre.
        TestDb::ExecAll({
            "insert into tivar.cues (id, description, destindex) values (1, 'ЦУЭС Тест''1', '141100'), (2, 'Пустой', "
            "'142100')",
            "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (1, '141002'), (2, '141001')",
            "insert into tivar_tarif.group_tariff (id, imp_cnt, name) values (1, 1, 'Местная'), (2, 6, 'СНГ')",
            // 495/100 is bound in two countries; the call's own country (7) has group 2.
            "insert into tivar_tarif.zone (country, zone, ind, id_tariff) values "
            "(7, '495', '100', 2), (8, '495', '100', 1), (64, '142', '001', 1), (64, '143', '002', NULL)",
            "insert into tivar.connection (in_country, in_zone, in_ind, incomingCallTime, out_country, out_zone, "
            "out_ind, duration) values "
            "(64, '141', '001', '2025-12-03 10:00:00', 7, '495', '100', 61)," // 2 min, 12 impulses
            "(64, '141', '001', '2025-12-04 10:00:00', 64, '142', '001', 6)," // 1 min, 1
            "(64, '141', '001', '2025-12-04 11:00:00', 64, '142', '001', 5)," // not counted
            "(64, '141', '001', '2025-12-05 10:00:00', 44, '207', '555', 120)," // 2 min, no group
            "(64, '141', '001', '2025-12-31 23:59:59', 64, '142', '001', 60)," // 1 min, 1
            "(64, '141', '001', '2025-11-30 23:59:59', 64, '142', '001', 60)," // November
            "(64, '141', '001', '2026-01-01 00:00:00', 64, '142', '001', 60)," // January
            "(64, '141', '002', '2025-12-06 10:00:00', 44, '207', '555', 100)," // 2 min, no group
            "(64, '141', '002', '2025-12-06 11:00:00', 64, '143', '002', 0),"
            "(64, '141', '003', '2025-12-06 10:00:00', 64, '142', '001', 600)", // not the centre's
        });
    }

    void reportText()
    {
        PRICEL_REQUIRE_DB();
        // The first centre is id 1, whose description shows the SQL-doubled quote read back as a
        // single one.
        const QList<CCentreReport::Centre> centres = CCentreReport::Centres(m_db);
        QCOMPARE(centres.size(), 2);
        QCOMPARE(centres.at(0).description, QStringLiteral("ЦУЭС Тест'1"));
        const QString tmpl = CCentreReport::DefaultTemplate();
        QCOMPARE(CCentreReport::Build(m_db, centres.at(0), 2025, 12, tmpl),
                 DecemberReport(
                     CCentreReport::ApplyTemplate(tmpl, QStringLiteral("ЦУЭС Тест'1"), QStringLiteral("декабрь"))));
        // The default template's %m line is filled with the December name, with its CRLF kept.
        QVERIFY(CCentreReport::Build(m_db, centres.at(0), 2025, 12, tmpl)
                    .contains(QStringLiteral("за месяц декабрь.\r\n")));

        // The same number under another centre counts there too.
        QCOMPARE(CCentreReport::Build(m_db, centres.at(1), 2025, 12, QStringLiteral("%c")),
                 QStringLiteral("декабрьПустой") + CCentreReport::kTableHead +
                     QStringLiteral(" 1        141001                6              14\r\n") +
                     QStringLiteral("ИТОГО                           6              14\r\n"));
    }

    void emptyCentre()
    {
        PRICEL_REQUIRE_DB();
        // With its numbers removed, the centre still gets the title, the column heads and a total
        // line; empty totals print as 0, not as blank cells.
        TestDb::Exec("delete from tivar.cues_index where id_cues=2");
        QCOMPARE(CCentreReport::Build(m_db, {2, QStringLiteral("Пустой"), QStringLiteral("142100")}, 2025, 12,
                                      QStringLiteral("%c")),
                 QStringLiteral("декабрьПустой") + CCentreReport::kTableHead +
                     QStringLiteral("ИТОГО                           0               0\r\n"));
    }

    // The letter in windows-1251, the job list with its header and entries,
    // the running number raised in place, every other byte of the INI kept.
    void sendWritesLetterAndJob()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dialer;
        // The same INI as MakeDialer, kept as bytes so the file can be compared whole after the
        // number is raised.
        QVERIFY(QDir(dialer.path()).mkdir(QStringLiteral("out")));
        const QString iniPath = dialer.path() + QStringLiteral("/Dialer.ini");
        const QByteArray ini = QString::fromLatin1(kDialerIni).arg(QStringLiteral("out")).toLatin1();
        WriteBytes(iniPath, ini);
        CLogFile log;
        QVERIFY(log.Open("send.log"));
        CDialerHandoff handoff(iniPath, &log);
        // ScheduleFileName is relative, so the job list sits beside the INI.
        QCOMPARE(handoff.JobListPath(), dialer.path() + QStringLiteral("/schedules.xml"));

        const QList<CCentreReport::Centre> centres = CCentreReport::Centres(m_db);
        const CCentreReport::SendResult r =
            CCentreReport::Send(m_db, handoff, centres, 2025, 12, CCentreReport::DefaultTemplate(), &log);
        // Both centres are written and neither could be announced to the dialer, since DISPLAY was
        // removed in initTestCase.
        QCOMPARE(r.written, 2);
        QCOMPARE(r.failed, 0);
        QCOMPARE(r.notNotified, 2);
        const QString first = CCentreReport::Build(m_db, centres.at(0), 2025, 12, CCentreReport::DefaultTemplate());
        // windows-1251 as a reader outside Qt sees it: "Не пр", no byte-order mark.
        QVERIFY(TestDb::ReadFile(dialer.path() + QStringLiteral("/out/0105s17")).startsWith("\xCD\xE5 \xEF\xF0"));
        QCOMPARE(TestDb::ReadFile(dialer.path() + QStringLiteral("/out/0105s17")), Cp1251(first));
        QCOMPARE(TestDb::ReadFile(dialer.path() + QStringLiteral("/out/0105s18")).left(10),
                 Cp1251(QStringLiteral("Не прерыва")));
        const QList<QByteArray> jobs = TestDb::ReadFile(handoff.JobListPath()).split('\n');
        // Header line, two entries, and the empty piece after the final newline.
        QCOMPARE(jobs.size(), 4);
        // The header is exactly one newline-ended line.
        QCOMPARE(jobs.at(0) + '\n', CDialerHandoff::kJobListHeader.toLatin1());
        QVERIFY(jobs.at(1).startsWith("<Schedule FileName=\"0105s17\" Number=\"141100\" StartDate=\""));
        QVERIFY(jobs.at(2).startsWith("<Schedule FileName=\"0105s18\" Number=\"142100\" StartDate=\""));
        QVERIFY(jobs.at(2).endsWith("\" Trying=\"9\" RC=\"0\" isTlg=\"0\" />"));
        QVERIFY(jobs.at(3).isEmpty());
        QByteArray expectedIni = ini;
        // Two letters take 17 and 18, so the number becomes 19. Only the digits change: the
        // padding, the line ends and the later EditNumber=99 keep their bytes.
        expectedIni.replace("  editnumber =  17   ", "  editnumber =  19   ");
        QCOMPARE(TestDb::ReadFile(iniPath), expectedIni);
        // The dialer was not told; the letters wait for it and the log says so.
        log.Close();
        // The failed notification is logged once per letter, so the line appears twice.
        QCOMPARE(TestDb::ReadFile("send.log")
                     .count(TestDb::Cp1251(
                                QStringLiteral("\n: Не удалось отправить команду на перечитывание списка заданий"))
                                .toLatin1()),
                 2);
    }

    // A hand-off lock held past the wait stops a send of every centre at the
    // first: the following centres would wait as long.
    void busyStopsTheSend()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dialer;
        const QString iniPath = MakeDialer(dialer);
        CLogFile log;
        QVERIFY(log.Open("busy.log"));
        CDialerHandoff handoff(iniPath, &log);
        handoff.SetLockWait(200);
        // flock locks belong to an open file description, so this second descriptor conflicts with
        // the hand-off's own open as another process's would.
        const int other = ::open(QFile::encodeName(handoff.LockPath()).constData(), O_RDONLY | O_CREAT, 0644);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);
        const CCentreReport::SendResult r = CCentreReport::Send(m_db, handoff, CCentreReport::Centres(m_db), 2025, 12,
                                                                CCentreReport::DefaultTemplate(), &log);
        ::close(other);
        // Only the first centre was tried: it failed as busy, and the second was never attempted,
        // so failed is 1, not 2.
        QCOMPARE(r.written, 0);
        QCOMPARE(r.failed, 1);
        QVERIFY(r.busy);
        QCOMPARE(r.errors.size(), 1);
        QVERIFY(r.errors.at(0).contains(handoff.LockPath()));
        // No letter was left behind by the busy attempt.
        QCOMPARE(QDir(dialer.path() + QStringLiteral("/out")).entryList(QDir::Files), QStringList());
        log.Close();
        QVERIFY(QString::fromLatin1(TestDb::ReadFile("busy.log"))
                    .contains(TestDb::Cp1251(
                        QStringLiteral("\n: Отправка остановлена: письма остальных ЦУЭС (1) не сформированы"))));
    }

    void missingOutFolder()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dialer;
        const QString iniPath = dialer.path() + QStringLiteral("/Dialer.ini");
        // The INI gives an absolute folder that does not exist.
        WriteBytes(iniPath, QString::fromLatin1(kDialerIni).arg(dialer.path() + QStringLiteral("/nowhere")).toLatin1());
        CLogFile log;
        QVERIFY(log.Open("missing.log"));
        CDialerHandoff handoff(iniPath, &log);
        const CCentreReport::SendResult r = CCentreReport::Send(m_db, handoff, {CCentreReport::Centres(m_db).at(0)},
                                                                2025, 12, CCentreReport::DefaultTemplate(), &log);
        QCOMPARE(r.written, 0);
        QCOMPARE(r.failed, 1);
        // The hand-off does not create the outgoing folder; it fails the letter instead.
        QVERIFY(!QDir(dialer.path() + QStringLiteral("/nowhere")).exists());
        // A failed letter touches nothing else: no job list is made and the number stays at 17.
        QVERIFY(!QFile::exists(handoff.JobListPath()));
        QVERIFY(TestDb::ReadFile(iniPath).contains("editnumber =  17"));
        log.Close();
        const QString logText = QString::fromLatin1(TestDb::ReadFile("missing.log"));
        QVERIFY(logText.contains(TestDb::Cp1251(QStringLiteral("\n: Не удалось создать файл ") + dialer.path() +
                                                QStringLiteral("/nowhere/0105s17"))));
        QVERIFY(logText.contains(
            TestDb::Cp1251(QStringLiteral("\n: Ошибка формирования файла отчета для ЦУЭС ЦУЭС Тест'1 за декабрь"))));
    }

    // A job list that cannot be opened: the letter stays, named in the log
    // and in the outcome, and its name is never used again; the next letter
    // goes into a file of its own, and the one after the mend is listed.
    void jobListFailureLeavesNameUnused()
    {
        // Needs no database; only the hand-off is exercised.
        QTemporaryDir dialer;
        const QString iniPath = MakeDialer(dialer);
        // A directory in the job list's place makes its open fail after the letter has already
        // been written.
        QVERIFY(QDir(dialer.path()).mkpath(QStringLiteral("schedules.xml"))); // a folder: cannot be opened
        CLogFile log;
        QVERIFY(log.Open("same.log"));
        CDialerHandoff handoff(iniPath, &log);
        const CDialerHandoff::Outcome first = handoff.WriteLetter(QStringLiteral("первое\r\n"), QStringLiteral("1"));
        // An Outcome converts to false on failure and still carries the name, path and error of
        // the letter it wrote.
        QVERIFY(!first);
        QCOMPARE(first.letterName, QStringLiteral("0105s17"));
        QVERIFY(first.error.contains(first.letterPath));
        const CDialerHandoff::Outcome second = handoff.WriteLetter(QStringLiteral("второе\r\n"), QStringLiteral("2"));
        QVERIFY(!second);
        QCOMPARE(second.letterName, QStringLiteral("0105s18"));
        QCOMPARE(TestDb::ReadFile(first.letterPath), Cp1251(QStringLiteral("первое\r\n")));
        QCOMPARE(TestDb::ReadFile(second.letterPath), Cp1251(QStringLiteral("второе\r\n")));
        // The number was raised for both letters even though neither was listed, so 0105s17 and
        // 0105s18 are never reused.
        QVERIFY(TestDb::ReadFile(iniPath).contains("editnumber =  19   "));

        QVERIFY(QDir(handoff.JobListPath()).removeRecursively());
        const CDialerHandoff::Outcome third = handoff.WriteLetter(QStringLiteral("третье\r\n"), QStringLiteral("3"));
        QVERIFY(third);
        QCOMPARE(third.letterName, QStringLiteral("0105s19"));
        // The job list is created afresh with its header, and only the third letter is listed; the
        // earlier two are not added later.
        const QByteArray jobs = TestDb::ReadFile(handoff.JobListPath());
        QVERIFY(jobs.startsWith(CDialerHandoff::kJobListHeader.toLatin1()));
        QCOMPARE(jobs.count("<Schedule "), 1);
        QVERIFY(jobs.contains("FileName=\"0105s19\" Number=\"3\""));
        log.Close();
        const QString logText = QString::fromLatin1(TestDb::ReadFile("same.log"));
        QVERIFY(logText.contains(
            TestDb::Cp1251(QStringLiteral("\n: Не удалось открыть файл заданий ") + handoff.JobListPath())));
        QVERIFY(logText.contains(
            TestDb::Cp1251(QStringLiteral("письмо ") + first.letterPath + QStringLiteral(" осталось без задания"))));
        QVERIFY(logText.contains(TestDb::Cp1251(QStringLiteral("\n: Письмо ") + third.letterPath +
                                                QStringLiteral(" передано программе Абонент ТИВАР"))));
    }

    // Names already taken, by the dialer or by a run stopped before or after
    // the job entry, are passed over: nothing is appended to them, the
    // number goes past them and the log says which and why.
    void takenNamesArePassedOver()
    {
        QTemporaryDir dialer;
        const QString iniPath = MakeDialer(dialer);
        const QString out = dialer.path() + QStringLiteral("/out/");
        // An unlisted file already using the next name, as the dialer or an interrupted run could
        // leave it.
        WriteBytes(out + QStringLiteral("0105s17"), "dialer's own");
        WriteBytes(out + QStringLiteral("0105s18"), "listed");
        // Built from the same header and entry functions so the test knows the job list's exact
        // starting bytes.
        const QByteArray listed =
            CDialerHandoff::kJobListHeader.toLatin1() +
            CDialerHandoff::JobEntry(QStringLiteral("0105s18"), QStringLiteral("9"), QDateTime::currentDateTime())
                .toLatin1();
        WriteBytes(dialer.path() + QStringLiteral("/schedules.xml"), listed);
        CLogFile log;
        QVERIFY(log.Open("taken.log"));
        CDialerHandoff handoff(iniPath, &log);
        const CDialerHandoff::Outcome r = handoff.WriteLetter(QStringLiteral("новое\r\n"), QStringLiteral("1"));
        QVERIFY(r);
        // Both taken names are passed over: 17 and 18 are skipped and the letter gets 19, so the
        // number ends at 20.
        QCOMPARE(r.letterName, QStringLiteral("0105s19"));
        QCOMPARE(TestDb::ReadFile(out + QStringLiteral("0105s17")), QByteArray("dialer's own"));
        QCOMPARE(TestDb::ReadFile(out + QStringLiteral("0105s18")), QByteArray("listed"));
        QCOMPARE(TestDb::ReadFile(out + QStringLiteral("0105s19")), Cp1251(QStringLiteral("новое\r\n")));
        const QByteArray jobs = TestDb::ReadFile(handoff.JobListPath());
        // The new entry is appended after the existing content, which keeps its bytes.
        QVERIFY(jobs.startsWith(listed));
        QCOMPARE(jobs.count("<Schedule "), 2);
        QVERIFY(jobs.mid(listed.size()).startsWith("<Schedule FileName=\"0105s19\" Number=\"1\""));
        QVERIFY(TestDb::ReadFile(iniPath).contains("editnumber =  20   "));
        log.Close();
        const QString logText = QString::fromLatin1(TestDb::ReadFile("taken.log"));
        // The letters' folder as the log names it: the dialer's folder, "/", the relative "out".
        const QString logged = handoff.DialerDir() + QStringLiteral("/out/");
        QVERIFY(logText.contains(TestDb::Cp1251(
            QStringLiteral("\n: Файл ") + logged +
            QStringLiteral("0105s17 уже есть (задания на него нет: оставлен прерванной отправкой или программой "
                           "Абонент ТИВАР): имя пропущено"))));
        QVERIFY(logText.contains(TestDb::Cp1251(QStringLiteral("\n: Файл ") + logged +
                                                QStringLiteral("0105s18 уже есть (на него есть задание в ") +
                                                handoff.JobListPath())));
    }

    // Another program in the middle of a hand-off: the letter waits for it,
    // and after the bounded wait fails, writing nothing and saying why.
    void lockHeldByAnotherProgram()
    {
        QTemporaryDir dialer;
        const QString iniPath = MakeDialer(dialer);
        CLogFile log;
        QVERIFY(log.Open("lock.log"));
        CDialerHandoff handoff(iniPath, &log);
        // The lock file sits in the INI's folder.
        QCOMPARE(handoff.LockPath(), dialer.path() + QStringLiteral("/pricel-dialer.lock"));
        // A descriptor of its own holds the lock as another process's would.
        const int other = ::open(QFile::encodeName(handoff.LockPath()).constData(), O_RDONLY | O_CREAT, 0644);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);

        // 300 ms is too short while the lock is held, so this attempt must end busy without
        // writing anything.
        handoff.SetLockWait(300);
        const CDialerHandoff::Outcome busy = handoff.WriteLetter(QStringLiteral("первое\r\n"), QStringLiteral("1"));
        QVERIFY(!busy);
        QVERIFY(busy.busy);
        QVERIFY(busy.error.contains(handoff.LockPath()));
        QCOMPARE(QDir(dialer.path() + QStringLiteral("/out")).entryList(QDir::Files), QStringList());
        QVERIFY(!QFile::exists(handoff.JobListPath()));
        // A busy attempt does not raise the number, so 0105s17 is still free for the next try.
        QVERIFY(TestDb::ReadFile(iniPath).contains("editnumber =  17   "));

        // Let go within the wait: the letter goes once it is.
        handoff.SetLockWait(20000);
        // The descriptor is captured by value, and the thread is joined before close so the unlock
        // acts on an open descriptor.
        std::thread releaser([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::flock(other, LOCK_UN);
        });
        const CDialerHandoff::Outcome waited = handoff.WriteLetter(QStringLiteral("первое\r\n"), QStringLiteral("1"));
        releaser.join();
        ::close(other);
        QVERIFY(waited);
        // It gets the same name the busy attempt would have used.
        QCOMPARE(waited.letterName, QStringLiteral("0105s17"));
        log.Close();
        // The 300 ms wait is given in seconds in the log.
        QVERIFY(
            QString::fromLatin1(TestDb::ReadFile("lock.log"))
                .contains(TestDb::Cp1251(QStringLiteral("\n: Файл блокировки ") + handoff.LockPath() +
                                         QStringLiteral(" занят другой программой дольше 0.3 с: письмо не записано"))));
    }

    // A full disk under the letter or under the job list (a real small file
    // system): a letter that could not be written is removed and its name
    // stays free; a job entry that could not be written leaves the job list
    // as it was, and its letter is named and passed over.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("letterOnDisk");
        QTest::newRow("letter") << true;
        QTest::newRow("job entry") << false;
    }
    // Either the outgoing folder or the job list is put on the small file system, so only that one
    // write runs out of space.
    void fullDisk()
    {
        QFETCH(bool, letterOnDisk);
        SmallDisk disk;
        // SmallDisk reports Mounted() false without root, and the test is then skipped.
        if (!disk.Mounted())
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dialer;
        QString outDir = dialer.path() + QStringLiteral("/out");
        QString jobList = dialer.path() + QStringLiteral("/schedules.xml");
        if (letterOnDisk)
            outDir = disk.FilePath(QStringLiteral("out"));
        else
            jobList = disk.FilePath(QStringLiteral("schedules.xml"));
        QVERIFY(QDir().mkpath(outDir));
        // An existing, empty job list, so the test checks that a failed entry leaves it exactly
        // empty.
        WriteBytes(jobList, QByteArray()); // begun by the dialer, still empty
        const QString iniPath = dialer.path() + QStringLiteral("/Dialer.ini");
        QByteArray ini = QString::fromLatin1(kDialerIni).arg(outDir).toLatin1();
        // An absolute ScheduleFileName is used as given, so JobListPath points onto the small
        // disk.
        ini.replace("ScheduleFileName=schedules.xml", "ScheduleFileName=" + jobList.toLatin1());
        WriteBytes(iniPath, ini);
        CLogFile log;
        QVERIFY(log.Open("full.log"));
        CDialerHandoff handoff(iniPath, &log);
        QCOMPARE(handoff.JobListPath(), jobList);
        QVERIFY(disk.Fill() > 0);

        // 3000 Ж are one byte each in windows-1251; with CRLF that makes a 3002-byte letter.
        const QString text = QString(3000, QChar(0x0416)) + QStringLiteral("\r\n");
        const CDialerHandoff::Outcome full = handoff.WriteLetter(text, QStringLiteral("1"));
        QVERIFY(!full);
        QCOMPARE(full.letterName, QStringLiteral("0105s17"));
        QCOMPARE(TestDb::ReadFile(jobList), QByteArray());
        if (letterOnDisk) {
            QVERIFY(full.error.startsWith(QStringLiteral("Не удалось записать файл ") + full.letterPath));
            // The half-written letter is removed and the number stays at 17, so the name is free
            // for the next try.
            QVERIFY(!QFile::exists(full.letterPath));
            QVERIFY(TestDb::ReadFile(iniPath).contains("editnumber =  17   "));
        } else {
            QVERIFY(full.error.startsWith(QStringLiteral("Не удалось записать в файл заданий ") + jobList));
            QVERIFY(full.error.contains(full.letterPath + QStringLiteral(" осталось без задания")));
            // The letter on the roomy disk stays whole, and the number moves to 18, so its name is
            // passed over.
            QCOMPARE(TestDb::ReadFile(full.letterPath), Cp1251(text));
            QVERIFY(TestDb::ReadFile(iniPath).contains("editnumber =  18   "));
        }

        // Removing the filler file frees space for the retry.
        QVERIFY(QFile::remove(disk.FilePath(QStringLiteral("filler"))));
        const CDialerHandoff::Outcome next = handoff.WriteLetter(text, QStringLiteral("2"));
        QVERIFY(next);
        // The letter case reuses 0105s17; the job-entry case moves on to 0105s18.
        QCOMPARE(next.letterName, letterOnDisk ? QStringLiteral("0105s17") : QStringLiteral("0105s18"));
        QCOMPARE(TestDb::ReadFile(next.letterPath), Cp1251(text));
        const QByteArray jobs = TestDb::ReadFile(jobList);
        // A single entry shows the failed append left no partial entry behind.
        QCOMPARE(jobs.count("<Schedule "), 1);
        QVERIFY(jobs.contains("FileName=\"" + next.letterName.toLatin1() + "\" Number=\"2\""));
        log.Close();
        QFile::remove("full.log");
    }

    // A number that is missing or not whole: the letter is written and the log
    // says the number stayed; the next letter does not go into the same file.
    void numberNotRaisable_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("fileName");
        // Without a number the name is MMDD + "s" + nothing; without MMDD it is "s" + the unparsed
        // "12a".
        QTest::newRow("missing") << QByteArray("[Status]\r\nMMDD=0105\r\n") << "0105s";
        QTest::newRow("not whole") << QByteArray("[Other]\r\nEditNumber=12a\r\n") << "s12a";
    }
    void numberNotRaisable()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, fileName);
        QTemporaryDir dialer;
        QVERIFY(QDir(dialer.path()).mkpath(QStringLiteral("out")));
        const QString iniPath = dialer.path() + QStringLiteral("/Dialer.ini");
        WriteBytes(iniPath, ini);
        CLogFile log;
        QVERIFY(log.Open("number.log"));
        {
            CDialerHandoff handoff(iniPath, &log);
            // The first letter is written even though its number cannot be raised.
            QVERIFY(handoff.WriteLetter(QStringLiteral("первое\r\n"), QStringLiteral("1")));
            // The same name would be produced again, so the second letter is refused instead of
            // being appended to the existing file.
            QVERIFY(!handoff.WriteLetter(QStringLiteral("второе\r\n"), QStringLiteral("1")));
        }
        // A later window finds the file there and does not append either.
        QVERIFY(!CDialerHandoff(iniPath, &log).WriteLetter(QStringLiteral("третье\r\n"), QStringLiteral("1")));
        QCOMPARE(TestDb::ReadFile(dialer.path() + QStringLiteral("/out/") + fileName),
                 Cp1251(QStringLiteral("первое\r\n")));
        // The INI is left byte for byte as written, since its number was never changed.
        QCOMPARE(TestDb::ReadFile(iniPath), ini);
        // The job list is made at the default schedules.xml beside the INI, with one entry.
        QCOMPARE(TestDb::ReadFile(dialer.path() + QStringLiteral("/schedules.xml")).count("<Schedule"), 1);
        log.Close();
        const QString logText = QString::fromLatin1(TestDb::ReadFile("number.log"));
        QVERIFY(logText.contains(TestDb::Cp1251(QStringLiteral("не целое число: не удалось увеличить"))));
        // Two refusals: the second letter and the third one.
        QCOMPARE(logText.count(TestDb::Cp1251(QStringLiteral("уже есть: письмо не записано"))), 2);
        QFile::remove("number.log");
    }

    void iniMissing()
    {
        QTemporaryDir dialer;
        CLogFile log;
        QVERIFY(log.Open("ini.log"));
        const QString iniPath = dialer.path() + QStringLiteral("/none/Dialer.ini");
        CDialerHandoff handoff(iniPath, &log);
        // A missing INI leaves the defaults: the INI's folder joined with an added "/" to "out"
        // and "schedules.xml", which gives the "//" in the expected paths.
        QCOMPARE(handoff.OutDir(), dialer.path() + QStringLiteral("/none//out"));
        QCOMPARE(handoff.JobListPath(), dialer.path() + QStringLiteral("/none//schedules.xml"));
        CDialerHandoff empty(QString(), &log);
        // An empty INI path yields a handoff whose WriteLetter fails.
        QVERIFY(!empty.WriteLetter(QStringLiteral("x"), QStringLiteral("1")));
        log.Close();
        const QString logText = QString::fromLatin1(TestDb::ReadFile("ini.log"));
        QVERIFY(logText.contains(TestDb::Cp1251(QStringLiteral("\nНе найден INI по указанному пути: ") + iniPath)));
        QVERIFY(logText.contains(TestDb::Cp1251(QStringLiteral("(dialerini)"))));
    }

private:
    // The run's working directory, set in initTestCase; the relative log files are written inside
    // it.
    QTemporaryDir m_dir;
    // Set only when TestDb::Available(), in initTestCase.
    QSqlDatabase m_db;
};

// Runs the slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(ReportTest)
#include "report-test.moc"
