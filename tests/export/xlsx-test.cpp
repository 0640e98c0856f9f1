/*
 * Qt Test suite for the workbook exporter C2Excel and for the reference arithmetic in CellRef.
 * Each test opens a template, inserts rows, fills cells or blocks (directly or through the
 * statement, summary and unpriced fillers) and saves. Three readers then check the book: XlsxDump
 * for stored values, formats and package parts; LibreOffice Calc through soffice for the values it
 * computes and shows, converted to CSV and parsed here; and tests/export/calc_insert.py, which has
 * Calc perform the same row insert on a copy of the template so both books can be compared. Other
 * tests drive the save's failure paths: broken templates, row limits, cancelled jobs, a small full
 * disk, a killed process, and byte-identical output across processes. init() gives each test, and
 * each data row, a fresh temporary folder in m_dir, and several checks rely on that when they list
 * its files.
 */
#include "export/C2Excel.h"
#include "shell/jobs/CJobContext.h"
#include "shell/CLogFile.h"
#include "billing/CSubscriberStatement.h"
#include "billing/CSummaryStatement.h"
#include "billing/CUnpricedCalls.h"
#include "shell/CReplacingFile.h"
#include "export/CellRef.h"
#include "SmallDisk.h"
#include "XlsxDump.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

#include <csignal>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString Template(const QString& name)
{
    // PRICEL_BUILD_DIR is a string literal pasted before "/", so templates are read from the build
    // tree: Template("AbonStat.xltx") gives that folder followed by "/AbonStat.xltx".
    return QStringLiteral(PRICEL_BUILD_DIR "/") + name;
}

// A statement row as the server returns it.
QStringList CallRow(int i)
{
    // Nine fields per call. The day cycles 01 to 28, so every date is valid, and the seconds cycle
    // 00 to 59. The third field is 60 + i, the prices are 4.0000 and 4.8000, and there are 12
    // impulses. For ten rows the totals are therefore 645 (60 + ... + 69), 40, 48 and 120, the
    // figures statementWorkbook expects.
    return {QStringLiteral("2026-11-%1 10:00:%2")
                .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                .arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("495123"),
            QString::number(60 + i),
            QStringLiteral("2"),
            QStringLiteral("Россия"),
            QStringLiteral("4.0000"),
            QStringLiteral("4.8000"),
            QStringLiteral("12"),
            QStringLiteral("СНГ")};
}

// Rows i = 0 to n - 1 in order; n = 0 gives an empty list, which the fillers receive unchanged.
QList<QStringList> CallRows(int n)
{
    QList<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows << CallRow(i);
    return rows;
}

// Small CSV reader for Calc's output. Commas split fields, LF ends a row, and a CR outside quotes
// is dropped, so CRLF rows read like LF ones. Inside quotes every character is kept, line breaks
// included. Example: a,"b""c" followed by LF gives one row, a and b"c.
QList<QStringList> ParseCsv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote; the index skips the
            // second one so it does not close the field.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                field += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                field += c;
        } else if (c == QLatin1Char('"')) {
            // Quoting starts wherever a quote appears outside quotes; the quote character itself
            // is not stored.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // A last line without a final LF is still added. A text that ends in LF leaves field and row
    // empty, so no empty row is added after it, and an empty text gives no rows at all.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Runs LibreOffice Calc once over workbooks (it takes seconds to start):
// converts them with `filter` into `folder`/out; the error, or empty.
QString RunCalc(const QStringList& files, const QString& folder, const QString& filter)
{
    // findExecutable searches the directories of PATH; an empty result is reported as the error,
    // so callers stop through their QVERIFY2.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return QStringLiteral("soffice not found: scripts/deps.sh installs libreoffice-calc-nogui");
    QProcess p;
    // Merged channels let readAll return stdout and stderr together as the error text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A profile of its own, so runs beside this one do not collide.
    const QStringList args{QStringLiteral("-env:UserInstallation=file://") + folder + QStringLiteral("/profile"),
                           QStringLiteral("--headless"),
                           QStringLiteral("--norestore"),
                           QStringLiteral("--convert-to"),
                           filter,
                           QStringLiteral("--outdir"),
                           folder + QStringLiteral("/out")};
    // Every file goes into one run: the args come first, then all input paths, so one Calc start
    // covers a whole test.
    p.start(soffice, args + files);
    // The limit is 300000 ms, five minutes. A timeout or a non-zero exit returns Calc's output as
    // the error.
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return QString::fromUtf8(p.readAll());
    // An empty string means success; every caller checks it with isEmpty().
    return {};
}

// The sheets of workbooks as LibreOffice Calc computes them on opening.
struct CalcSheets {
    // A plain workbook path maps to the rows of its first sheet, or of the first requested name;
    // "path|sheet" maps to a named sheet. Each value is the list of CSV rows, each row a list of
    // shown texts.
    QMap<QString, QList<QStringList>> sheets; // by workbook path, and path|sheet
    // Collects conversion errors and missing CSV files. Empty means every requested sheet was
    // read.
    QString error;

    // The first sheet of each; with `names`, the sheets of those names.
    static CalcSheets Convert(const QStringList& files, const QString& folder, const QStringList& names = {})
    {
        // Nothing is read when soffice fails; the caller sees only the error.
        CalcSheets out;
        // Comma, quote, UTF-8, from row 1; -1: every sheet to a file of its own.
        QString filter = QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1");
        // The extra options apply only when sheet names are asked for; without them Calc writes
        // one CSV per workbook, named after it.
        if (!names.isEmpty())
            filter += QStringLiteral(",,0,false,true,false,false,false,-1");
        out.error = RunCalc(files, folder, filter);
        if (!out.error.isEmpty())
            return out;
        for (const QString& file : files) {
            // Calc names its output after the input's complete base name, so /x/forms-1.xlsx is
            // expected as folder/out/forms-1.csv.
            const QString base = folder + QStringLiteral("/out/") + QFileInfo(file).completeBaseName();
            // A missing CSV adds to the error instead of returning, so one run reports every file
            // and sheet that was not converted.
            auto read = [&](const QString& csvPath, const QString& key) {
                QFile csv(csvPath);
                if (!csv.open(QIODevice::ReadOnly)) {
                    out.error += QStringLiteral("not converted: ") + csvPath + QLatin1Char(' ');
                    return;
                }
                out.sheets[key] = ParseCsv(QString::fromUtf8(csv.readAll()));
            };
            if (names.isEmpty()) {
                read(base + QStringLiteral(".csv"), file);
                continue;
            }
            // With per-sheet output, each sheet's file is the base name, a hyphen, the sheet name
            // and .csv, for example forms-1-Итоги.csv.
            for (const QString& name : names)
                read(base + QLatin1Char('-') + name + QStringLiteral(".csv"), file + QLatin1Char('|') + name);
            // The plain path is made an alias of the first named sheet, so Cell without a sheet
            // reads that one. The caller therefore lists the first sheet first.
            out.sheets[file] = out.sheets.value(file + QLatin1Char('|') + names.first());
        }
        return out;
    }
    // Turns an A1 reference into a row and a column and looks the cell up. For "D17", row 17 and
    // column 4 read rows[16][3]. Every lookup uses value(), so a cell past the CSV, or a key that
    // was never read, gives an empty string.
    QString Cell(const QString& file, const QString& ref, const QString& sheet = {}) const
    {
        int row = 0, column = 0;
        // If Parse leaves row and column at 0, value(-1) below yields the empty default rather
        // than a cell.
        CellRef::Parse(ref, &row, &column);
        const QString key = sheet.isEmpty() ? file : file + QLatin1Char('|') + sheet;
        return sheets.value(key).value(row - 1).value(column - 1);
    }
};

// Templates made by another generator (openpyxl) as an operator edits them.
QString MakeTemplates(const QString& folder)
{
    // Runs make_templates.py from the source tree with the target folder, writing the generated
    // templates there (forms.xlsx, links.xlsx, full.xlsx and others the tests open).
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(PRICEL_SOURCE_DIR "/tests/export/make_templates.py"), folder});
    // One minute at most; on failure the error is the script's stderr with the script's name
    // appended.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()) + QStringLiteral(" (make_templates.py failed)");
    return {};
}

// Opens books in LibreOffice Calc through UNO (tests/export/calc_insert.py),
// each after Calc's own insert of rows where the job says so: what every
// sheet shows, by file, sheet and cell ([formula or value, shown text]).
QJsonObject CalcInsert(const QJsonArray& job)
{
    // The temporary folder holds only the job file and Calc's profile and is removed on return.
    // The books themselves are at the paths named in the job.
    QTemporaryDir dir;
    const QString jobFile = dir.filePath(QStringLiteral("job.json"));
    QFile f(jobFile);
    // A job file that cannot be written yields an empty object, which callers treat as the
    // script's failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(job).toJson()) < 0)
        return {};
    f.close();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(PRICEL_SOURCE_DIR "/tests/export/calc_insert.py"),
                                                 dir.filePath(QStringLiteral("profile")), jobFile});
    // Five minutes at most. On failure the script's stderr goes to the test log and the result is
    // empty.
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return {};
    }
    // The script's stdout is one JSON object keyed by book path. Output that does not parse gives
    // a null document, and object() then returns an empty object.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A row source that is only counted, never read.
class CountedRows : public CRowSource {
public:
    // Next yields no row at all. rowLimit passes this source with a declared row count, so only
    // that count, never real data, can take the sheet past its limit.
    bool Next(QStringList&) override { return false; }
};

QStringList Strings(const QJsonValue& v)
{
    QStringList out;
    for (const auto& x : v.toArray())
        out << (x.isString() ? x.toString() : QString::number(x.toDouble()));
    return out;
}

QString Hex(const QString& text)
{
    // Hex of the raw UTF-16 code units in host byte order, so lone surrogates and control
    // characters compare exactly and show in a failure message. On a little-endian host "A" gives
    // "4100".
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2).toHex());
}

} // namespace

// Each private slot is a test function or its _data table. QtTest runs them in declaration order
// and calls init() before each one.
class XlsxTest : public QObject {
    Q_OBJECT
private slots:
    // Replacing the pointer deletes the previous test's folder with its contents, so the folder
    // listings in uniquePartialNames and savedWithinAJob see only their own files.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void cellNames_data()
    {
        QTest::addColumn<QString>("refs");
        QTest::addColumn<QString>("shifted");
        // Each row gives references before and after ShiftRows inserts three rows before row 5:
        // rows 1 to 4 stay, rows from 5 gain 3, and a range with row 5 inside it grows at its end.
        QTest::newRow("above stays") << "A1:C4"
                                     << "A1:C4";
        QTest::newRow("at the row moves") << "A5:C5"
                                          << "A8:C8";
        QTest::newRow("spanning grows") << "A4:A6"
                                        << "A4:A9";
        QTest::newRow("absolute") << "$B$7"
                                  << "$B$10";
        QTest::newRow("list") << "A1 B5:B6"
                              << "A1 B8:B9";
        QTest::newRow("whole columns") << "A:C"
                                       << "A:C";
        // The end at the sheet's last row stays; an end pushed past it stops
        // there; what is pushed off is left out (as LibreOffice Calc does).
        QTest::newRow("to the last row") << "C35:C1048576"
                                         << "C38:C1048576";
        QTest::newRow("whole column as a range") << "A1:A1048576"
                                                 << "A1:A1048576";
        // An end pushed past row 1048576 stops at that row while its start still moves: 1048570
        // becomes 1048573.
        QTest::newRow("end pushed past the last row") << "A1048570:A1048575"
                                                      << "A1048573:A1048576";
        // In a list, an item whose rows all pass the last row is dropped and the rest stay; an
        // empty result is an empty string.
        QTest::newRow("pushed off") << "B2 C1048576 D1048575:E1048576"
                                    << "B2";
        QTest::newRow("all pushed off") << "C1048574"
                                        << "";
    }
    void cellNames()
    {
        QFETCH(QString, refs);
        QFETCH(QString, shifted);
        // ShiftRows(refs, 5, 3): three rows go in before row 5.
        QCOMPARE(CellRef::ShiftRows(refs, 5, 3), shifted);
        // Name takes the row first and the column second: row 14, column 9 is I14.
        QCOMPARE(CellRef::Name(14, 9), QStringLiteral("I14"));
        // Columns count from 1: 26 is Z, so 27 is AA.
        QCOMPARE(CellRef::ColumnName(27), QStringLiteral("AA"));
    }

    // The statement of 10 rows: block A5:I14, totals from row 17, formats.
    void statementWorkbook()
    {
        const QString out = m_dir->filePath(QStringLiteral("st.xlsx"));
        {
            // The exporter lives in its own block, so it is gone before the saved file is read
            // back.
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            const auto rows = CallRows(10);
            // Fill takes the rows, their totals from Sum, a title and a period; the checks below
            // show where each lands in the template.
            CStatementExport::Fill(excel, rows, CStatementExport::Sum(rows),
                                   QStringLiteral("Исходящие соединения для абонента 141101"), QDate(2026, 11, 1),
                                   QDate(2026, 11, 30));
            excel.SaveAs(out);
        }
        // XlsxDump reads the saved package; a non-empty error means it could not be read, and
        // every other check would then be meaningless.
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // Opened from an .xltx template yet saved as a workbook: the dump tells the two apart.
        QVERIFY(x.root.value(QStringLiteral("isWorkbook")).toBool());
        QVERIFY(!x.root.value(QStringLiteral("isTemplate")).toBool());

        QCOMPARE(x.Value(QStringLiteral("A1")).toString(), QStringLiteral("Исходящие соединения для абонента 141101"));
        // The period line is built from the two dates in year-month-day form.
        QCOMPARE(x.Value(QStringLiteral("A2")).toString(),
                 QStringLiteral("Телексная связь за период с 2026-11-01 по 2026-11-30"));
        for (const QString& ref :
             {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A17"), QStringLiteral("B18")}) {
            // These four cells keep size 14 and left alignment: the title rows, and the totals'
            // label cells after their move.
            QCOMPARE(x.Cell(ref).value(QStringLiteral("size")).toDouble(), 14.0);
            QCOMPARE(x.Cell(ref).value(QStringLiteral("align")).toString(), QStringLiteral("left"));
        }
        QCOMPARE(x.Cell(QStringLiteral("D17")).value(QStringLiteral("align")).toString(), QStringLiteral("right"));

        // The block: dates as dates, numbers as numbers, texts as texts.
        QCOMPARE(x.Value(QStringLiteral("A5")).toString(), QStringLiteral("2026-11-01 10:00:00"));
        // The date text of the first call became a real date cell, not a string.
        QCOMPARE(x.Cell(QStringLiteral("A5")).value(QStringLiteral("type")).toString(), QStringLiteral("datetime"));
        // Row 14 holds the tenth call (i = 9), whose third field is 60 + 9 = 69.
        QCOMPARE(x.Value(QStringLiteral("C14")).toDouble(), 69.0);
        QCOMPARE(x.Value(QStringLiteral("F14")).toDouble(), 4.0);
        QCOMPARE(x.Value(QStringLiteral("I14")).toString(), QStringLiteral("СНГ"));
        // Ten rows from row 5 end at row 14, so the first row after the block is empty.
        QVERIFY(x.Empty(QStringLiteral("A15")));
        // Inserted rows carry the data rows' formats.
        QCOMPARE(x.Cell(QStringLiteral("F10")).value(QStringLiteral("format")).toString(), QStringLiteral("0.00"));
        QCOMPARE(x.Cell(QStringLiteral("A12")).value(QStringLiteral("format")).toString(),
                 QStringLiteral("dd.mm.yyyy hh:mm:ss"));

        // Totals: "Итого: " on row n + 7, the grid's sums below.
        QCOMPARE(x.Value(QStringLiteral("A17")).toString(), QStringLiteral("Итого: "));
        // The labels sit in column B and the values in D, one total per row from row 17 down.
        QCOMPARE(x.Value(QStringLiteral("B17")).toString(), QStringLiteral("Соединений"));
        // D17 counts the calls, 10. D18 is the length, 60 + ... + 69 = 645. D19 and D20 are 10 ×
        // 4.0 and 10 × 4.8. D21 is 10 × 12 impulses.
        QCOMPARE(x.Value(QStringLiteral("D17")).toDouble(), 10.0);
        QCOMPARE(x.Value(QStringLiteral("B18")).toString(), QStringLiteral("Продолж."));
        QCOMPARE(x.Value(QStringLiteral("D18")).toDouble(), 645.0);
        QCOMPARE(x.Value(QStringLiteral("D19")).toDouble(), 40.0);
        QCOMPARE(x.Value(QStringLiteral("D20")).toDouble(), 48.0);
        QCOMPARE(x.Value(QStringLiteral("B21")).toString(), QStringLiteral("Количество импульсов"));
        QCOMPARE(x.Value(QStringLiteral("D21")).toDouble(), 120.0);
        // The template's line below the totals moved down by the 8 inserted rows.
        QVERIFY(x.Value(QStringLiteral("A23")).toString().startsWith(QStringLiteral("Ответственный")));
        // Checked again after the totals: filling them must not have written into the row just
        // below the block.
        QVERIFY(x.Empty(QStringLiteral("A15")));
        // Titles above the block are untouched.
        QVERIFY(x.Merged().contains(QStringLiteral("C3:D3")));
        // C4 is a column heading above the block, which the insert leaves alone.
        QCOMPARE(x.Value(QStringLiteral("C4")).toString(), QStringLiteral("в сек"));
    }

    // n - 2 rows go in (none for 0 to 2 rows); an empty statement writes no block.
    void rowsInserted_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("empty") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }
    void rowsInserted()
    {
        QFETCH(int, n);
        const QString out = m_dir->filePath(QStringLiteral("n.xlsx"));
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            const auto rows = CallRows(n);
            CStatementExport::Fill(excel, rows, CStatementExport::Sum(rows), QStringLiteral("t"), QDate(2026, 11, 1),
                                   QDate(2026, 11, 30));
            excel.SaveAs(out);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // The signature line starts at row 15 and moves down one row for each row beyond two: n =
        // 3 puts it on row 16, and n = 0 to 2 leave it on 15.
        const int signature = 15 + std::max(0, n - 2);
        QVERIFY(x.Value(QStringLiteral("A%1").arg(signature)).toString().startsWith(QStringLiteral("Ответственный")));
        // The totals on the template's totals rows: n + 7 from two rows on.
        const int totals = std::max(n, 2) + 7;
        QCOMPARE(x.Value(QStringLiteral("A%1").arg(totals)).toString(), QStringLiteral("Итого: "));
        // The count total equals n, including 0 for an empty statement.
        QCOMPARE(x.Value(QStringLiteral("D%1").arg(totals)).toDouble(), double(n));
        // Only an empty statement leaves the first data row empty.
        QCOMPARE(x.Empty(QStringLiteral("A5")), n == 0);
        // For n = 0 the totals sit on row max(0, 2) + 7 = 9, so D10 is the length total's cell; it
        // must hold 0, not be empty.
        if (n == 0)
            QCOMPARE(x.Value(QStringLiteral("D10")).toDouble(), 0.0); // the length total of nothing
    }

    // Every shipped template filled with 0, 1 and 2 rows as the program
    // fills it: each total shows in the format of its own cell, read as
    // LibreOffice Calc shows it (its CSV of the shown values). With fewer
    // than two rows nothing moves the template's totals cells up, so the
    // totals stay on them.
    void shippedTemplatesShowTotalsInTheirFormats()
    {
        // One saved book, the number of rows it was filled with, and which filler wrote it, which
        // picks the checks below.
        struct Filled {
            QString file;
            int n;
            QString kind;
        };
        // All books are collected first so that a single Calc run converts them together.
        QList<Filled> filled;
        for (int n : {0, 1, 2}) {
            // Subscriber statements: length 61 s, 0.45 and 0.54 a call, one impulse.
            QList<QStringList> calls;
            // All n calls are alike: 61 seconds long, 0.45 and 0.54 per call, one impulse. Each
            // total is then a multiple of n.
            for (int i = 0; i < n; ++i)
                calls << QStringList{QStringLiteral("2026-11-11 10:00:00"), QStringLiteral("495123"),
                                     QStringLiteral("61"), QStringLiteral("2"), QStringLiteral("Россия"),
                                     QStringLiteral("0.4500"), QStringLiteral("0.5400"), QStringLiteral("1"),
                                     QStringLiteral("СНГ")};
            // The three statement templates take the same data; only the hidden price column
            // differs between them.
            for (const char* name : {"AbonStat", "AbonStatGB", "AbonStatXZ"}) {
                // The file name carries the template and n, so all twelve books can sit in one
                // folder.
                const QString out = m_dir->filePath(QStringLiteral("%1-%2.xlsx").arg(QLatin1String(name)).arg(n));
                C2Excel excel;
                QVERIFY(excel.OpenTemplate(Template(QLatin1String(name) + QStringLiteral(".xltx"))));
                CStatementExport::Fill(excel, calls, CStatementExport::Sum(calls), QStringLiteral("Выписка"),
                                       QDate(2026, 11, 11), QDate(2026, 11, 11));
                excel.SaveAs(out);
                filled << Filled{out, n, QStringLiteral("statement")};
            }
            QList<QStringList> summary;
            // Summary rows: a subscriber number, one call, the two prices, one impulse and a zone.
            for (int i = 0; i < n; ++i)
                summary << QStringList{QString::number(141101 + i), QStringLiteral("1"), QStringLiteral("0.4500"),
                                       QStringLiteral("0.5400"), QStringLiteral("1"), QStringLiteral("СНГ")};
            {
                const QString out = m_dir->filePath(QStringLiteral("AllAbonStat-%1.xlsx").arg(n));
                C2Excel excel;
                QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AllAbonStat.xltx"))));
                CSummaryExport::Fill(excel, summary, CSummaryExport::Sum(summary), QDate(2026, 11, 1),
                                     QDate(2026, 11, 30));
                excel.SaveAs(out);
                filled << Filled{out, n, QStringLiteral("summary")};
            }
            {
                CUnpricedCalls::Result unpriced;
                // Unpriced rows carry 3 and 5 in their seventh and eighth fields, and the result's
                // totals are set to match: 3n calls and 5n minutes.
                for (int i = 0; i < n; ++i)
                    unpriced.rows << QStringList{QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("2"),
                                                 QStringLiteral("Россия"), QStringLiteral("нет тарифа"),
                                                 QStringLiteral("СНГ"), QStringLiteral("3"), QStringLiteral("5"),
                                                 QStringLiteral("1"), QStringLiteral("2026-11-11 10:00:00"),
                                                 QStringLiteral("2026-11-11 11:00:00")};
                // Fill does not compute these totals; they come with the result and are checked in
                // G and H below.
                unpriced.calls = 3 * n;
                unpriced.minutes = 5 * n;
                const QString out = m_dir->filePath(QStringLiteral("Unpriced-%1.xlsx").arg(n));
                C2Excel excel;
                QVERIFY(excel.OpenTemplate(Template(QStringLiteral("Unpriced.xltx"))));
                CUnpricedCalls::Fill(excel, unpriced, QDate(2026, 11, 1), QDate(2026, 11, 30));
                excel.SaveAs(out);
                filled << Filled{out, n, QStringLiteral("unpriced")};
            }
        }
        // Paths in the order the books were made; Convert keys its sheets by the same paths.
        QStringList files;
        for (const Filled& f : filled)
            files << f.file;
        // A single soffice run converts every book's first sheet to CSV, so the checks compare the
        // texts Calc shows, number formats applied.
        const CalcSheets calc = CalcSheets::Convert(files, m_dir->path());
        QVERIFY2(calc.error.isEmpty(), qPrintable(calc.error));
        for (const Filled& f : filled) {
            const int n = f.n;
            // Compares one shown cell and reports the file, the cell, what Calc showed and what
            // was expected.
            auto check = [&](const QString& ref, const QString& expected) {
                const QString shown = calc.Cell(f.file, ref);
                if (shown != expected)
                    QFAIL(qPrintable(QStringLiteral("%1 %2: %3, expected %4")
                                         .arg(QFileInfo(f.file).fileName(), ref, shown, expected)));
            };
            // With n at most 2 here, t is 9 for every book: the totals stay on the template's own
            // totals row.
            const int t = std::max(n, 2) + 7;
            // A per-call price times n, with two decimals, the way the totals cell's format should
            // show it: n = 2 and 0.45 give 0.90, and n = 0 gives 0.00.
            auto money = [n](const char* each) {
                return QString::number(QString::fromLatin1(each).toDouble() * n, 'f', 2);
            };
            if (f.kind == QLatin1String("unpriced")) {
                // Unpriced data starts at row 5; with max(n, 2) = 2 rows the totals land on row 8
                // for every n here.
                const int totals = 5 + std::max(n, 2) + 1;
                check(QStringLiteral("A%1").arg(totals), QStringLiteral("Итого:"));
                check(QStringLiteral("G%1").arg(totals), QString::number(3 * n));
                check(QStringLiteral("H%1").arg(totals), QString::number(5 * n));
                // The first call's start time, shown in the cell's day.month.year time format;
                // with no calls the cell holds nothing to show.
                if (n > 0)
                    check(QStringLiteral("J5"), QStringLiteral("11.11.2026 10:00:00"));
                continue;
            }
            // The label keeps its trailing space as the template wrote it.
            check(QStringLiteral("A%1").arg(t), QStringLiteral("Итого: "));
            check(QStringLiteral("D%1").arg(t), QString::number(n));
            check(QStringLiteral("B%1").arg(t + 2), QStringLiteral("Сумма (Х/Р)"));
            // The length total: 61 seconds per call for statements; the summary's second field is
            // 1 per row, so n there.
            check(QStringLiteral("D%1").arg(t + 1), QString::number(f.kind == QLatin1String("statement") ? 61 * n : n));
            check(QStringLiteral("D%1").arg(t + 2), money("0.45"));
            check(QStringLiteral("D%1").arg(t + 3), money("0.54"));
            // One impulse per row, so n.
            check(QStringLiteral("D%1").arg(t + 4), QString::number(n));
            // The line below the totals keeps its place under them.
            if (f.kind == QLatin1String("statement")) {
                // With t = 9 the signature line sits on row 15, where rowsInserted expects it for
                // up to two rows.
                QVERIFY(calc.Cell(f.file, QStringLiteral("A%1").arg(t + 6)).startsWith(QStringLiteral("Ответственный")));
                if (n > 0)
                    check(QStringLiteral("F5"), QStringLiteral("0.45"));
            }
        }
    }

    // The books the next test compares, written in a process of their own
    // when that test asks for them.
    void writeBooksToCompare()
    {
        // Runs only in a child started by sameBooksInEveryProcess, which sets this variable to the
        // folder that receives the books.
        const QString folder = qEnvironmentVariable("PRICEL_XLSX_COMPARE_OUT");
        if (folder.isEmpty())
            QSKIP("run by sameBooksInEveryProcess");
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            const auto rows = CallRows(5);
            CStatementExport::Fill(excel, rows, CStatementExport::Sum(rows), QStringLiteral("Выписка"),
                                   QDate(2026, 11, 1), QDate(2026, 11, 30));
            excel.SaveAs(folder + QStringLiteral("/statement.xlsx"));
        }
        C2Excel excel;
        // The second book comes from full.xlsx, which MakeTemplates wrote into the parent test's
        // folder; the parent passes its path here.
        QVERIFY(excel.OpenTemplate(qEnvironmentVariable("PRICEL_XLSX_COMPARE_TEMPLATE")));
        QList<QStringList> rows;
        for (int i = 0; i < 5; ++i)
            rows << QStringList{QStringLiteral("2026-11-01"), QString::number(141100 + i), QStringLiteral("Имя"),
                                QString::number(i + 1)};
        // Three rows go in before row 6, then a block of 5 rows and 4 columns starts at row 5,
        // column 1, so the book covers insertion, block writing, cell format and text.
        excel.InsertRows(6, 3);
        excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(rows), 4, 5);
        excel.FormatCell(1, 1, 3, 16);
        excel.SetCellText(1, 1, QStringLiteral("Отчёт"));
        excel.SaveAs(folder + QStringLiteral("/full.xlsx"));
    }

    // The same data and template give the same bytes in every process and at
    // any time: the formats part's attributes in a fixed order (not in the
    // order of a hash seeded per process), the package's entries dated as
    // Excel dates its own, not with the time of writing.
    void sameBooksInEveryProcess()
    {
        // full.xlsx comes from here; both child runs open it through PRICEL_XLSX_COMPARE_TEMPLATE.
        const QString error = MakeTemplates(m_dir->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList folders;
        for (int run = 0; run < 2; ++run) {
            // The runs must lie in different zip time steps; otherwise a timestamp taken from the
            // clock would still match and the test could not catch it.
            if (run > 0)
                QTest::qSleep(2100); // zip times count in two seconds
            const QString folder = m_dir->filePath(QStringLiteral("run%1").arg(run));
            QVERIFY(QDir().mkpath(folder));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Without QT_HASH_SEED, Qt seeds its hashes anew in each process, so any output that
            // followed hash order would differ between the two runs.
            env.remove(QStringLiteral("QT_HASH_SEED"));
            env.insert(QStringLiteral("PRICEL_XLSX_COMPARE_OUT"), folder);
            env.insert(QStringLiteral("PRICEL_XLSX_COMPARE_TEMPLATE"), m_dir->filePath(QStringLiteral("full.xlsx")));
            QProcess p;
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            // The child is this same test binary with only writeBooksToCompare selected.
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("writeBooksToCompare")});
            QVERIFY(p.waitForFinished(120000));
            // A non-zero exit means a failed check in the child; its merged output becomes the
            // message.
            QVERIFY2(p.exitCode() == 0, p.readAll().constData());
            folders << folder;
        }
        for (const char* name : {"statement.xlsx", "full.xlsx"}) {
            QFile a(folders.at(0) + QLatin1Char('/') + QLatin1String(name));
            QFile b(folders.at(1) + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            const QByteArray first = a.readAll(), second = b.readAll();
            // The bytes must match and not be empty, so two runs that both wrote nothing do not
            // pass.
            QVERIFY2(!first.isEmpty() && first == second, name);
        }
    }

    // Inserting whole rows moves everything at and below: merged ranges,
    // row heights and content; a range across the row grows.
    void insertMovesTemplateContent()
    {
        const QString tpl = m_dir->filePath(QStringLiteral("fixture.xlsx"));
        {
            // libxlsxwriter counts rows and columns from 0; the trailing comments give each call's
            // cells in A1 form.
            lxw_workbook* wb = workbook_new(tpl.toUtf8().constData());
            lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
            worksheet_merge_range(ws, 1, 0, 1, 2, "above", nullptr); // A2:C2
            worksheet_merge_range(ws, 3, 0, 5, 0, "across", nullptr); // A4:A6
            worksheet_merge_range(ws, 7, 0, 7, 2, "below", nullptr); // A8:C8
            // Only row 8 gets an explicit height, so after the insert the test can tell a moved
            // height from a default one.
            worksheet_set_row(ws, 7, 30, nullptr); // row 8
            worksheet_write_string(ws, 8, 1, "tail", nullptr); // B9
            worksheet_write_number(ws, 4, 3, 42, nullptr); // D5
            // workbook_close writes the file and frees the workbook; the fixture exists only if it
            // returns no error.
            QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
        }
        const QString out = m_dir->filePath(QStringLiteral("moved.xlsx"));
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(tpl));
            // Three rows go in before row 5. Row 2 stays; rows 4 to 6 span the insertion row; rows
            // 8 and 9 and cell D5 move down by 3.
            excel.InsertRows(5, 3);
            // Cells written after the insert use the new row numbers. The checks below show E1
            // with the size and centred alignment this call sets.
            excel.FormatCell(1, 5, 3, 9);
            excel.SetCellText(1, 5, QStringLiteral("centre"));
            // A number goes in as a number; B20 reads back as 1.25.
            excel.SetCellValue(20, 2, 1.25);
            // SetCellText keeps a text as a text even when it looks like a number.
            excel.SetCellText(21, 1, QStringLiteral("0123")); // a leading zero stays text
            excel.SaveAs(out);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // The expected list is in text order, so A11:C11 comes before A2:C2. The range from A4
        // grew to A9, the one at A8 moved to A11, and the one above stayed.
        QCOMPARE(x.Merged(),
                 QStringList({QStringLiteral("A11:C11"), QStringLiteral("A2:C2"), QStringLiteral("A4:A9")}));
        // Row 8's height of 30 moved with it to row 11, and row 8 now reads 0, which here means no
        // height of its own.
        QCOMPARE(x.Height(11), 30.0);
        QCOMPARE(x.Height(8), 0.0);
        QCOMPARE(x.Value(QStringLiteral("A11")).toString(), QStringLiteral("below"));
        QCOMPARE(x.Value(QStringLiteral("B12")).toString(), QStringLiteral("tail"));
        // D5 sat on the insertion row, so it moved to D8 and left D5 empty.
        QCOMPARE(x.Value(QStringLiteral("D8")).toDouble(), 42.0);
        QVERIFY(x.Empty(QStringLiteral("D5")));
        QCOMPARE(x.Value(QStringLiteral("E1")).toString(), QStringLiteral("centre"));
        QCOMPARE(x.Cell(QStringLiteral("E1")).value(QStringLiteral("align")).toString(), QStringLiteral("center"));
        QCOMPARE(x.Cell(QStringLiteral("E1")).value(QStringLiteral("size")).toDouble(), 9.0);
        QCOMPARE(x.Value(QStringLiteral("B20")).toDouble(), 1.25);
        QCOMPARE(x.Value(QStringLiteral("A21")).toString(), QStringLiteral("0123"));
    }

    // The price templates hide the column of the other price.
    void templates_data()
    {
        QTest::addColumn<bool>("gb");
        QTest::addColumn<bool>("xz");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("hidden");
        // Each row gives the two price flags, the template TemplateFile must choose for them, and
        // the columns that template hides.
        QTest::newRow("Г/Б only") << true << false << "AbonStatGB.xltx" << QStringList{"F"};
        QTest::newRow("Х/Ф only") << false << true << "AbonStatXZ.xltx" << QStringList{"G"};
        QTest::newRow("both") << true << true << "AbonStat.xltx" << QStringList{};
        // With neither flag the full template is chosen, the same one as with both.
        QTest::newRow("neither") << false << false << "AbonStat.xltx" << QStringList{};
    }
    void templates()
    {
        QFETCH(bool, gb);
        QFETCH(bool, xz);
        QFETCH(QString, file);
        QFETCH(QStringList, hidden);
        // The chosen file name is checked first, then the shipped file itself.
        QCOMPARE(CStatementExport::TemplateFile(gb, xz), file);
        const XlsxDump x = XlsxDump::Read(Template(file));
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // Shipped templates are stored as templates, unlike the saved books checked elsewhere.
        QVERIFY(x.root.value(QStringLiteral("isTemplate")).toBool());
        QStringList actual;
        // Hidden columns are compared as letters in the order the dump lists them.
        for (const auto& v : x.root.value(QStringLiteral("hidden")).toArray())
            actual << v.toString();
        QCOMPARE(actual, hidden);
    }

    void allTemplatesOpen()
    {
        // All seven shipped templates are opened; the template's name is the failure message.
        for (const char* name :
             {"AbonStat", "AbonStatGB", "AbonStatXZ", "AllAbonStat", "ConStat", "ViaStation", "ViaDown"}) {
            C2Excel excel;
            QVERIFY2(excel.OpenTemplate(Template(QLatin1String(name) + QStringLiteral(".xltx"))), name);
        }
    }

    // The direction templates leave row 3 to the window, which writes
    // "за период с … по …" into C3: no second wording of the period beside it.
    void directionTemplatesPeriod()
    {
        for (const char* name : {"ViaStation", "ViaDown"}) {
            const XlsxDump x = XlsxDump::Read(Template(QLatin1String(name) + QStringLiteral(".xltx")));
            QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
            const QJsonObject cells = x.root[QStringLiteral("cells")].toObject();
            // Searching for the stem without its first letter finds both the capitalised and the
            // lower-case word.
            for (auto it = cells.begin(); it != cells.end(); ++it)
                QVERIFY2(!it.value()[QStringLiteral("value")].toString().contains(QStringLiteral("ериод")),
                         qPrintable(QLatin1String(name) + QLatin1Char(' ') + it.key()));
            // A3 must stay empty, since row 3 is left to the window.
            QVERIFY2(x.Empty(QStringLiteral("A3")), name);
        }
    }

    void failures()
    {
        C2Excel excel;
        // Both a missing file and a file that is not a workbook make OpenTemplate return false
        // rather than throw.
        QVERIFY(!excel.OpenTemplate(m_dir->filePath(QStringLiteral("missing.xltx"))));
        QFile junk(m_dir->filePath(QStringLiteral("junk.xltx")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a workbook");
        junk.close();
        QVERIFY(!excel.OpenTemplate(junk.fileName()));
        // After both failed opens there is no workbook to save, and SaveAs throws CExportError.
        QVERIFY_THROWS_EXCEPTION(CExportError, excel.SaveAs(m_dir->filePath(QStringLiteral("x.xlsx"))));

        // A folder that cannot be written: an error, and no file left behind.
        C2Excel filled;
        QVERIFY(filled.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
        filled.SetCellText(1, 1, QStringLiteral("x"));
        // A plain file under this name makes file-not-dir/out.xlsx impossible to create, because
        // its parent is not a folder.
        const QString blocked = m_dir->filePath(QStringLiteral("file-not-dir"));
        QFile(blocked).open(QIODevice::WriteOnly);
        QVERIFY_THROWS_EXCEPTION(CExportError, filled.SaveAs(blocked + QStringLiteral("/out.xlsx")));
        // The failed save must not leave the target behind.
        QVERIFY(!QFile::exists(blocked + QStringLiteral("/out.xlsx")));

        // Without a spreadsheet program there is nothing to connect to.
        QVERIFY(!filled.Connect());
    }

    // References in formulas move as a spreadsheet program moves them when
    // 3 rows go in above row 6 of sheet "Data".
    void formulaShift_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<bool>("ownSheet");
        QTest::addColumn<QString>("shifted");
        // ShiftFormula inserts 3 rows before row 6 of sheet Data. ownSheet says whether the
        // formula stands on Data itself, which decides whether references without a sheet name
        // move.
        QTest::newRow("range across grows") << "SUM(D5:D6)" << true << "SUM(D5:D9)";
        QTest::newRow("range above stays") << "SUM(D1:D5)" << true << "SUM(D1:D5)";
        QTest::newRow("range at the row moves") << "SUM(D6:D8)" << true << "SUM(D9:D11)";
        // Absolute and relative markers stay where they are; only row numbers at or after 6
        // change, so $C4 stays.
        QTest::newRow("absolute") << "$D$7*2+D$6+$C4" << true << "$D$10*2+D$9+$C4";
        // ownSheet is false, yet references naming Data, quoted or not, still move.
        QTest::newRow("named sheet") << "Data!D7+'Data'!$A$7" << false << "Data!D10+'Data'!$A$10";
        // The sheet name is matched regardless of case and kept in the case it was written.
        QTest::newRow("sheet name in any case") << "data!D7" << false << "data!D10";
        QTest::newRow("other sheet") << "Other!D7+'My data'!D7" << true << "Other!D7+'My data'!D7";
        // A reference without a sheet name on a formula from another sheet points at that sheet,
        // so it stays.
        QTest::newRow("unnamed from elsewhere") << "D7" << false << "D7";
        QTest::newRow("function names") << "LOG10(A7)+ATAN2(B7,1)" << true << "LOG10(A10)+ATAN2(B10,1)";
        // Texts in quotes, doubled quotes included, stay untouched even where they read like
        // references; only the bare A7 moves.
        QTest::newRow("texts") << "\"A7\"&A7&\"x\"\"B9\"" << true << "\"A7\"&A10&\"x\"\"B9\"";
        QTest::newRow("structured") << "SUM(T1[Value])+T1[[#This Row],[A7]]" << true
                                    << "SUM(T1[Value])+T1[[#This Row],[A7]]";
        // Whole-row references: $4:$4 is above the insertion and stays, $6:$8 moves whole, and 5:7
        // spans row 6 so only its end moves.
        QTest::newRow("whole rows") << "Data!$4:$4,Data!$6:$8,Data!5:7" << false << "Data!$4:$4,Data!$9:$11,Data!5:10";
        QTest::newRow("whole columns") << "SUM(A:C)" << true << "SUM(A:C)";
        QTest::newRow("other workbook") << "[1]Data!A7" << false << "[1]Data!A7";
        QTest::newRow("numbers") << "1E5+A7*1.5" << true << "1E5+A10*1.5";
        QTest::newRow("errors") << "IFERROR(#REF!,A7)" << true << "IFERROR(#REF!,A10)";
        // A single cell pushed past the last row becomes #REF!, while the other reference is kept.
        QTest::newRow("off the sheet") << "A1048575+A2" << true << "#REF!+A2";
        // Ranges that reach the last row keep that end (LibreOffice Calc's rule).
        QTest::newRow("to the last row") << "SUM(F5:F1048576)+SUM(F7:F$1048576)" << true
                                         << "SUM(F5:F1048576)+SUM(F10:F$1048576)";
        QTest::newRow("to the last row, named") << "Data!$D$7:$D$1048576" << false << "Data!$D$10:$D$1048576";
        QTest::newRow("whole columns as a range") << "SUM(A1:A1048576)" << true << "SUM(A1:A1048576)";
        // A row range that ends on the last row keeps that end while its start moves from 7 to 10.
        QTest::newRow("whole rows to the end") << "SUM(7:1048576)" << true << "SUM(10:1048576)";
        QTest::newRow("end pushed past") << "SUM(A1048570:A1048575)" << true << "SUM(A1048573:A1048576)";
        // When the start is pushed past the last row, the whole range becomes #REF!.
        QTest::newRow("start pushed past") << "SUM(A1048575:A1048576)" << true << "SUM(#REF!)";
        // Every form a range takes moves as one range.
        QTest::newRow("both ends named") << "SUM(Data!D6:Data!D7)+Data!D5:Data!D6" << false
                                         << "SUM(Data!D9:Data!D10)+Data!D5:Data!D9";
        QTest::newRow("both ends quoted") << "SUM('Data'!D6:'Data'!$D$7)" << false << "SUM('Data'!D9:'Data'!$D$10)";
        // In a chain every part that refers to Data moves, and E5 stays because it lies above row
        // 6.
        QTest::newRow("chain") << "SUM(D6:D7:E5)+SUM(Data!D6:D7:E7)" << true << "SUM(D9:D10:E5)+SUM(Data!D9:D10:E10)";
        QTest::newRow("chain of named ends") << "ROWS(Data!D5:Data!D6:Data!E7)" << false
                                             << "ROWS(Data!D5:Data!D9:Data!E10)";
        // Chains that name another sheet stay; with ownSheet false, the unnamed chain does not
        // point at Data either.
        QTest::newRow("chain on another sheet") << "SUM(Other!D6:Other!D7)+SUM(D6:D7:E5)" << false
                                                << "SUM(Other!D6:Other!D7)+SUM(D6:D7:E5)";
        // 3-D references across several sheets stay, even when Data is one end of the span.
        QTest::newRow("across sheets") << "SUM(Data:Other!D7)+SUM(Other:Data!D7)+SUM('Data:My data'!D7)" << true
                                       << "SUM(Data:Other!D7)+SUM(Other:Data!D7)+SUM('Data:My data'!D7)";
        // A span from Data to Data names that one sheet, so it moves like a plain Data reference.
        QTest::newRow("one sheet as a span") << "SUM(Data:Data!D7)" << false << "SUM(Data:Data!D10)";
        // In an intersection, each range moves on its own terms: D4:D9 spans row 6 and grows, and
        // D6:E6 moves whole.
        QTest::newRow("intersection") << "SUM(D4:D9 D6:E6)+SUM(Data!D4:Data!D9 Data!D6:Data!E6)" << true
                                      << "SUM(D4:D12 D9:E9)+SUM(Data!D4:Data!D12 Data!D9:Data!E9)";
        QTest::newRow("chain to the last row") << "SUM(D5:D6:E1048576)" << true << "SUM(D5:D9:E1048576)";
        // The part after the colon names another sheet, so only A7 moves and Other!B7 stays.
        QTest::newRow("a cell that reads as a sheet name") << "A7:Other!B7" << true << "A10:Other!B7";
    }
    void formulaShift()
    {
        QFETCH(QString, formula);
        QFETCH(bool, ownSheet);
        QFETCH(QString, shifted);
        // Each data row is run through ShiftFormula with row 6, 3 rows and sheet Data, and
        // compared as a text.
        QCOMPARE(CellRef::ShiftFormula(formula, 6, 3, QStringLiteral("Data"), ownSheet), shifted);
    }

    // Every form of reference, on the first sheet and on another: what
    // LibreOffice Calc computes from the exporter's book is what it computes
    // after inserting the same rows into the template itself (its own
    // "insert rows", through UNO), with 0, 1 and 5 rows.
    void referenceFormsAsCalcInserts()
    {
        const QString error = MakeTemplates(m_dir->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // forms.xlsx, from make_templates.py, holds every form of reference on its two sheets.
        const QString tpl = m_dir->filePath(QStringLiteral("forms.xlsx"));
        QJsonArray job;
        QStringList outputs;
        // k rows go in and k + 2 data rows fill rows 5 to 6 + k, the template's two data rows plus
        // the inserted ones.
        for (const int k : {0, 1, 5}) {
            const QString out = m_dir->filePath(QStringLiteral("forms-%1.xlsx").arg(k));
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(tpl));
            QList<QStringList> rows;
            for (int i = 0; i < k + 2; ++i)
                rows << QStringList{QStringLiteral("2026-11-01"), QString::number(141100 + i), QStringLiteral("Имя"),
                                    QString::number(i + 1)};
            // The insert comes before the block, so the block's rows land on rows that already
            // exist.
            excel.InsertRows(6, k);
            excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(rows), 4, k + 2);
            excel.SaveAs(out);
            outputs << out;
            // The exporter's book goes into the job with no insert asked for; Calc only opens it
            // and reports what it shows.
            job.append(QJsonObject{{QStringLiteral("file"), out}});
            const QString copy = m_dir->filePath(QStringLiteral("calc-%1.xlsx").arg(k));
            QVERIFY(QFile::copy(tpl, copy));
            // A copy of the untouched template gets Calc's own insert of k rows at row 6. Each k
            // thus adds two job entries, ours at 2i and Calc's at 2i + 1.
            job.append(QJsonObject{{QStringLiteral("file"), copy}, {QStringLiteral("row"), 6}, {QStringLiteral("count"), k}});
        }
        // The result maps each job file to its sheets, each sheet to its cells, and each cell to a
        // formula or value and the shown text.
        const QJsonObject books = CalcInsert(job);
        QVERIFY2(!books.isEmpty(), "calc_insert.py failed");
        int compared = 0;
        for (int i = 0; i < outputs.size(); ++i) {
            const QJsonObject ours = books[outputs.at(i)].toObject();
            // Calc's book for output i is the second entry that output i added to the job.
            const QJsonObject calc = books[job.at(2 * i + 1)[QStringLiteral("file")].toString()].toObject();
            for (const QString& sheet : {QStringLiteral("Лист1"), QStringLiteral("Итоги")}) {
                const QJsonObject theirs = calc[sheet].toObject();
                for (auto it = theirs.begin(); it != theirs.end(); ++it) {
                    const QJsonArray c = it.value().toArray();
                    // Only formula cells are compared, and column D is skipped because its totals
                    // depend on the block written into our book alone.
                    if (!c.at(0).toString().startsWith(QLatin1Char('=')) || it.key() == QLatin1String("D7") ||
                        it.key().startsWith(QLatin1Char('D')))
                        continue; // the totals of the block's column differ by the block
                    const QJsonArray mine = ours[sheet][it.key()].toArray();
                    ++compared;
                    // Index 1 is the shown text and index 0 the formula; a mismatch reports both
                    // sides' formula and display.
                    QVERIFY2(mine.at(1).toString() == c.at(1).toString(),
                             qPrintable(QStringLiteral("%1 %2!%3: %4 shows %5, Calc's insert %6 shows %7")
                                            .arg(QFileInfo(outputs.at(i)).fileName(), sheet, it.key(),
                                                 mine.at(0).toString(), mine.at(1).toString(), c.at(0).toString(),
                                                 c.at(1).toString())));
                }
            }
        }
        // Three books with at least 38 compared cells each, so a result that compared nothing
        // cannot pass.
        QVERIFY(compared >= 3 * 38);
    }

    // Frozen rows and columns stay as the template froze them wherever the
    // rows go in (above the split, at it, below it), and the lower pane
    // keeps its first row: as after Calc's own "Insert Rows Above" of the
    // same rows (through UNO, the rows selected first).
    void frozenPanesAsCalcInserts()
    {
        const QString error = MakeTemplates(m_dir->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QJsonArray job;
        QStringList outputs;
        // Two templates frozen at different cells, three insertion rows each (above, at and below
        // the split) and two counts: twelve cases.
        for (const QString& name : {QStringLiteral("frozen-b5"), QStringLiteral("frozen-a7")}) {
            for (const int row : {3, 5, 7}) {
                for (const int k : {1, 5}) {
                    const QString tpl = m_dir->filePath(name + QStringLiteral(".xlsx"));
                    const QString out = m_dir->filePath(QStringLiteral("%1-%2-%3.xlsx").arg(name).arg(row).arg(k));
                    C2Excel excel;
                    QVERIFY(excel.OpenTemplate(tpl));
                    // Only rows go in; no data is written, so the view is all that changes.
                    excel.InsertRows(row, k);
                    excel.SaveAs(out);
                    outputs << out;
                    const QString copy = m_dir->filePath(QStringLiteral("calc-%1-%2-%3.xlsx").arg(name).arg(row).arg(k));
                    QVERIFY(QFile::copy(tpl, copy));
                    // Each case adds exactly one job entry, so entry i belongs to output i below.
                    // view asks the script to report the sheet's view after the insert.
                    job.append(QJsonObject{{QStringLiteral("file"), copy},
                                           {QStringLiteral("row"), row},
                                           {QStringLiteral("count"), k},
                                           {QStringLiteral("view"), true}});
                }
            }
        }
        const QJsonObject books = CalcInsert(job);
        QVERIFY2(!books.isEmpty(), "calc_insert.py failed");
        for (int i = 0; i < outputs.size(); ++i) {
            const QString what = QFileInfo(outputs.at(i)).fileName();
            const XlsxDump x = XlsxDump::Read(outputs.at(i));
            QVERIFY2(x.error.isEmpty(), qPrintable(what + x.error));
            // The pane as stored in the exporter's book: split rows and columns, first visible
            // cell of the lower pane, and pane state.
            const QJsonObject pane = x.root[QStringLiteral("pane")].toObject();
            // Calc's view of its own insert is reported under the key "@view" of the copy's entry.
            const QJsonObject view = books[job.at(i)[QStringLiteral("file")].toString()][QStringLiteral("@view")].toObject();
            QVERIFY2(view[QStringLiteral("frozen")].toBool(), qPrintable(what + QStringLiteral(": Calc shows no frozen panes")));
            // Both sides are written into one sentence so the comparison is a single string and a
            // failure shows both.
            const QString ours = QStringLiteral("%1 rows, %2 columns, lower pane from %3, %4")
                                     .arg(pane[QStringLiteral("ySplit")].toDouble())
                                     .arg(pane[QStringLiteral("xSplit")].toDouble())
                                     .arg(pane[QStringLiteral("topLeftCell")].toString(), pane[QStringLiteral("state")].toString());
            // Calc counts its first visible row and column from 0, hence the + 1: column 1 and row
            // 6 become B7. The literal "frozen" stands for the pane state ours must have.
            const QString calc = QStringLiteral("%1 rows, %2 columns, lower pane from %3%4, frozen")
                                     .arg(view[QStringLiteral("splitRow")].toInt())
                                     .arg(view[QStringLiteral("splitColumn")].toInt())
                                     .arg(CellRef::ColumnName(view[QStringLiteral("rightColumn")].toInt() + 1))
                                     .arg(view[QStringLiteral("bottomRow")].toInt() + 1);
            QVERIFY2(ours == calc, qPrintable(QStringLiteral("%1: %2, Calc's insert %3").arg(what, ours, calc)));
        }
    }

    // What points at cells from outside formulas moves with them, and objects
    // around the insertion row keep or change their size as Calc and Excel
    // do (links.xlsx, 0, 1 and 5 rows inserted above row 6):
    // - a text box's text link, a form control's cell (newer and legacy);
    // - a picture whose bottom edge lies on the insertion row keeps its rows,
    //   a chart over the data rows stretches;
    // - a note's box that starts above the insertion row moves whole with its cell;
    // - the active cell moves with its selection;
    // - a table's calculated column reaches into the inserted rows, and its
    //   totals row adds them all.
    void linksAndObjects()
    {
        const QString error = MakeTemplates(m_dir->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Index i of outputs belongs to k = inserted[i].
        const QList<int> inserted{0, 1, 5};
        QStringList outputs;
        for (const int k : inserted) {
            const QString out = m_dir->filePath(QStringLiteral("links-%1.xlsx").arg(k));
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(m_dir->filePath(QStringLiteral("links.xlsx"))));
            QList<QStringList> rows;
            for (int i = 0; i < k + 2; ++i)
                rows << QStringList{QStringLiteral("2026-11-01"), QString::number(141100 + i), QStringLiteral("Имя"),
                                    QString::number(i + 1)};
            // Rows go in before row 6, inside the two data rows 5 and 6 of links.xlsx.
            excel.InsertRows(6, k);
            excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(rows), 4, k + 2);
            excel.SaveAs(out);
            outputs << out;
        }
        // Calc computes the totals over the new rows; its shown values are checked beside the
        // stored ones.
        const CalcSheets calc = CalcSheets::Convert(outputs, m_dir->path());
        QVERIFY2(calc.error.isEmpty(), qPrintable(calc.error));
        for (int i = 0; i < outputs.size(); ++i) {
            const QString& out = outputs.at(i);
            const int k = inserted.at(i);
            const QString what = QFileInfo(out).fileName();
            const XlsxDump x = XlsxDump::Read(out);
            QVERIFY2(x.error.isEmpty(), qPrintable(what + x.error));
            auto check = [&](const QString& actual, const QString& expected) {
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3").arg(what, actual, expected)));
            };
            auto json = [](const QJsonValue& v) {
                return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
            };
            // The total cell D7 moves with the insert: k = 5 makes it $D$12.
            const QString total = QStringLiteral("$D$%1").arg(7 + k);
            // Of four drawing objects, only the third has a text link; the others keep an empty
            // one.
            check(json(x.root[QStringLiteral("drawingLinks")]), QStringLiteral("[\"\",\"\",\"%1\",\"\"]").arg(total));
            check(json(x.root[QStringLiteral("controlLinks")]), QStringLiteral("[\"%1\"]").arg(total));
            check(json(x.root[QStringLiteral("vmlLinks")]), QStringLiteral("[\"%1\"]").arg(total));
            // The picture's source range ends at the moved total and still starts at D5.
            check(json(x.root[QStringLiteral("cameraLinks")]), QStringLiteral("[\"Лист1!$D$5:$D$%1\"]").arg(7 + k));
            // The first three drawing rows lie above the insertion and stay; the last five move by
            // k.
            check(Strings(x.root[QStringLiteral("drawingRows")]).join(' '),
                  QStringLiteral("1 5 3 %1 %2 %3 %4 %5").arg(8 + k).arg(10 + k).arg(12 + k).arg(13 + k).arg(14 + k));
            // The first note's box moves by k at both ends. The second keeps its start at 3 while
            // its end moves.
            check(json(x.root[QStringLiteral("vmlAnchorRows")]),
                  QStringLiteral("[[%1,%2],[3,%3]]").arg(3 + k).arg(6 + k).arg(9 + k));
            check(Strings(x.root[QStringLiteral("vmlRows")]).join(' '), QString::number(8 + k));
            // Both the active cell and its selection range move with the rows.
            check(json(x.root[QStringLiteral("selections")]),
                  QStringLiteral("[[\"B%1\",\"B%1:C%2\"]]").arg(8 + k).arg(9 + k));
            // The table grows to end on its totals row at 7 + k.
            check(x.root[QStringLiteral("tables")][QStringLiteral("T2")].toString(), QStringLiteral("A4:E%1").arg(7 + k));
            // Every row of the calculated column, inserted ones included, holds the formula for
            // its own row.
            for (int r = 5; r <= 6 + k; ++r)
                check(x.Value(QStringLiteral("E%1").arg(r)).toString(), QStringLiteral("=D%1*2").arg(r));
            // The totals row adds the column from E5 down to the last data row.
            check(x.Value(QStringLiteral("E%1").arg(7 + k)).toString(), QStringLiteral("=SUBTOTAL(109,E5:E%1)").arg(6 + k));
            // The data rows hold 1 to k + 2, so the sum is (k + 2)(k + 3) / 2: 3 for k = 0 and 28
            // for k = 5.
            const int sum = (k + 2) * (k + 3) / 2;
            check(calc.Cell(out, QStringLiteral("D%1").arg(7 + k)), QString::number(sum));
            check(calc.Cell(out, QStringLiteral("E%1").arg(7 + k)), QString::number(2 * sum));
            // E6 is twice D6, and D6 holds the second row's value, 2.
            check(calc.Cell(out, QStringLiteral("E6")), QStringLiteral("4"));
        }
    }

    // A shared formula read in another cell: relative parts move, absolute ones stay.
    void sharedFormulaTranslated()
    {
        // TranslateFormula(formula, rows, columns) moves relative parts by the given offsets, as
        // when a shared formula is read in another cell.
        QCOMPARE(CellRef::TranslateFormula(QStringLiteral("G4+1"), 1, 0), QStringLiteral("G5+1"));
        // Two rows and one column: B2 becomes C4, B$2 keeps its row as C$2, $B2 keeps its column
        // as $B4, and $D$7 stays.
        QCOMPARE(CellRef::TranslateFormula(QStringLiteral("$D$7*B2+B$2+$B2"), 2, 1), QStringLiteral("$D$7*C4+C$2+$B4"));
        // References on other sheets move too: Other!C3 becomes Other!D4.
        QCOMPARE(CellRef::TranslateFormula(QStringLiteral("SUM(A1:B2)+Other!C3"), 1, 1),
                 QStringLiteral("SUM(B2:C3)+Other!D4"));
    }

    // Templates as operators edit them, from another generator, plain and
    // written the way other programs write: rows inserted inside the data
    // rows. Formulas, names, print area, table, note, link, validation,
    // filter, drawing and the second sheet point where a spreadsheet program
    // puts them, and LibreOffice computes the totals over the new rows.
    void templatesFromOtherGenerators()
    {
        const QString error = MakeTemplates(m_dir->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        struct Case {
            const char* file;
            int n;
        };
        // full has every feature, and bare is the plain generator's template; each comes with
        // different insert counts.
        const Case cases[] = {{"full", 0}, {"full", 1}, {"full", 5}, {"bare", 0}, {"bare", 3}};
        QStringList outputs;
        for (const Case& c : cases) {
            const QString out = m_dir->filePath(QStringLiteral("%1-%2.xlsx").arg(QLatin1String(c.file)).arg(c.n));
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(m_dir->filePath(QLatin1String(c.file) + QStringLiteral(".xlsx"))));
            QList<QStringList> rows;
            for (int i = 0; i < c.n + 2; ++i)
                rows << QStringList{QStringLiteral("2026-11-01"), QString::number(141100 + i), QStringLiteral("Имя"),
                                    QString::number(i + 1)};
            // The same order as elsewhere: rows in before row 6, then k + 2 data rows from row 5.
            excel.InsertRows(6, c.n);
            excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(rows), 4, c.n + 2);
            excel.SaveAs(out);
            outputs << out;
        }
        // One soffice run for all five books.
        const CalcSheets calc = CalcSheets::Convert(outputs, m_dir->path());
        QVERIFY2(calc.error.isEmpty(), qPrintable(calc.error));

        for (int i = 0; i < outputs.size(); ++i) {
            const QString& out = outputs.at(i);
            const int k = cases[i].n;
            const QString what = QFileInfo(out).fileName();
            // A cell on template row 6 or below moves by k: at("D", 7) is D7 for k = 0 and D12 for
            // k = 5.
            auto at = [k](const char* column, int row) { return QLatin1String(column) + QString::number(row + k); };
            const XlsxDump x = XlsxDump::Read(out);
            QVERIFY2(x.error.isEmpty(), qPrintable(what + x.error));
            auto check = [&](const QString& actual, const QString& expected) {
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3").arg(what, actual, expected)));
            };
            // openpyxl: the references.
            check(x.Value(QStringLiteral("A1")).toString(), QStringLiteral("Отчёт"));
            check(x.Value(at("D", 7)).toString(), QStringLiteral("=SUM(D5:D%1)").arg(6 + k));
            // F5 lies above the insertion, so it keeps both its place and its formula, while the
            // same formula one row down moved with its row.
            check(x.Value(QStringLiteral("F5")).toString(), QStringLiteral("=G4+1"));
            check(x.Value(at("F", 6)).toString(), QStringLiteral("=G5+1"));
            check(x.Value(at("C", 9)).toString(), QStringLiteral("=D%1*2").arg(7 + k));
            check(x.Value(at("C", 10)).toString(), QStringLiteral("=D%1*2").arg(8 + k));
            check(x.Value(at("C", 11)).toString(), QStringLiteral("=D%1*2").arg(9 + k));
            // A formula through a defined name keeps its text; the name itself moved, as checked
            // below.
            check(x.Value(at("H", 7)).toString(), QStringLiteral("=Total*1"));
            check(x.Value(at("B", 16)).toString(), QStringLiteral("=SUM(B%1:B%2)").arg(14 + k).arg(15 + k));
            check(x.Value(at("C", 16)).toString(), QStringLiteral("=SUM(T1[Value])"));
            check(x.Value(at("A", 18)).toString(), QStringLiteral("Подпись"));
            // The last data cell, D(6 + k), holds the last row's value k + 2.
            check(QString::number(x.Value(at("D", 6)).toDouble()), QString::number(k + 2));
            check(x.root[QStringLiteral("names")][QStringLiteral("Total")].toString(),
                  QStringLiteral("Data!$D$%1").arg(7 + k));
            // The print area's end moves to the template's last row plus k.
            check(Strings(x.root[QStringLiteral("printArea")]).join(' '), QStringLiteral("$A$1:$H$%1").arg(16 + k));
            // The title row lies above the insertion and stays.
            check(x.root[QStringLiteral("printTitleRows")].toString(), QStringLiteral("4:4"));
            check(x.root[QStringLiteral("tables")][QStringLiteral("T1")].toString(),
                  QStringLiteral("A%1:B%2").arg(13 + k).arg(15 + k));
            // The only note's cell is B9 in the template, so it moves to B(9 + k).
            check(x.root[QStringLiteral("comments")].toObject().keys().join(' '), at("B", 9));
            check(x.root[QStringLiteral("hyperlinks")][at("A", 12)].toString(), QStringLiteral("Data!D%1").arg(7 + k));
            check(Strings(x.root[QStringLiteral("validations")]).join(' '), QStringLiteral("D5:D%1").arg(6 + k));
            check(Strings(x.root[QStringLiteral("conditional")]).join(' '), QStringLiteral("D5:D%1").arg(6 + k));
            check(x.root[QStringLiteral("autofilter")].toString(), QStringLiteral("A4:D%1").arg(6 + k));
            // A page break after template row 12 moves with it.
            check(Strings(x.root[QStringLiteral("rowBreaks")]).join(' '), QString::number(12 + k));
            check(Strings(x.root[QStringLiteral("drawingRows")]).join(' '),
                  QStringLiteral("%1 %2").arg(16 + k).arg(18 + k));
            check(Strings(x.root[QStringLiteral("vmlRows")]).join(' '), QString::number(8 + k));
            check(Strings(x.root[QStringLiteral("vmlAnchorRows")].toArray().first()).join(' '),
                  QStringLiteral("%1 %2").arg(7 + k).arg(11 + k));
            // Formulas on the Summary sheet that name Data move as well.
            const QJsonObject summary = x.root[QStringLiteral("sheets")][QStringLiteral("Summary")].toObject();
            check(summary[QStringLiteral("A1")].toString(), QStringLiteral("=Data!D%1").arg(7 + k));
            check(summary[QStringLiteral("A2")].toString(), QStringLiteral("=SUM(Data!D5:D%1)").arg(6 + k));
            // The calculation chain is gone and the book is recalculated on opening.
            QVERIFY2(!Strings(x.root[QStringLiteral("entries")]).contains(QStringLiteral("xl/calcChain.xml")),
                     qPrintable(what));
            // The calculation chain must be gone from the package's entry list, its content types
            // and the workbook's relationships.
            QVERIFY2(!x.root[QStringLiteral("contentTypes")].toString().contains(QStringLiteral("calcChain")),
                     qPrintable(what));
            QVERIFY2(!x.root[QStringLiteral("workbookRels")].toString().contains(QStringLiteral("calcChain")),
                     qPrintable(what));
            // fullCalcOnLoad makes a spreadsheet program recompute every formula on opening, so no
            // stale stored result is shown.
            QVERIFY2(x.root[QStringLiteral("calcPr")].toString().contains(QStringLiteral("fullCalcOnLoad=\"1\"")),
                     qPrintable(what));

            // LibreOffice: the values.
            const int total = (k + 2) * (k + 3) / 2;
            // Calc's computed total, (k + 2)(k + 3) / 2, both directly and through the defined
            // name.
            check(calc.Cell(out, at("D", 7)), QString::number(total));
            check(calc.Cell(out, at("H", 7)), QString::number(total));
            check(calc.Cell(out, at("C", 9)), QString::number(2 * total));
            check(calc.Cell(out, at("C", 10)), QStringLiteral("20"));
            check(calc.Cell(out, at("C", 11)), QStringLiteral("40"));
            check(calc.Cell(out, QStringLiteral("F5")), QStringLiteral("8"));
            check(calc.Cell(out, at("F", 6)), QStringLiteral("9"));
            check(calc.Cell(out, at("B", 16)), QStringLiteral("3"));
            check(calc.Cell(out, at("C", 6)), QStringLiteral("Имя"));
        }
    }

    // Templates as spreadsheet programs leave them, each with one thing a
    // spreadsheet program keeps when it inserts rows (make_templates.py):
    // 0, 1 and 5 rows go in above row 6 of "Лист1" inside the data rows 5
    // and 6. References are read with openpyxl, every sheet's values as
    // LibreOffice Calc computes them. Where programs differ, Calc is followed.
    void templatesAsLeft_data()
    {
        QTest::addColumn<QString>("file");
        // Each row is a template from make_templates.py with one feature a spreadsheet program
        // keeps when rows go in.
        for (const char* file : {"ends", "sheets", "anchors", "styles", "pivot"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }
    void templatesAsLeft()
    {
        QFETCH(QString, file);
        const QString error = MakeTemplates(m_dir->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // As in the other tests, index i of outputs belongs to k = inserted[i].
        const QList<int> inserted{0, 1, 5};
        QStringList outputs;
        for (const int k : inserted) {
            const QString out = m_dir->filePath(QStringLiteral("%1-%2.xlsx").arg(file).arg(k));
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(m_dir->filePath(file + QStringLiteral(".xlsx"))));
            QList<QStringList> rows;
            for (int i = 0; i < k + 2; ++i)
                rows << QStringList{QStringLiteral("2026-11-01"), QString::number(141100 + i), QStringLiteral("Имя"),
                                    QString::number(i + 1)};
            // Rows go in before row 6 of the first sheet, inside data rows 5 and 6, before the
            // block is written.
            excel.InsertRows(6, k);
            excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(rows), 4, k + 2);
            excel.SaveAs(out);
            outputs << out;
        }
        const QString first = QStringLiteral("Лист1"), other = QStringLiteral("Итоги");
        const QString pivotSheet = QStringLiteral("Сводная");
        QStringList sheets{first};
        // Only the sheets these checks read are converted. The first sheet comes first, so
        // calc.Cell without a sheet reads Лист1.
        if (file == QLatin1String("ends") || file == QLatin1String("sheets"))
            sheets << other;
        if (file == QLatin1String("pivot"))
            sheets << pivotSheet;
        // Per-sheet conversion: each book's sheets are keyed "path|sheet", and the plain path
        // reads Лист1.
        const CalcSheets calc = CalcSheets::Convert(outputs, m_dir->path(), sheets);
        QVERIFY2(calc.error.isEmpty(), qPrintable(calc.error));

        for (int i = 0; i < outputs.size(); ++i) {
            const QString& out = outputs.at(i);
            const int k = inserted.at(i);
            const QString what = QFileInfo(out).fileName();
            // Data rows hold 1 to k + 2, so their total is (k + 2)(k + 3) / 2.
            const int total = (k + 2) * (k + 3) / 2;
            const XlsxDump x = XlsxDump::Read(out);
            QVERIFY2(x.error.isEmpty(), qPrintable(what + x.error)); // openpyxl opens it
            auto check = [&](const QString& actual, const QString& expected) {
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3").arg(what, actual, expected)));
            };
            auto json = [](const QJsonValue& v) {
                return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
            };
            const QJsonObject rules = x.root[QStringLiteral("rules")].toObject();
            const QJsonObject others = x.root[QStringLiteral("sheets")][other].toObject();
            // Each template gets its own checks; the total on Лист1 is checked for all of them
            // after the branches.
            if (file == QLatin1String("ends")) {
                // Ranges that reach the last row keep that end, in every kind of reference.
                check(x.Value(QStringLiteral("F3")).toString(), QStringLiteral("=SUM(D5:D1048576)"));
                // A range that starts below the insertion row moves its start and keeps its end on
                // the last row.
                check(x.Value(QStringLiteral("G3")).toString(), QStringLiteral("=SUM(D%1:D1048576)").arg(8 + k));
                check(x.root[QStringLiteral("names")][QStringLiteral("ToEnd")].toString(),
                      QStringLiteral("Лист1!$D$5:$D$1048576"));
                check(Strings(x.root[QStringLiteral("printArea")]).join(' '), QStringLiteral("$A$1:$H$1048576"));
                check(Strings(x.root[QStringLiteral("validations")]).join(' '), QStringLiteral("D5:D1048576"));
                check(Strings(x.root[QStringLiteral("conditional")]).join(' '),
                      QStringLiteral("C%1:C1048576").arg(8 + k));
                check(x.root[QStringLiteral("autofilter")].toString(), QStringLiteral("A4:D1048576"));
                check(others[QStringLiteral("A1")].toString(), QStringLiteral("=SUM(Лист1!D5:D1048576)"));
                // A break just above the insertion row moves with that row.
                check(Strings(x.root[QStringLiteral("rowBreaks")]).join(' '), QString::number(5 + k));
                // The last row had only a height: it falls off instead of refusing the book.
                check(QString::number(x.Height(1048576)), k == 0 ? QStringLiteral("20") : QStringLiteral("0"));
                // The two formulas over ranges that keep the last row show the same value as in
                // Calc's own insert.
                for (const QString& ref : {QStringLiteral("F3"), QStringLiteral("H3")})
                    check(calc.Cell(out, ref), QString::number(2 * total + 100));
                // The range that starts below the data now excludes every data row, leaving only
                // the fixed part.
                check(calc.Cell(out, QStringLiteral("G3")), QStringLiteral("100"));
                check(calc.Cell(out, QStringLiteral("A1"), other), QString::number(2 * total + 100));
            } else if (file == QLatin1String("sheets")) {
                // The other sheet: every formula moved, the filled-down one cell by cell.
                check(others[QStringLiteral("A1")].toString(), QStringLiteral("=Лист1!D%1").arg(7 + k));
                check(others[QStringLiteral("A2")].toString(), QStringLiteral("=SUM(Лист1!D5:D%1)").arg(6 + k));
                check(others[QStringLiteral("B1")].toString(), QStringLiteral("=Лист1!D5*1"));
                // The filled-down formulas move one by one: B1 refers above row 6 and stays; B2
                // and B3 move by k.
                check(others[QStringLiteral("B2")].toString(), QStringLiteral("=Лист1!D%1*1").arg(6 + k));
                check(others[QStringLiteral("B3")].toString(), QStringLiteral("=Лист1!D%1*1").arg(7 + k));
                // Validations, conditional formats and colour-scale limits as formulas, on both sheets.
                check(json(rules[other][QStringLiteral("validations")]),
                      QStringLiteral("[[\"C1\",\"Лист1!$D$%1\"]]").arg(7 + k));
                check(json(rules[other][QStringLiteral("conditional")]),
                      QStringLiteral("[[\"A1\",[\"Лист1!$D$%1>0\"],[]],[\"B1:B3\",[],[\"Лист1!$D$%2\"]]]")
                          .arg(7 + k)
                          .arg(6 + k));
                check(json(rules[first][QStringLiteral("conditional")]),
                      QStringLiteral("[[\"D5:D%1\",[],[\"$D$%2\"]]]").arg(6 + k).arg(7 + k));
                // Links inside the workbook written as relationships, on both sheets.
                check(rules[first][QStringLiteral("links")][QStringLiteral("A%1").arg(12 + k)].toString(),
                      QStringLiteral("#Лист1!D%1").arg(7 + k));
                check(rules[other][QStringLiteral("links")][QStringLiteral("A5")].toString(),
                      QStringLiteral("#Лист1!D%1").arg(7 + k));
                // No stored result survives (the template's are 999): Calc works them all out.
                check(calc.Cell(out, QStringLiteral("A1"), other), QString::number(total));
                check(calc.Cell(out, QStringLiteral("A2"), other), QString::number(total));
                check(calc.Cell(out, QStringLiteral("B1"), other), QStringLiteral("1"));
                check(calc.Cell(out, QStringLiteral("B2"), other), QString::number(k + 2));
                check(calc.Cell(out, QStringLiteral("B3"), other), QString::number(total));
                // B4 is expected to equal B1 + B2 + B3 as checked just above: 1, k + 2 and the
                // total.
                check(calc.Cell(out, QStringLiteral("B4"), other), QString::number(1 + (k + 2) + total));
            } else if (file == QLatin1String("anchors")) {
                // Rows 3 to 16 (counted from 0 in drawings: 2 to 15): moved and
                // sized stretches over the new rows, moved only keeps its
                // height, fixed to the page keeps its place; moved only below
                // goes down whole. Height and place are measured over the rows
                // as the book has them: the new rows are as high as row 6 (30
                // points, 381000 EMU; the others 15). With rows of one height
                // Calc, inserting the same rows, leaves the four where these are.
                const char* const rows[] = {"2 15 2 15 8 10 9 12", "2 16 2 14 7 9 10 13", "2 20 2 10 7 8 14 17"};
                // Offsets line up with the rows entries. 190500 EMU is half of the 381000 EMU of a
                // 30-point row, so one edge ends halfway into such a row when k = 5.
                const char* const offsets[] = {"0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0", "0 0 0 190500 0 0 0 0"};
                // rows[i] and offsets[i] belong to k = 0, 1 and 5 in turn.
                check(Strings(x.root[QStringLiteral("drawingRows")]).join(' '), QString::fromLatin1(rows[i]));
                check(Strings(x.root[QStringLiteral("drawingOffsets")]).join(' '), QString::fromLatin1(offsets[i]));
            } else if (file == QLatin1String("pivot")) {
                // The pivot cache's source moves like any range and is read
                // anew on opening; Calc sums every data row (the template's
                // output says 999).
                check(json(x.root[QStringLiteral("pivots")]),
                      QStringLiteral("[[\"Сводная\",\"A1:A2\",\"Лист1\",\"A4:D%1\",true]]").arg(6 + k));
                // Calc reads the pivot's moved source anew and its value cell shows the data
                // total.
                check(calc.Cell(out, QStringLiteral("A2"), pivotSheet), QString::number(total));
            } else if (file == QLatin1String("styles")) {
                // The title cell keeps its explicit default format (s="0"):
                // Calc gives a cell without one the column's grey.
                check(x.Value(QStringLiteral("A1")).toString(), QStringLiteral("Отчёт"));
            }
            // Every template, whatever its feature, must give Calc the right total under the data
            // rows.
            check(calc.Cell(out, QStringLiteral("D%1").arg(7 + k)), QString::number(total));
        }
        // Styles are judged by Calc's own save, which writes every cell's format explicitly, so
        // the dump sees the formats Calc applied.
        if (file == QLatin1String("styles")) {
            // What Calc shows, saved by Calc with every format written out.
            const QString resaved = m_dir->filePath(QStringLiteral("resaved"));
            QVERIFY(QDir().mkpath(resaved));
            // Calc saves each output as xlsx into resaved/out, under the same file name.
            const QString err = RunCalc(outputs, resaved, QStringLiteral("xlsx:Calc MS Excel 2007 XML"));
            QVERIFY2(err.isEmpty(), qPrintable(err));
            for (const QString& out : outputs) {
                const XlsxDump x = XlsxDump::Read(resaved + QStringLiteral("/out/") + QFileInfo(out).fileName());
                QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
                // A1, with its explicit default format, must have no fill. B5 in the data rows
                // must have the grey fill.
                QVERIFY2(x.Cell(QStringLiteral("A1"))[QStringLiteral("fill")].isNull(), qPrintable(out));
                QVERIFY2(
                    x.Cell(QStringLiteral("B5"))[QStringLiteral("fill")].toString().endsWith(QStringLiteral("D9D9D9")),
                    qPrintable(out + QJsonDocument(x.Cell(QStringLiteral("B5"))).toJson()));
            }
        }
    }

    // Texts keep their blanks, and cells the formats of their row or column,
    // with xml:space="preserve" written only on the texts whose whitespace
    // needs it. Read back with openpyxl (the styles as it resolves them from
    // the cells) and with LibreOffice Calc (values, and its own save with
    // every format written out).
    void blanksAndBandStyles()
    {
        const QString error = MakeTemplates(m_dir->path());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString out = m_dir->filePath(QStringLiteral("bands-out.xlsx"));
        // The third column tests whitespace: leading, trailing, double inside, and none.
        const QList<QStringList> rows{
            {QStringLiteral("a"), QStringLiteral("1.5"), QStringLiteral(" lead"), QStringLiteral("1")},
            {QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("trail "), QStringLiteral("2")},
            {QStringLiteral("c"), QStringLiteral("3"), QStringLiteral("in  side"), QStringLiteral("3")},
            {QStringLiteral("d"), QStringLiteral("4"), QStringLiteral("plain"), QStringLiteral("4")},
        };
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(m_dir->filePath(QStringLiteral("bands.xlsx"))));
            excel.InsertRows(6, 2); // the total moves to row 9, the styled row 9 to 11
            // Four rows of four columns from row 5, filling the two template rows and the two
            // inserted ones.
            excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(rows), 4, int(rows.size()));
            excel.SetCellText(11, 2, QStringLiteral(" x ")); // row and column formats: the row's
            excel.SetCellText(11, 5, QStringLiteral("y")); // the row's
            excel.SetCellText(12, 2, QStringLiteral("z")); // the column's
            excel.FormatCell(12, 2, 3, 20); // the column's, centred, larger
            excel.SetCellText(13, 1, QStringLiteral("line\nend"));
            excel.SetCellText(13, 3, QStringLiteral("\ttab"));
            excel.SaveAs(out);
        }
        // The sheet's own bytes, through Python's zip reader (which checks the CRC).
        QProcess unzip;
        // Python's zipfile reads the sheet part straight from the package, after testzip has
        // checked every entry's CRC.
        unzip.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                            "sys.stdout.buffer.write(z.read('xl/worksheets/sheet1.xml'))"),
             out});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAllStandardError().constData());
        const QByteArray sheet = unzip.readAllStandardOutput();
        // These are exactly the texts with whitespace at an end, runs of spaces, a line break or a
        // tab; each must carry the attribute.
        const QByteArrayList preserved{" lead", "trail ", "in  side", " x ", "line\nend", "\ttab"};
        for (const QByteArray& text : preserved)
            QVERIFY2(sheet.contains("<t xml:space=\"preserve\">" + text + "</t>"), text.constData());
        // The count equals the list's size, so no other text in the sheet carries the attribute.
        QCOMPARE(sheet.count("xml:space=\"preserve\""), preserved.size());
        // plain and y must be written without the attribute.
        QVERIFY(sheet.contains("<t>plain</t>") && sheet.contains("<t>y</t>"));

        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        const QList<std::pair<const char*, QString>> texts{
            {"C5", QStringLiteral(" lead")}, {"C6", QStringLiteral("trail ")},     {"C7", QStringLiteral("in  side")},
            {"C8", QStringLiteral("plain")}, {"B11", QStringLiteral(" x ")},       {"E11", QStringLiteral("y")},
            {"B12", QStringLiteral("z")},    {"A13", QStringLiteral("line\nend")}, {"C13", QStringLiteral("\ttab")}};
        // Hex compares the exact code units, so a lost blank or a changed line break fails.
        for (const auto& [ref, text] : texts)
            QCOMPARE(x.Cell(QLatin1String(ref))[QStringLiteral("hex")].toString(), Hex(text));
        QCOMPARE(x.Value(QStringLiteral("B5")).toDouble(), 1.5);
        // The total's range grew over the two inserted rows.
        QCOMPARE(x.Value(QStringLiteral("D9")).toString(), QStringLiteral("=SUM(D5:D8)"));
        const QString green = QStringLiteral("C6EFCE");
        // The block cells in column B and the column-formatted B12 all get the 0.00 format and the
        // green fill.
        for (const char* ref : {"B5", "B6", "B7", "B8", "B12"}) {
            const QJsonObject c = x.Cell(QLatin1String(ref));
            QVERIFY2(c[QStringLiteral("format")].toString() == QLatin1String("0.00") &&
                         c[QStringLiteral("fill")].toString().endsWith(green),
                     qPrintable(QLatin1String(ref) + QJsonDocument(c).toJson()));
        }
        // Both cells written into the styled row take its size 16.
        for (const char* ref : {"B11", "E11"})
            QCOMPARE(x.Cell(QLatin1String(ref))[QStringLiteral("size")].toDouble(), 16.0);
        QCOMPARE(x.Cell(QStringLiteral("B12"))[QStringLiteral("size")].toDouble(), 20.0);
        QCOMPARE(x.Cell(QStringLiteral("B12"))[QStringLiteral("align")].toString(), QStringLiteral("center"));
        // C5 has no fill: the block's text column carries none.
        QVERIFY(x.Cell(QStringLiteral("C5"))[QStringLiteral("fill")].isNull());

        // Calc must show each text as written; the texts with a line break are left out of this
        // comparison.
        const CalcSheets calc = CalcSheets::Convert({out}, m_dir->path());
        QVERIFY2(calc.error.isEmpty(), qPrintable(calc.error));
        for (const auto& [ref, text] : texts)
            if (!text.contains(QLatin1Char('\n')))
                QCOMPARE(calc.Cell(out, QLatin1String(ref)), text);
        // Calc computes the moved total as 1 + 2 + 3 + 4 = 10.
        QCOMPARE(calc.Cell(out, QStringLiteral("D9")), QStringLiteral("10"));
        const QString resaved = m_dir->filePath(QStringLiteral("resaved"));
        QVERIFY(QDir().mkpath(resaved));
        // Calc's own save must keep the fills, sizes and blanks that it read.
        const QString err = RunCalc({out}, resaved, QStringLiteral("xlsx:Calc MS Excel 2007 XML"));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const XlsxDump c = XlsxDump::Read(resaved + QStringLiteral("/out/") + QFileInfo(out).fileName());
        QVERIFY2(c.error.isEmpty(), qPrintable(c.error));
        for (const char* ref : {"B5", "B8", "B12"})
            QVERIFY2(c.Cell(QLatin1String(ref))[QStringLiteral("fill")].toString().endsWith(green),
                     qPrintable(QLatin1String(ref) + QJsonDocument(c.Cell(QLatin1String(ref))).toJson()));
        for (const char* ref : {"B11", "E11"})
            QCOMPARE(c.Cell(QLatin1String(ref))[QStringLiteral("size")].toDouble(), 16.0);
        QCOMPARE(c.Cell(QStringLiteral("C5"))[QStringLiteral("hex")].toString(), Hex(QStringLiteral(" lead")));
    }

    // No text makes the sheet unreadable: characters XML cannot carry, CR LF,
    // texts that look like the escape itself; an overlong text is cut with a
    // note in the log. Every text reads back as written (openpyxl) and
    // LibreOffice opens the book.
    void oddTexts()
    {
        // 40000 characters, more than the 32767 a cell may hold, so the text is cut and a note is
        // logged.
        const QString longText(40000, QChar(0x044F));
        // Noncharacters, C0 controls, CR LF mixes, texts shaped like _xHHHH_ escapes, a tab, lone
        // surrogates, and a four-byte character next to markup characters.
        const QStringList texts{
            QStringLiteral("a") + QChar(0xFFFF) + QStringLiteral("b") + QChar(0xFFFE),
            QStringLiteral("ctl") + QChar(0x01) + QChar(0x08) + QChar(0x0B) + QChar(0x1F) + QStringLiteral("end"),
            QStringLiteral("line1\r\nline2\nline3\r"),
            QStringLiteral("_x000D_ and _x005F_ and _xABCD_x"),
            QStringLiteral("tab\there"),
            QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00),
            QString::fromUtf8("\xF0\x9F\x98\x80 <&> \"'"),
        };
        const QString out = m_dir->filePath(QStringLiteral("odd.xlsx"));
        const QString logPath = m_dir->filePath(QStringLiteral("Log.txt"));
        {
            CLogFile log;
            // The log file gets the cut's note; it is read back below.
            QVERIFY(log.Open(QFile::encodeName(logPath).constData()));
            C2Excel excel;
            // With a log set, the exporter's notes go to this log file as well.
            excel.SetLog(&log);
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            QList<QStringList> rows;
            for (const QString& t : texts)
                rows << QStringList{QStringLiteral("x"), t};
            // Block of two columns from row 30: each text lands in column B of rows 30 to 36.
            excel.SetRangeValues(30, 1, std::make_shared<CListRowSource>(rows), 2, int(rows.size()));
            // The same texts as single cells in column C from row 50, which may take another
            // writing path.
            for (int i = 0; i < texts.size(); ++i)
                excel.SetCellText(50 + i, 3, texts.at(i));
            // The overlong text, in C60.
            excel.SetCellText(60, 3, longText);
            excel.SaveAs(out);
            // Exactly one note: the cut of C60. The odd texts themselves produce none.
            QCOMPARE(excel.Notes().size(), 1);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        for (int i = 0; i < texts.size(); ++i) {
            // Every text reads back with the exact code units, in the block and as a single cell.
            QCOMPARE(x.Cell(QStringLiteral("B%1").arg(30 + i))[QStringLiteral("hex")].toString(), Hex(texts.at(i)));
            QCOMPARE(x.Cell(QStringLiteral("C%1").arg(50 + i))[QStringLiteral("hex")].toString(), Hex(texts.at(i)));
        }
        // The cut keeps the first 32767 characters.
        QCOMPARE(x.Cell(QStringLiteral("C60"))[QStringLiteral("hex")].toString(), Hex(longText.left(32767)));
        QFile logFile(logPath);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        // The log is read as windows-1251, the encoding used for this log here.
        QStringDecoder cp1251("windows-1251");
        const QString logText = cp1251.decode(logFile.readAll());
        // The note must name the cell and the limit.
        QVERIFY2(logText.contains(QStringLiteral("C60")) && logText.contains(QStringLiteral("32767")),
                 qPrintable(logText));

        const CalcSheets calc = CalcSheets::Convert({out}, m_dir->path());
        QVERIFY2(calc.error.isEmpty(), qPrintable(calc.error));
        // C54 holds the tab text and C53 the escape-like text; Calc must show both unchanged.
        QCOMPARE(calc.Cell(out, QStringLiteral("C54")), texts.at(4));
        // C52 holds the CR LF text; only its first and last lines are compared, since Calc's line
        // breaks may differ.
        QVERIFY(calc.Cell(out, QStringLiteral("C52")).startsWith(QStringLiteral("line1")));
        QVERIFY(calc.Cell(out, QStringLiteral("C52")).contains(QStringLiteral("line3")));
        QCOMPARE(calc.Cell(out, QStringLiteral("C53")), texts.at(3));
    }

    // Texts go into the sheet as UTF-8 bytes built character by character:
    // every width of character, at the start, the end and beside an escaped
    // one, reads back exactly (openpyxl), in the block and in a single cell.
    void textsAsUtf8_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("cyrillic") << QStringLiteral("Ёжик в тумане: ёлка, Щука, ъ");
        QTest::newRow("width edges") << QString(QChar(0x7F)) + QChar(0x80) + QChar(0x7FF) + QChar(0x800) +
                                            QChar(0xD7FF) + QChar(0xE000) + QChar(0xFFFD);
        // Four-byte characters written from UTF-8, each a surrogate pair in the QString, including
        // the highest code point.
        QTest::newRow("four bytes") << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
        QTest::newRow("four bytes around text") << QString::fromUtf8("\xF0\x9F\x93\x9E Россия \xF0\x9F\x93\x9E");
        QTest::newRow("controls beside cyrillic")
            << QStringLiteral("Я") + QChar(0x01) + QStringLiteral("Я") + QChar(0x1F);
        QTest::newRow("control beside four bytes")
            << QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0x02) + QString::fromUtf8("\xF0\x9F\x98\x80");
        // A lone surrogate at the text's end, with no partner after it.
        QTest::newRow("lone high surrogate at the end") << QStringLiteral("СНГ") + QChar(0xD83D);
        QTest::newRow("lone low surrogate first") << QString(QChar(0xDE00)) + QStringLiteral("ж");
        QTest::newRow("escape-like at the end") << QStringLiteral("ж_x0041_");
        // Looks like the start of an escape but is too short to be one.
        QTest::newRow("escape-like cut short") << QStringLiteral("_x004");
        QTest::newRow("markup and cyrillic") << QStringLiteral("<Связь & \"телекс\">");
    }

    void textsAsUtf8()
    {
        QFETCH(QString, text);
        const QString out = m_dir->filePath(QStringLiteral("utf8.xlsx"));
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            // The text sits at B30 and A31 in the block, so it appears both at a row's end and at
            // a row's start.
            const QList<QStringList> rows{{QStringLiteral("x"), text}, {text, QStringLiteral("y")}};
            excel.SetRangeValues(30, 1, std::make_shared<CListRowSource>(rows), 2, int(rows.size()));
            // The same text as a single cell at C40.
            excel.SetCellText(40, 3, text);
            excel.SaveAs(out);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // All three places must read back as the exact code units.
        for (const QString& ref : {QStringLiteral("B30"), QStringLiteral("A31"), QStringLiteral("C40")})
            QCOMPARE(x.Cell(ref)[QStringLiteral("hex")].toString(), Hex(text));
        QCOMPARE(x.Value(QStringLiteral("A30")).toString(), QStringLiteral("x"));
        QCOMPARE(x.Value(QStringLiteral("B31")).toString(), QStringLiteral("y"));
    }

    // In a column formatted as dates only a whole date or date and time in
    // the server's form becomes a date; anything else stays the text it is.
    void dateTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("date"); // as read back; empty: stays text
        QTest::newRow("date and time") << QStringLiteral("2026-01-05 10:20:30")
                                       << QStringLiteral("2026-01-05 10:20:30");
        // The T separator is read as well; the result is a date and time.
        QTest::newRow("with T") << QStringLiteral("2026-01-05T23:59:59") << QStringLiteral("2026-01-05 23:59:59");
        QTest::newRow("date only") << QStringLiteral("2026-01-05") << QStringLiteral("2026-01-05 00:00:00");
        QTest::newRow("leap day") << QStringLiteral("2024-02-29 00:00:01") << QStringLiteral("2024-02-29 00:00:01");
        // A day that does not exist stays text rather than rolling over into the next month.
        QTest::newRow("no such day") << QStringLiteral("2026-02-30 10:00:00") << QString();
        // Hours and minutes without seconds are not the server's form, so the value stays text.
        QTest::newRow("no minutes' seconds") << QStringLiteral("2026-01-05 10:20") << QString();
        QTest::newRow("short month") << QStringLiteral("2026-1-05") << QString();
        QTest::newRow("other separator") << QStringLiteral("2026/01/05") << QString();
        QTest::newRow("text before") << QStringLiteral("x2026-01-05") << QString();
        QTest::newRow("text after") << QStringLiteral("2026-01-05 10:20:30 UTC") << QString();
        // Digits from another script stay text even when their digit values would read as a date.
        QTest::newRow("other digits") << QStringLiteral("٢٠٢٦-01-05") << QString();
    }

    void dateTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, date);
        const QString out = m_dir->filePath(QStringLiteral("dates.xlsx"));
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            const QList<QStringList> rows{{text}};
            // A one-column block at A5, the template's date-formatted column.
            excel.SetRangeValues(5, 1, std::make_shared<CListRowSource>(rows), 1, int(rows.size()));
            excel.SaveAs(out);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        // The cell keeps the column's date format whether or not the text became a date.
        QCOMPARE(x.Cell(QStringLiteral("A5")).value(QStringLiteral("format")).toString(),
                 QStringLiteral("dd.mm.yyyy hh:mm:ss"));
        // An empty expected date means the text must stay exactly as written.
        if (date.isEmpty()) {
            QCOMPARE(x.Cell(QStringLiteral("A5"))[QStringLiteral("hex")].toString(), Hex(text));
        } else {
            QCOMPARE(x.Cell(QStringLiteral("A5")).value(QStringLiteral("type")).toString(), QStringLiteral("datetime"));
            QCOMPARE(x.Value(QStringLiteral("A5")).toString(), date);
        }
    }

    // A result that needs more rows than a sheet has is refused before
    // anything is written, with the limit and the count in the message.
    void rowLimit_data()
    {
        QTest::addColumn<int>("insert");
        QTest::addColumn<int>("blockRows");
        // needed is the row count the message must name; 0 means that case is checked only for the
        // limit in the message.
        QTest::addColumn<qint64>("needed"); // 0: only over the limit is known
        // With kMaxRows - 3 rows starting at row 5, the block's last row is kMaxRows + 1, which is
        // 1048577.
        QTest::newRow("block from row 5 one row too long")
            << 0 << CellRef::kMaxRows - 3 << qint64(CellRef::kMaxRows) + 1;
        // Inserting kMaxRows - 10 rows at row 5 pushes the text at row 6, and with it the
        // template's lower rows, past the sheet.
        QTest::newRow("inserted rows push the footer off") << CellRef::kMaxRows - 10 << 10 << qint64(0);
        // An insert this large must be refused as well, without the row numbers overflowing an
        // int.
        QTest::newRow("rows beyond an int") << 2000000000 << 1 << qint64(0);
    }
    void rowLimit()
    {
        QFETCH(int, insert);
        QFETCH(int, blockRows);
        QFETCH(qint64, needed);
        const QString folder = m_dir->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        C2Excel excel;
        QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
        // Text on row 6, so an insert at row 5 has something to move.
        excel.SetCellText(6, 1, QStringLiteral("moved down"));
        // Nothing fails here, including with a count of 0; the refusal comes at SaveAs.
        excel.InsertRows(5, insert);
        // Nine columns and blockRows declared rows from a source that yields none.
        excel.SetRangeValues(5, 1, std::make_shared<CountedRows>(), 9, blockRows);
        QString message;
        try {
            excel.SaveAs(folder + QStringLiteral("/big.xlsx"));
        } catch (const CExportError& e) {
            message = QString::fromStdString(e.what());
        }
        // The limit appears in the message with non-breaking spaces between digit groups.
        QVERIFY2(message.contains(QStringLiteral("1\u00A0048\u00A0576")), qPrintable(message));
        if (needed)
            QCOMPARE(message, C2Excel::TooManyRowsMessage(needed));
        // Nothing at all may appear in the folder, not even a hidden partial file.
        QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        // The message's exact wording for one row over the limit.
        QCOMPARE(C2Excel::TooManyRowsMessage(1048577),
                 QStringLiteral("Результат не помещается на лист книги: на листе не более 1\u00A0048\u00A0576 строк, "
                                "а нужно 1\u00A0048\u00A0577. Книга не записана."));
    }

    // Overlapping calls take effect in their order, as in a spreadsheet
    // program; the usual horizontal alignments are understood.
    void callOrder()
    {
        // Builds a block of texts named after block, row and column: "a10" is block a, row 1,
        // column 0.
        auto block = [](const QString& name, int rows, int columns) {
            QList<QStringList> out;
            for (int r = 0; r < rows; ++r) {
                QStringList row;
                for (int c = 0; c < columns; ++c)
                    row << QStringLiteral("%1%2%3").arg(name).arg(r).arg(c);
                out << row;
            }
            return std::make_shared<CListRowSource>(out);
        };
        const QString out = m_dir->filePath(QStringLiteral("order.xlsx"));
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("ConStat.xltx"))));
            excel.SetCellText(41, 1, QStringLiteral("before")); // a block later covers it
            // Block a fills A40:B42 and overwrites "before" at A41.
            excel.SetRangeValues(40, 1, block(QStringLiteral("a"), 3, 2), 2, 3);
            // Block b fills B41:C43, so a's cells in B41 and B42 now show b.
            excel.SetRangeValues(41, 2, block(QStringLiteral("b"), 3, 2), 2, 3); // over the first
            // A later single cell overwrites block a's B40.
            excel.SetCellText(40, 2, QStringLiteral("after")); // over a block
            // Block c fills A50 to A53.
            excel.SetRangeValues(50, 1, block(QStringLiteral("c"), 4, 1), 1, 4);
            // Two rows go in before row 52: c's first two rows stay, its last two move to A54 and
            // A55, and A52 and A53 stay empty.
            excel.InsertRows(52, 2); // splits the block
            // Each code is set on row 60, column i + 1, and is expected to read back as aligns[i].
            const int codes[] = {1, 2, 3, 4, -4131, -4108, -4152};
            for (int i = 0; i < 7; ++i) {
                excel.FormatCell(60, i + 1, codes[i], 10);
                excel.SetCellText(60, i + 1, QStringLiteral("x"));
            }
            excel.SaveAs(out);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        const QStringList expected{
            "A40=a00", "B40=after", "A41=a10", "B41=b00", "C41=b01", "A42=a20", "B42=b10", "C42=b11",
            "B43=b20", "C43=b21",   "A50=c00", "A51=c10", "A52=",    "A53=",    "A54=c20", "A55=c30",
        };
        for (const QString& e : expected) {
            const QString ref = e.section(QLatin1Char('='), 0, 0);
            // Prefixing the reference makes a failure show which cell differs.
            QCOMPARE(ref + QLatin1Char('=') + x.Value(ref).toString(), e);
        }
        const QStringList aligns{"general", "left", "center", "right", "left", "center", "right"};
        for (int i = 0; i < 7; ++i)
            QCOMPARE(x.Cell(CellRef::Name(60, i + 1))[QStringLiteral("align")].toString(), aligns.at(i));
    }

    // Two exports to the same name at once never share a half-written file,
    // and nothing is left beside the target.
    void uniquePartialNames()
    {
        const QString target = m_dir->filePath(QStringLiteral("same.xlsx"));
        // Two exporters over the same template, each writing its own text into A1.
        C2Excel a, b;
        QVERIFY(a.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
        QVERIFY(b.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
        a.SetCellText(1, 1, QStringLiteral("a"));
        b.SetCellText(1, 1, QStringLiteral("b"));
        // A leftover file with the plain partial name is placed beside the target before either
        // save.
        QFile stale(target + QStringLiteral(".part")); // what an older run may have left
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        // Each save must replace the target with its own book despite the stale file.
        a.SaveAs(target);
        QCOMPARE(XlsxDump::Read(target).Value(QStringLiteral("A1")).toString(), QStringLiteral("a"));
        b.SaveAs(target);
        QCOMPARE(XlsxDump::Read(target).Value(QStringLiteral("A1")).toString(), QStringLiteral("b"));
        // The stale file still exists, untouched, and no other file was left beside the target.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("same.xlsx"), QStringLiteral("same.xlsx.part")}));
    }

    // Saved within a job: the rows written are reported, a cancel while
    // they go out or before the workbook takes its name leaves no file
    // beside it and the older workbook as it was; a completed save replaces it.
    void savedWithinAJob_data()
    {
        QTest::addColumn<int>("cancelAtRow"); // 0: never; -1: after the last row, before the rename
        QTest::newRow("completed") << 0;
        QTest::newRow("cancelled while rows go out") << 7;
        QTest::newRow("cancelled before it takes its name") << -1;
    }
    void savedWithinAJob()
    {
        QFETCH(int, cancelAtRow);
        const QString target = m_dir->filePath(QStringLiteral("job.xlsx"));
        {
            C2Excel older;
            QVERIFY(older.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            older.SetCellText(1, 1, QStringLiteral("older"));
            older.SaveAs(target);
        }
        // 20 rows, so the progress callback has rows to report before a cancel.
        const int n = 20;
        auto control = std::make_shared<CJobControl>();
        // A job with no database and the control through which the callback cancels it.
        CJobContext job(QSqlDatabase(), {}, control);
        qint64 reported = 0;
        bool committed = false;
        C2Excel excel;
        QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
        const auto rows = CallRows(n);
        CStatementExport::Fill(excel, rows, CStatementExport::Sum(rows), QStringLiteral("newer"), QDate(2026, 11, 1),
                               QDate(2026, 11, 30));
        // SetRows reports the rows written so far and throws once the job is cancelled, so
        // reported keeps the last row before the throw.
        excel.SetRowProgress([&](qint64 written) {
            job.SetRows(written); // throws once cancelled
            reported = written;
            // Cancel at row 7, or for -1 at the last row, so the next call into the job throws.
            if (written == cancelAtRow || (cancelAtRow < 0 && written == n))
                control->Cancel();
        });
        // The commit hook receives what puts the new file in place; committed is set only when
        // job.Commit returns.
        excel.SetCommit([&](const std::function<void()>& putInPlace) {
            job.Commit(putInPlace);
            committed = true;
        });
        // Only an uncancelled save may return normally; every other case must throw CJobCancelled.
        if (cancelAtRow == 0) {
            excel.SaveAs(target);
        } else {
            QVERIFY_THROWS_EXCEPTION(CJobCancelled, excel.SaveAs(target));
        }
        // A cancel at row 7 stops the reports at 7. Otherwise all 20 rows were reported, including
        // the case cancelled before the rename.
        QCOMPARE(reported, cancelAtRow > 0 ? qint64(cancelAtRow) : qint64(n));
        // A cancel before the rename must not reach Commit.
        QCOMPARE(committed, cancelAtRow == 0);
        QCOMPARE(XlsxDump::Read(target).Value(QStringLiteral("A1")).toString(),
                 cancelAtRow == 0 ? QStringLiteral("newer") : QStringLiteral("older"));
        // The older or newer workbook alone; no partial file remains beside it.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("job.xlsx")});
    }

    // A full disk: the save fails with the reason (a package below 16 KiB as
    // well as one above), the older workbook stays and nothing is left beside
    // it; the log has the reason too.
    void fullDisk_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("small package") << 1;
        QTest::newRow("large package") << 3000;
    }
    void fullDisk()
    {
        QFETCH(int, rows);
        // A 2 MB file system; without root it cannot be mounted and the test is skipped.
        SmallDisk disk("size=2m");
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        const QString target = disk.FilePath(QStringLiteral("book.xlsx"));
        {
            C2Excel older;
            QVERIFY(older.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            older.SetCellText(1, 1, QStringLiteral("older"));
            older.SaveAs(target);
        }
        // The older book must fit below 16 KiB, so the small package row covers a book of the same
        // small size.
        const qint64 olderSize = QFileInfo(target).size();
        QVERIFY(olderSize < 16 * 1024);
        // Takes the remaining room, so the next write fails for lack of space.
        QVERIFY(disk.Fill() > 0);
        const QString logPath = m_dir->filePath(QStringLiteral("full-disk.log"));
        // The log is started empty, so only this save's messages are checked.
        QFile::remove(logPath);
        QString error;
        {
            CLogFile log;
            QVERIFY(log.Open(QFile::encodeName(logPath).constData()));
            C2Excel excel;
            excel.SetLog(&log);
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            const auto calls = CallRows(rows);
            CStatementExport::Fill(excel, calls, CStatementExport::Sum(calls), QStringLiteral("newer"),
                                   QDate(2026, 11, 1), QDate(2026, 11, 30));
            try {
                excel.SaveAs(target);
            } catch (const CExportError& e) {
                error = QString::fromUtf8(e.what());
            }
        }
        // The message names the file, the lack of space and that the older file is unchanged.
        QVERIFY2(error.contains(target) && error.contains(QStringLiteral("нет места на диске")) &&
                     error.contains(QStringLiteral("Прежний файл не изменён")),
                 qPrintable(error));
        QCOMPARE(XlsxDump::Read(target).Value(QStringLiteral("A1")).toString(), QStringLiteral("older"));
        // Only the older book and the filler remain; no partial file is left on the disk.
        QCOMPARE(disk.Names(), (QStringList{QStringLiteral("book.xlsx"), QStringLiteral("filler")}));
        QFile logFile(logPath);
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        // The log is in windows-1251 and must give the reason too.
        QStringDecoder cp1251("windows-1251");
        const QString log = cp1251.decode(logFile.readAll());
        QVERIFY2(log.contains(QStringLiteral("нет места на диске")), qPrintable(log));
    }

    // The sheet is deflated on a second thread while its rows are produced:
    // a disk that fills up in the middle of the sheet, or a save cancelled
    // there, stops both sides; the older workbook stays as it was, nothing
    // is left beside it, and the failure names the reason. With room enough
    // the package is whole.
    void streamedWriteStopped_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("size");
        QTest::newRow("disk full in the sheet") << false << QByteArray("size=1m");
        QTest::newRow("cancelled in the sheet") << true << QByteArray("size=1m");
        QTest::newRow("room enough") << false << QByteArray("size=32m");
    }
    void streamedWriteStopped()
    {
        QFETCH(bool, cancel);
        QFETCH(QByteArray, size);
        // Only the 32 MB disk has room for the whole sheet.
        const bool fits = size == "size=32m";
        SmallDisk disk(size.constData());
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        const QString target = disk.FilePath(QStringLiteral("book.xlsx"));
        {
            C2Excel older;
            QVERIFY(older.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            older.SetCellText(1, 1, QStringLiteral("older"));
            older.SaveAs(target);
        }
        // About 6 MB of compressed sheet: far more than the disk holds, and
        // many of the compressor's buffers.
        const int n = 120000;
        // The last row count reported; it locates where the save stopped.
        qint64 reported = 0;
        QString error;
        bool cancelled = false;
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            const auto calls = CallRows(n);
            CStatementExport::Fill(excel, calls, CStatementExport::Sum(calls), QStringLiteral("newer"),
                                   QDate(2026, 11, 1), QDate(2026, 11, 30));
            // The callback throws CJobCancelled itself at n / 10 = 12000 rows, while the sheet is
            // being streamed.
            excel.SetRowProgress([&](qint64 written) {
                reported = written;
                if (cancel && written == n / 10)
                    throw CJobCancelled();
            });
            try {
                excel.SaveAs(target);
            } catch (const CExportError& e) {
                error = QString::fromUtf8(e.what());
            } catch (const CJobCancelled&) {
                cancelled = true;
            }
        }
        // With room enough, the save must succeed and report every row.
        if (fits) {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(reported, qint64(n));
            // Every part whole (Python's zip reader checks sizes and CRCs), every row there.
            QProcess check;
            check.start(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
                                "print(z.read('xl/worksheets/sheet1.xml').count(b'<row '))"),
                 target});
            QVERIFY(check.waitForFinished(120000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
            // The sheet's row count must exceed n, since the template's own rows come on top of
            // the n data rows.
            QVERIFY2(check.readAllStandardOutput().trimmed().toInt() > n, "rows missing");
            // After a successful save, nothing but the book remains on the disk.
            QCOMPARE(disk.Names(), QStringList{QStringLiteral("book.xlsx")});
            return;
        }
        if (cancel) {
            QVERIFY(cancelled);
            // The cancel came at 12000 rows, so no later row was reported.
            QCOMPARE(reported, qint64(n / 10));
        } else {
            QVERIFY2(error.contains(target) && error.contains(QStringLiteral("нет места на диске")) &&
                         error.contains(QStringLiteral("Прежний файл не изменён")),
                     qPrintable(error));
            // The disk filled up inside the sheet: some rows were reported, but not all.
            QVERIFY2(reported > 0 && reported < n, qPrintable(QString::number(reported))); // in the sheet
        }
        // Whether cancelled or out of space, the older book still reads as before.
        QCOMPARE(XlsxDump::Read(target).Value(QStringLiteral("A1")).toString(), QStringLiteral("older"));
        QCOMPARE(disk.Names(), QStringList{QStringLiteral("book.xlsx")});
    }

    // An export killed while its rows go out leaves nothing where the file
    // system has unnamed files, and otherwise a hidden file that the next
    // export into the folder removes (with what older versions left there).
    void killedExportLeavesNothing_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed") << true;
        QTest::newRow("hidden name") << false;
    }
    void killedExportLeavesNothing()
    {
        QFETCH(bool, unnamed);
        // A folder of the test's own, listed after the child is killed.
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("killed.xlsx"));
        // The child process makes the export and is killed in the middle of it; the parent
        // inspects what it left.
        const pid_t child = fork();
        if (child == 0) {
            // Switches the partial file between an unnamed file and a hidden named one, for this
            // child only.
            CReplacingFile::s_unnamedFiles = unnamed;
            C2Excel excel;
            // _exit ends the child without running the test framework's exit handling; the parent
            // sees only the exit or the signal.
            if (!excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))))
                _exit(1);
            const auto calls = CallRows(2000);
            CStatementExport::Fill(excel, calls, CStatementExport::Sum(calls), QStringLiteral("killed"),
                                   QDate(2026, 11, 1), QDate(2026, 11, 30));
            // The child kills itself once 1000 of the 2000 rows have been written.
            excel.SetRowProgress([](qint64 written) {
                if (written >= 1000)
                    ::raise(SIGKILL);
            });
            excel.SaveAs(target);
            // Reached only if the save finished; the normal exit then fails the signal check in
            // the parent.
            _exit(2);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // The child must have ended by the signal, not by _exit.
        QVERIFY(WIFSIGNALED(status));
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // With unnamed files nothing remains; otherwise exactly one file, whose name the exporter
        // recognises as its own temporary name.
        QCOMPARE(left.size(), unnamed ? 0 : 1);
        for (const QString& name : left)
            QVERIFY2(CReplacingFile::IsTemporaryName(name), qPrintable(name));

        // What an older version left, untouched for a day.
        const QString older = dir.filePath(QStringLiteral(".pricel-sheet-Qx81Za"));
        // The leftover file is given content, so it is not an empty placeholder.
        QFile olderFile(older);
        QVERIFY(olderFile.open(QIODevice::WriteOnly) && olderFile.write(QByteArray(1000, 's')) == 1000);
        olderFile.close();
        // Sets both access and modification times to a day ago, so the leftover looks abandoned
        // rather than in use.
        const struct timeval dayAgo[2] = {{time(nullptr) - 86400, 0}, {time(nullptr) - 86400, 0}};
        QCOMPARE(::utimes(QFile::encodeName(older).constData(), dayAgo), 0);

        // The next export into the same folder, to another target name.
        C2Excel next;
        QVERIFY(next.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
        next.SaveAs(dir.filePath(QStringLiteral("next.xlsx")));
        // The next export removes both the killed run's hidden file and the older leftover; only
        // its own book remains.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("next.xlsx")});
    }

private:
    // Recreated by init() before each test run; every file a test writes goes under it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Creates a QCoreApplication without a GUI and runs the test class; the moc include provides the
// Q_OBJECT code for a class defined in this source file.
QTEST_GUILESS_MAIN(XlsxTest)
#include "xlsx-test.moc"
