#include "C2Excel.h"
#include "CSubscriberStatement.h"
#include "CellRef.h"
#include "XlsxDump.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <xlsxwriter.h>

namespace {

QString Template(const QString& name)
{
    return QStringLiteral(PRICEL_BUILD_DIR "/") + name;
}

// A statement row as the server returns it.
QStringList CallRow(int i)
{
    return {QStringLiteral("2026-11-%1 10:00:%2").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("495123"), QString::number(60 + i), QStringLiteral("2"), QStringLiteral("Россия"),
            QStringLiteral("4.0000"), QStringLiteral("4.8000"), QStringLiteral("12"), QStringLiteral("СНГ")};
}

QList<QStringList> CallRows(int n)
{
    QList<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows << CallRow(i);
    return rows;
}

} // namespace

class XlsxTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void cellNames_data()
    {
        QTest::addColumn<QString>("refs");
        QTest::addColumn<QString>("shifted");
        QTest::newRow("above stays") << "A1:C4" << "A1:C4";
        QTest::newRow("at the row moves") << "A5:C5" << "A8:C8";
        QTest::newRow("spanning grows") << "A4:A6" << "A4:A9";
        QTest::newRow("absolute") << "$B$7" << "$B$10";
        QTest::newRow("list") << "A1 B5:B6" << "A1 B8:B9";
        QTest::newRow("whole columns") << "A:C" << "A:C";
    }
    void cellNames()
    {
        QFETCH(QString, refs);
        QFETCH(QString, shifted);
        QCOMPARE(CellRef::ShiftRows(refs, 5, 3), shifted);
        QCOMPARE(CellRef::Name(14, 9), QStringLiteral("I14"));
        QCOMPARE(CellRef::ColumnName(27), QStringLiteral("AA"));
    }

    // The statement of 10 rows: block A5:I14, totals from row 17, formats.
    void statementWorkbook()
    {
        const QString out = m_dir->filePath(QStringLiteral("st.xlsx"));
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
            const auto rows = CallRows(10);
            CStatementExport::Fill(excel, rows, CStatementExport::Sum(rows), QStringLiteral("Исходящие соединения для абонента 141101"),
                                   QDate(2026, 11, 1), QDate(2026, 11, 30));
            excel.SaveAs(out);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        QVERIFY(x.root.value(QStringLiteral("isWorkbook")).toBool());
        QVERIFY(!x.root.value(QStringLiteral("isTemplate")).toBool());

        QCOMPARE(x.Value(QStringLiteral("A1")).toString(), QStringLiteral("Исходящие соединения для абонента 141101"));
        QCOMPARE(x.Value(QStringLiteral("A2")).toString(), QStringLiteral("Телексная связь за период с 2026-11-01 по 2026-11-30"));
        for (const QString& ref : {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A17"), QStringLiteral("B18")}) {
            QCOMPARE(x.Cell(ref).value(QStringLiteral("size")).toDouble(), 14.0);
            QCOMPARE(x.Cell(ref).value(QStringLiteral("align")).toString(), QStringLiteral("left"));
        }
        QCOMPARE(x.Cell(QStringLiteral("D17")).value(QStringLiteral("align")).toString(), QStringLiteral("right"));

        // The block: dates as dates, numbers as numbers, texts as texts.
        QCOMPARE(x.Value(QStringLiteral("A5")).toString(), QStringLiteral("2026-11-01 10:00:00"));
        QCOMPARE(x.Cell(QStringLiteral("A5")).value(QStringLiteral("type")).toString(), QStringLiteral("datetime"));
        QCOMPARE(x.Value(QStringLiteral("C14")).toDouble(), 69.0);
        QCOMPARE(x.Value(QStringLiteral("F14")).toDouble(), 4.0);
        QCOMPARE(x.Value(QStringLiteral("I14")).toString(), QStringLiteral("СНГ"));
        QVERIFY(x.Empty(QStringLiteral("A15")));
        // Inserted rows carry the data rows' formats.
        QCOMPARE(x.Cell(QStringLiteral("F10")).value(QStringLiteral("format")).toString(), QStringLiteral("0.00"));
        QCOMPARE(x.Cell(QStringLiteral("A12")).value(QStringLiteral("format")).toString(), QStringLiteral("dd.mm.yyyy hh:mm:ss"));

        // Totals: "Итого: " on row n + 7, the grid's sums below.
        QCOMPARE(x.Value(QStringLiteral("A17")).toString(), QStringLiteral("Итого: "));
        QCOMPARE(x.Value(QStringLiteral("B17")).toString(), QStringLiteral("Соединений"));
        QCOMPARE(x.Value(QStringLiteral("D17")).toDouble(), 10.0);
        QCOMPARE(x.Value(QStringLiteral("B18")).toString(), QStringLiteral("Продолж."));
        QCOMPARE(x.Value(QStringLiteral("D18")).toDouble(), 645.0);
        QCOMPARE(x.Value(QStringLiteral("D19")).toDouble(), 40.0);
        QCOMPARE(x.Value(QStringLiteral("D20")).toDouble(), 48.0);
        QCOMPARE(x.Value(QStringLiteral("B21")).toString(), QStringLiteral("Количество импульсов"));
        QCOMPARE(x.Value(QStringLiteral("D21")).toDouble(), 120.0);
        // The template's line below the totals moved down by the 8 inserted rows.
        QVERIFY(x.Value(QStringLiteral("A23")).toString().startsWith(QStringLiteral("Ответственный")));
        QVERIFY(x.Empty(QStringLiteral("A15")));
        // Titles above the block are untouched.
        QVERIFY(x.Merged().contains(QStringLiteral("C3:D3")));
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
        const int signature = 15 + std::max(0, n - 2);
        QVERIFY(x.Value(QStringLiteral("A%1").arg(signature)).toString().startsWith(QStringLiteral("Ответственный")));
        QCOMPARE(x.Value(QStringLiteral("A%1").arg(n + 7)).toString(), QStringLiteral("Итого: "));
        QCOMPARE(x.Value(QStringLiteral("D%1").arg(n + 7)).toDouble(), double(n));
        QCOMPARE(x.Empty(QStringLiteral("A5")), n == 0);
        if (n == 0)
            QCOMPARE(x.Value(QStringLiteral("D8")).toDouble(), 0.0); // the length total of nothing
    }

    // Inserting whole rows moves everything at and below: merged ranges,
    // row heights and content; a range across the row grows.
    void insertMovesTemplateContent()
    {
        const QString tpl = m_dir->filePath(QStringLiteral("fixture.xlsx"));
        {
            lxw_workbook* wb = workbook_new(tpl.toUtf8().constData());
            lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
            worksheet_merge_range(ws, 1, 0, 1, 2, "above", nullptr);   // A2:C2
            worksheet_merge_range(ws, 3, 0, 5, 0, "across", nullptr);  // A4:A6
            worksheet_merge_range(ws, 7, 0, 7, 2, "below", nullptr);   // A8:C8
            worksheet_set_row(ws, 7, 30, nullptr);                     // row 8
            worksheet_write_string(ws, 8, 1, "tail", nullptr);         // B9
            worksheet_write_number(ws, 4, 3, 42, nullptr);             // D5
            QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
        }
        const QString out = m_dir->filePath(QStringLiteral("moved.xlsx"));
        {
            C2Excel excel;
            QVERIFY(excel.OpenTemplate(tpl));
            excel.InsertRows(5, 3);
            excel.FormatCell(1, 5, 3, 9);
            excel.SetCellText(1, 5, QStringLiteral("centre"));
            excel.SetCellValue(20, 2, 1.25);
            excel.SetCellText(21, 1, QStringLiteral("0123")); // a leading zero stays text
            excel.SaveAs(out);
        }
        const XlsxDump x = XlsxDump::Read(out);
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        QCOMPARE(x.Merged(), QStringList({QStringLiteral("A11:C11"), QStringLiteral("A2:C2"), QStringLiteral("A4:A9")}));
        QCOMPARE(x.Height(11), 30.0);
        QCOMPARE(x.Height(8), 0.0);
        QCOMPARE(x.Value(QStringLiteral("A11")).toString(), QStringLiteral("below"));
        QCOMPARE(x.Value(QStringLiteral("B12")).toString(), QStringLiteral("tail"));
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
        QTest::newRow("Г/Б only") << true << false << "AbonStatGB.xltx" << QStringList {"F"};
        QTest::newRow("Х/Ф only") << false << true << "AbonStatXZ.xltx" << QStringList {"G"};
        QTest::newRow("both") << true << true << "AbonStat.xltx" << QStringList {};
        QTest::newRow("neither") << false << false << "AbonStat.xltx" << QStringList {};
    }
    void templates()
    {
        QFETCH(bool, gb);
        QFETCH(bool, xz);
        QFETCH(QString, file);
        QFETCH(QStringList, hidden);
        QCOMPARE(CStatementExport::TemplateFile(gb, xz), file);
        const XlsxDump x = XlsxDump::Read(Template(file));
        QVERIFY2(x.error.isEmpty(), qPrintable(x.error));
        QVERIFY(x.root.value(QStringLiteral("isTemplate")).toBool());
        QStringList actual;
        for (const auto& v : x.root.value(QStringLiteral("hidden")).toArray())
            actual << v.toString();
        QCOMPARE(actual, hidden);
    }

    void allTemplatesOpen()
    {
        for (const char* name : {"AbonStat", "AbonStatGB", "AbonStatXZ", "AllAbonStat", "ConStat", "ViaStation", "ViaDown"}) {
            C2Excel excel;
            QVERIFY2(excel.OpenTemplate(Template(QLatin1String(name) + QStringLiteral(".xltx"))), name);
        }
    }

    void failures()
    {
        C2Excel excel;
        QVERIFY(!excel.OpenTemplate(m_dir->filePath(QStringLiteral("missing.xltx"))));
        QFile junk(m_dir->filePath(QStringLiteral("junk.xltx")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a workbook");
        junk.close();
        QVERIFY(!excel.OpenTemplate(junk.fileName()));
        QVERIFY_THROWS_EXCEPTION(CExportError, excel.SaveAs(m_dir->filePath(QStringLiteral("x.xlsx"))));

        // A folder that cannot be written: an error, and no file left behind.
        C2Excel filled;
        QVERIFY(filled.OpenTemplate(Template(QStringLiteral("AbonStat.xltx"))));
        filled.SetCellText(1, 1, QStringLiteral("x"));
        const QString blocked = m_dir->filePath(QStringLiteral("file-not-dir"));
        QFile(blocked).open(QIODevice::WriteOnly);
        QVERIFY_THROWS_EXCEPTION(CExportError, filled.SaveAs(blocked + QStringLiteral("/out.xlsx")));
        QVERIFY(!QFile::exists(blocked + QStringLiteral("/out.xlsx")));

        // Without a spreadsheet program there is nothing to connect to.
        QVERIFY(!filled.Connect());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(XlsxTest)
#include "xlsx-test.moc"
