#include "CDBF.h"
#include "DbfDump.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const DBF_FIELD kSummaryFields[] = {DBF_FIELD::Make("AUTO_OTV", 'C', 10), DBF_FIELD::Make("SUMMA", 'N', 8, 2), DBF_FIELD()};

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::uint32_t U32(const QByteArray& b, int at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8
        | static_cast<std::uint8_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

QByteArray Abonent(int i)
{
    return QByteArray::number(141000 + i);
}

QByteArray Amount(int i)
{
    return QByteArray::number(i * 1.25, 'f', 2);
}

// The same table written straight, without any cache: the reference.
QByteArray PlainTable(int records)
{
    QByteArray b(32, '\0');
    b[0] = 0x03;
    b[4] = static_cast<char>(records & 0xFF);
    b[5] = static_cast<char>((records >> 8) & 0xFF);
    b[8] = 97;
    b[10] = 19;
    QByteArray d1(32, '\0'), d2(32, '\0');
    d1.replace(0, 8, "AUTO_OTV");
    d1[11] = 'C';
    d1[12] = 1;
    d1[16] = 10;
    d2.replace(0, 5, "SUMMA");
    d2[11] = 'N';
    d2[12] = 11;
    d2[16] = 8;
    d2[17] = 2;
    b += d1 + d2 + '\x0D';
    for (int i = 0; i < records; ++i)
        b += ' ' + Abonent(i).leftJustified(10, ' ') + Amount(i).rightJustified(8, ' ');
    if (records > 0)
        b += '\x1A';
    return b;
}

bool WriteTable(const QString& path, int records)
{
    CDBF dbf;
    if (!dbf.Create(path.toLocal8Bit().constData(), kSummaryFields))
        return false;
    for (int i = 0; i < records; ++i) {
        const QByteArray a = Abonent(i), s = Amount(i);
        if (!dbf.AppendRecord() || !dbf.SetFieldValue(0, a.constData()) || !dbf.SetFieldValue(1, s.constData()))
            return false;
    }
    return dbf.Close();
}

} // namespace

class DbfTest : public QObject {
    Q_OBJECT
private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); m_path = m_dir->filePath(QStringLiteral("t.dbf")); }

    void emptyTable()
    {
        QVERIFY(WriteTable(m_path, 0));
        const QByteArray b = Read(m_path);
        QCOMPARE(b.size(), 97);
        QCOMPARE(b, PlainTable(0));
        QCOMPARE(b.at(8), char(0x61));
        QCOMPARE(b.at(9), char(0x00));
        QCOMPARE(b.at(10), char(0x13));
        QCOMPARE(U32(b, 32 + 12), 1u);
        QCOMPARE(U32(b, 64 + 12), 11u);
        QCOMPARE(b.back(), char(0x0D));
    }

    void oneRecord()
    {
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
        QVERIFY(dbf.AppendRecord());
        QVERIFY(dbf.SetFieldValue(0, "141101"));
        QVERIFY(dbf.SetFieldValue(1, "1234.5"));
        QCOMPARE(dbf.GetFieldValue(0), std::string("141101"));
        QCOMPARE(dbf.GetFieldValue(1), std::string("1234.50"));
        QVERIFY(!dbf.SetFieldValue(2, "x"));
        QVERIFY(!dbf.SetFieldValue(-1, "x"));
        QVERIFY(dbf.Close());
        const QByteArray b = Read(m_path);
        QCOMPARE(b.size(), 117);
        QCOMPARE(U32(b, 4), 1u);
        QCOMPARE(b.mid(97), QByteArray(" 141101     1234.50\x1A"));
    }

    // The 201st record flushes the first 200 with a 0x1A behind them and keeps
    // 101 to 200 in the cache; closing puts record 201 over that 0x1A.
    void cacheWindow()
    {
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
        for (int i = 0; i < 201; ++i) {
            const QByteArray a = Abonent(i), s = Amount(i);
            QVERIFY(dbf.AppendRecord() && dbf.SetFieldValue(0, a.constData()) && dbf.SetFieldValue(1, s.constData()));
        }
        const QByteArray flushed = Read(m_path);
        QCOMPARE(flushed.size(), 97 + 200 * 19 + 1);
        QCOMPARE(flushed.back(), char(0x1A));
        QCOMPARE(U32(flushed, 4), 200u);
        QVERIFY(dbf.Close());
        const QByteArray closed = Read(m_path);
        QCOMPARE(closed, PlainTable(201));
        QCOMPARE(closed.count('\x1A'), 1);
    }

    void sameAsWithoutCache_data()
    {
        QTest::addColumn<int>("records");
        for (int n : {2, 199, 200, 250, 401})
            QTest::addRow("%d records", n) << n;
    }
    void sameAsWithoutCache()
    {
        QFETCH(int, records);
        QVERIFY(WriteTable(m_path, records));
        QCOMPARE(Read(m_path), PlainTable(records));
        // And an independent reader agrees.
        const DbfDump dump = DbfDump::Read(m_path);
        QVERIFY2(dump.error.isEmpty(), qPrintable(dump.error));
        QCOMPARE(dump.records.size(), records);
        const QJsonArray last = dump.records.last().toArray();
        QCOMPARE(last.at(0).toString(), QString::fromLatin1(Abonent(records - 1)));
        QCOMPARE(last.at(1).toDouble(), (records - 1) * 1.25);
    }

    void fieldForms_data()
    {
        QTest::addColumn<char>("type");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("C short") << 'C' << 10 << 0 << QByteArray("abc") << QByteArray("abc       ");
        QTest::newRow("C cut") << 'C' << 10 << 0 << QByteArray("abcdefghijkl") << QByteArray("abcdefghij");
        QTest::newRow("N as given") << 'N' << 8 << 2 << QByteArray("   12.50") << QByteArray("   12.50");
        QTest::newRow("N one decimal") << 'N' << 8 << 2 << QByteArray("12.5") << QByteArray("   12.50");
        QTest::newRow("N whole") << 'N' << 8 << 2 << QByteArray("7") << QByteArray("    7.00");
        QTest::newRow("N thousands") << 'N' << 8 << 2 << QByteArray("1234.5") << QByteArray(" 1234.50");
        QTest::newRow("N extra digits dropped") << 'N' << 8 << 2 << QByteArray("3.456") << QByteArray("    3.45");
        QTest::newRow("N negative") << 'N' << 8 << 2 << QByteArray("-3.5") << QByteArray("   -3.50");
        QTest::newRow("N too large") << 'N' << 8 << 2 << QByteArray("123456.78") << QByteArray("********");
        QTest::newRow("N no decimals") << 'N' << 5 << 0 << QByteArray("42") << QByteArray("   42");
        QTest::newRow("F") << 'F' << 6 << 1 << QByteArray("2.25") << QByteArray("   2.2");
        QTest::newRow("M like numbers") << 'M' << 10 << 0 << QByteArray("17") << QByteArray("        17");
        QTest::newRow("D full") << 'D' << 8 << 0 << QByteArray("20261105") << QByteArray("20261105");
        QTest::newRow("D empty") << 'D' << 8 << 0 << QByteArray("") << QByteArray("        ");
        QTest::newRow("D eighties") << 'D' << 8 << 0 << QByteArray("  861105") << QByteArray("19861105");
        QTest::newRow("D two thousands") << 'D' << 8 << 0 << QByteArray("00251105") << QByteArray("20251105");
        QTest::newRow("D with separators") << 'D' << 8 << 0 << QByteArray("2026-11-05") << QByteArray("20260110");
        QTest::newRow("L true") << 'L' << 1 << 0 << QByteArray("T") << QByteArray("T");
        QTest::newRow("L anything else") << 'L' << 1 << 0 << QByteArray("yes") << QByteArray("F");
    }
    void fieldForms()
    {
        QFETCH(char, type);
        QFETCH(int, length);
        QFETCH(int, decimals);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, stored);
        const DBF_FIELD fields[] = {DBF_FIELD::Make("F", type, length, decimals), DBF_FIELD()};
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), fields));
        QVERIFY(dbf.AppendRecord());
        QVERIFY(dbf.SetFieldValue(0, value.constData()));
        QVERIFY(dbf.Close());
        QCOMPARE(Read(m_path).mid(32 + 32 + 1 + 1, length), stored);
        QCOMPARE(static_cast<unsigned char>(Read(m_path).at(0)), type == 'M' ? 0xF5 : 0x03);
    }

    void appendWithValues()
    {
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
        const char* values[] = {"142105", "5", nullptr};
        QVERIFY(dbf.AppendRecord(values));
        QVERIFY(dbf.Close());
        QCOMPARE(Read(m_path).mid(97, 19), QByteArray(" 142105        5.00"));
    }

    // An open writer refuses a second Create and keeps its own file.
    void createWhileOpen()
    {
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
        const QString other = m_dir->filePath(QStringLiteral("other.dbf"));
        QVERIFY(!dbf.Create(other.toLocal8Bit().constData(), kSummaryFields));
        QVERIFY(!QFile::exists(other));
        QVERIFY(dbf.IsOpen());
        QVERIFY(dbf.AppendRecord());
        QVERIFY(dbf.Close());
        QCOMPARE(Read(m_path).size(), 117);
    }

    // A longer older file of the same name leaves nothing behind the new table.
    void existingFileIsCut()
    {
        QVERIFY(WriteTable(m_path, 300));
        QVERIFY(WriteTable(m_path, 3));
        QCOMPARE(Read(m_path), PlainTable(3));
    }

    void cannotCreate()
    {
        CDBF dbf;
        QVERIFY(!dbf.Create(m_dir->filePath(QStringLiteral("gone/t.dbf")).toLocal8Bit().constData(), kSummaryFields));
        QVERIFY(!dbf.IsOpen());
        QVERIFY(!dbf.AppendRecord());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(DbfTest)
#include "dbf-test.moc"
