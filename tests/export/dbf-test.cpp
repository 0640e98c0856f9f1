/*
 * Tests CDBF, a writer of dBASE tables: header and descriptor bytes, how each field type stores a
 * value, a cache that flushes full batches to a pending file, and the rule that an existing file
 * is replaced only by Close. PlainTable builds the expected bytes of the two-field summary table
 * independently, and DbfDump reads tables back as a second opinion. init gives every test a fresh
 * temporary folder. UnnamedFiles lets data-driven tests run both ways the writer makes its file.
 * The later tests cover kill, destruction, a full disk, links, file modes and the WriteDbf summary
 * wrapper.
 */
#include "export/CDBF.h"
#include "billing/CSummaryStatement.h"
#include "shell/CError.h"
#include "DbfDump.h"
#include "DbfWrite.h"
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Chooses how the writer makes its file for one test.
struct UnnamedFiles {
    // Sets the static flag for the scope of one test; the destructor puts it back to true, so a
    // test that turns it off does not affect later tests.
    explicit UnnamedFiles(bool on) { CReplacingFile::s_unnamedFiles = on; }
    ~UnnamedFiles() { CReplacingFile::s_unnamedFiles = true; }
};

// A character field of 10 and a numeric field of 8 with 2 decimals, ended by a default DBF_FIELD
// as every field table here is.
const DBF_FIELD kSummaryFields[] = {DBF_FIELD::Make("AUTO_OTV", 'C', 10), DBF_FIELD::Make("SUMMA", 'N', 8, 2),
                                    DBF_FIELD()};

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Little-endian; the top byte is widened to 32 bits before the shift by 24 so the result never
// goes through a signed int.
std::uint32_t U32(const QByteArray& b, int at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
           static_cast<std::uint8_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

int U16(const QByteArray& b, int at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

// Abonent(5) is "141005".
QByteArray Abonent(int i)
{
    return QByteArray::number(141000 + i);
}

QByteArray Amount(int i)
{
    // Amount(3) is "3.75"; multiples of 0.25 are exact, so the text always has two exact decimals.
    return QByteArray::number(i * 1.25, 'f', 2);
}

// The same table written straight, without any cache: the reference.
QByteArray PlainTable(int records)
{
    // Byte 0 is 0x03, bytes 4 and 5 the record count (only its low 16 bits are filled), byte 8 the
    // header length 97 = 32 + 2 × 32 + 1, byte 10 the record length 19 = 1 + 10 + 8; all other
    // header bytes stay zero.
    QByteArray b(32, '\0');
    b[0] = 0x03;
    b[4] = static_cast<char>(records & 0xFF);
    b[5] = static_cast<char>((records >> 8) & 0xFF);
    b[8] = 97;
    b[10] = 19;
    // Each descriptor holds the name from 0, type at 11, offset within the record at 12 (1 and 11,
    // after the deletion flag), length at 16 and decimals at 17.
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
    // 0x0D ends the descriptors.
    b += d1 + d2 + '\x0D';
    for (int i = 0; i < records; ++i)
        b += ' ' + Abonent(i).leftJustified(10, ' ') + Amount(i).rightJustified(8, ' ');
    // The 0x1A end mark comes only after at least one record; an empty table ends with the 0x0D.
    if (records > 0)
        b += '\x1A';
    return b;
}

// Every name in a folder, hidden ones too.
QStringList Names(const QString& folder)
{
    // Hidden and system names are included so a hidden working file would show up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Stops at the first failed step; Close counts too, since the file takes its name only then.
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
    void init()
    {
        // Replacing the pointer deletes the previous test's folder.
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = m_dir->filePath(QStringLiteral("t.dbf"));
    }

    void emptyTable()
    {
        QVERIFY(WriteTable(m_path, 0));
        const QByteArray b = Read(m_path);
        QCOMPARE(b.size(), 97);
        QCOMPARE(b, PlainTable(0));
        QCOMPARE(b.at(8), char(0x61));
        QCOMPARE(b.at(9), char(0x00));
        QCOMPARE(b.at(10), char(0x13));
        // Bytes 12 to 15 of each descriptor hold the field's offset in the record: 1 and 11.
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
        // Reading back gives the stored form without its padding: "1234.5" in N 8,2 comes back as
        // "1234.50".
        QCOMPARE(dbf.GetFieldValue(1), std::string("1234.50"));
        // Index 2 is past the last field and -1 is negative; both are refused.
        QVERIFY(!dbf.SetFieldValue(2, "x"));
        QVERIFY(!dbf.SetFieldValue(-1, "x"));
        QVERIFY(dbf.Close());
        const QByteArray b = Read(m_path);
        // 117 = 97 header + 19 record + 1 end mark.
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
        // PendingPath names the file being written while the target name does not exist yet.
        QVERIFY(!QFile::exists(m_path)); // the name is taken only by Close
        const QByteArray flushed = Read(QString::fromStdString(dbf.PendingPath()));
        // 97 + 200 × 19 + 1 = 3898 bytes.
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
        // Counts on both sides of the 200-record flush; 401 crosses it twice.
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
        // (records - 1) × 1.25 is exact in binary, so an exact double compare holds.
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
        // Extra decimals are cut, not rounded: 3.456 is stored as 3.45.
        QTest::newRow("N extra digits dropped") << 'N' << 8 << 2 << QByteArray("3.456") << QByteArray("    3.45");
        QTest::newRow("N negative") << 'N' << 8 << 2 << QByteArray("-3.5") << QByteArray("   -3.50");
        // A value too wide for the field fills it with asterisks.
        QTest::newRow("N too large") << 'N' << 8 << 2 << QByteArray("123456.78") << QByteArray("********");
        QTest::newRow("N no decimals") << 'N' << 5 << 0 << QByteArray("42") << QByteArray("   42");
        QTest::newRow("F") << 'F' << 6 << 1 << QByteArray("2.25") << QByteArray("   2.2");
        // An M field is right-justified like a number, and the table gets 0xF5 as its first byte
        // (checked below).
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
        // The value starts at 66 = 32 header + 32 one descriptor + 1 terminator + 1 deletion flag.
        QCOMPARE(Read(m_path).mid(32 + 32 + 1 + 1, length), stored);
        QCOMPARE(static_cast<unsigned char>(Read(m_path).at(0)), type == 'M' ? 0xF5 : 0x03);
    }

    void appendWithValues()
    {
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
        // Values in field order, ended by nullptr.
        const char* values[] = {"142105", "5", nullptr};
        QVERIFY(dbf.AppendRecord(values));
        QVERIFY(dbf.Close());
        QCOMPARE(Read(m_path).mid(97, 19), QByteArray(" 142105        5.00"));
    }

    // A value list that is empty still writes its (blank) record: the header
    // never counts more records than the file holds.
    void appendEmptyValueList()
    {
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
        // Only the terminator: no values at all.
        const char* none[] = {nullptr};
        QVERIFY(dbf.AppendRecord(none));
        QVERIFY(dbf.Close());
        const QByteArray b = Read(m_path);
        QCOMPARE(U32(b, 4), 1u);
        QCOMPARE(b.size(), 117);
        QCOMPARE(b.mid(97), QByteArray(19, ' ') + '\x1A');
        const DbfDump d = DbfDump::Read(m_path);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.records.size(), 1);
    }

    // A field table whose header or record would not fit the 16-bit lengths is
    // refused before any file is made.
    void tooLargeTable_data()
    {
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("accepted");
        // The header length is 32 × fields + 33: 2046 fields give 65505, 2047 give 65537, over 16
        // bits. With 258 fields of 255 the header fits (8289) but the record is 1 + 65790 = 65791.
        QTest::newRow("2046 fields fit") << 2046 << 1 << true;
        QTest::newRow("2047 fields do not") << 2047 << 1 << false;
        QTest::newRow("record over 65535") << 258 << 255 << false;
    }
    void tooLargeTable()
    {
        QFETCH(int, fields);
        QFETCH(int, length);
        QFETCH(bool, accepted);
        std::vector<DBF_FIELD> table;
        for (int i = 0; i < fields; ++i)
            table.push_back(DBF_FIELD::Make(QByteArray("F" + QByteArray::number(i)).constData(), 'C', length));
        table.push_back(DBF_FIELD());
        CDBF dbf;
        QCOMPARE(dbf.Create(m_path.toLocal8Bit().constData(), table.data()), accepted);
        QCOMPARE(dbf.IsOpen(), accepted);
        if (accepted) {
            QVERIFY(dbf.Close());
            // The 16-bit header length at offset 8.
            QCOMPARE(U16(Read(m_path), 8), 32 * fields + 33);
        } else {
            // A refused table leaves the folder empty, hidden files included.
            QVERIFY(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
    }

    // The summary's subscriber text is stored in windows-1251, as its readers expect.
    void summaryTextInCp1251()
    {
        // WriteDbf returns an empty string on success, otherwise an error message.
        const QString error = WriteDbf(m_path, {{QStringLiteral("Ж-141"), QStringLiteral("   12.50")}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Offset 98 is the first text byte after the 97-byte header and the deletion flag; the
        // letter takes one byte there.
        QCOMPARE(Read(m_path).mid(98, 5), QByteArray("\xC6-141"));
        const DbfDump d = DbfDump::Read(m_path);
        QVERIFY2(d.error.isEmpty(), qPrintable(d.error));
        QCOMPARE(d.records.at(0).toArray().at(0).toString(), QStringLiteral("Ж-141"));
    }

    // An open writer refuses a second Create and keeps its own file.
    void createWhileOpen()
    {
        CDBF dbf;
        QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
        const QString other = m_dir->filePath(QStringLiteral("other.dbf"));
        // The refused second Create makes no file of its own.
        QVERIFY(!dbf.Create(other.toLocal8Bit().constData(), kSummaryFields));
        QVERIFY(!QFile::exists(other));
        QVERIFY(dbf.IsOpen());
        QVERIFY(dbf.AppendRecord());
        QVERIFY(dbf.Close());
        // The first file holds its one record: 97 + 19 + 1.
        QCOMPARE(Read(m_path).size(), 117);
    }

    // A longer older file of the same name leaves nothing behind the new table.
    void existingFileIsCut()
    {
        // A 300-record file is overwritten by a 3-record one and must come out exactly as long as
        // the 3-record table.
        QVERIFY(WriteTable(m_path, 300));
        QVERIFY(WriteTable(m_path, 3));
        QCOMPARE(Read(m_path), PlainTable(3));
    }

    // Until Close the older table stays whole under its name; Close swaps it
    // for the new one at once. Both with an unnamed file and with the hidden
    // name used where the file system has no unnamed files.
    void replacesOnlyWhenClosed_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed file") << true;
        QTest::newRow("hidden name") << false;
    }
    void replacesOnlyWhenClosed()
    {
        QFETCH(bool, unnamed);
        UnnamedFiles use(unnamed);
        QVERIFY(WriteTable(m_path, 3));
        {
            CDBF dbf;
            QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
            for (int i = 0; i < 250; ++i) {
                const QByteArray a = Abonent(i), s = Amount(i);
                QVERIFY(dbf.AppendRecord() && dbf.SetFieldValue(0, a.constData()) &&
                        dbf.SetFieldValue(1, s.constData()));
            }
            // After 250 appends, and so after at least one flush, the name still holds the older
            // 3-record table.
            QCOMPARE(Read(m_path), PlainTable(3));
            // With an unnamed file only t.dbf is visible; otherwise the hidden working name is a
            // second entry.
            QCOMPARE(Names(m_dir->path()).size(), unnamed ? 1 : 2);
            QVERIFY(dbf.Close());
        }
        QCOMPARE(Read(m_path), PlainTable(250));
        QCOMPARE(Names(m_dir->path()), QStringList{QStringLiteral("t.dbf")});
    }

    // A writer given up before Close (an exception, an early return) leaves
    // the older file and no other.
    void destroyedWithoutClose_data() { replacesOnlyWhenClosed_data(); }
    void destroyedWithoutClose()
    {
        QFETCH(bool, unnamed);
        UnnamedFiles use(unnamed);
        QVERIFY(WriteTable(m_path, 3));
        {
            CDBF dbf;
            QVERIFY(dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields));
            // 450 appends flush twice, so data is on disk when the writer is destroyed unclosed.
            for (int i = 0; i < 450; ++i)
                QVERIFY(dbf.AppendRecord());
        }
        QCOMPARE(Read(m_path), PlainTable(3));
        QCOMPARE(Names(m_dir->path()), QStringList{QStringLiteral("t.dbf")});
    }

    // A run killed in the middle (the unnamed file dies with the process).
    void killedRun()
    {
        QVERIFY(WriteTable(m_path, 3));
        // The child writes 1000 blank records and kills itself with SIGKILL, so neither Close nor
        // any destructor runs; _exit is reached only if raise returns.
        const pid_t child = fork();
        if (child == 0) {
            CDBF dbf;
            if (dbf.Create(m_path.toLocal8Bit().constData(), kSummaryFields))
                for (int i = 0; i < 1000; ++i)
                    dbf.AppendRecord();
            ::raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // The child must have died by the signal, not by exiting.
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(Read(m_path), PlainTable(3));
        QCOMPARE(Names(m_dir->path()), QStringList{QStringLiteral("t.dbf")});
    }

    // The new file has the mode any new file of the user has, not that of a
    // private temporary file nor that of the file it replaces.
    void modeOfANewFile_data() { replacesOnlyWhenClosed_data(); }
    void modeOfANewFile()
    {
        QFETCH(bool, unnamed);
        UnnamedFiles use(unnamed);
        QVERIFY(WriteTable(m_path, 1));
        // The older file is made 0600 so its mode differs from the expected one.
        QVERIFY(::chmod(QFile::encodeName(m_path).constData(), 0600) == 0);
        // With umask 027 a new file gets 0666 & ~027 = 0640; the umask is restored before any
        // check can return early.
        const mode_t old = ::umask(027);
        const bool written = WriteTable(m_path, 2);
        ::umask(old);
        QVERIFY(written);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }

    // A name that is a link: the file it points to gets the new table, the
    // link stays.
    void throughALink()
    {
        const QString real = m_dir->filePath(QStringLiteral("real.dbf"));
        QVERIFY(WriteTable(real, 3));
        // m_path becomes a symbolic link to real.dbf.
        QVERIFY(QFile::link(real, m_path));
        QVERIFY(WriteTable(m_path, 5));
        QVERIFY(QFileInfo(m_path).isSymLink());
        QCOMPARE(Read(real), PlainTable(5));
    }

    // A bare name is written in the working folder.
    void relativeName()
    {
        const QString cwd = QDir::currentPath();
        // The working folder is restored before the check, so a failure does not leave it changed.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        const bool written = WriteTable(QStringLiteral("rel.dbf"), 2);
        QDir::setCurrent(cwd);
        QVERIFY(written);
        QCOMPARE(Read(m_dir->filePath(QStringLiteral("rel.dbf"))), PlainTable(2));
        QCOMPARE(Names(m_dir->path()), QStringList{QStringLiteral("rel.dbf")});
    }

    // A full disk: the writer fails with the system's reason, the older file
    // stays whole and nothing else remains on the disk.
    void fullDisk_data() { replacesOnlyWhenClosed_data(); }
    void fullDisk()
    {
        QFETCH(bool, unnamed);
        UnnamedFiles use(unnamed);
        SmallDisk disk;
        // SmallDisk can only mount its file system as root; otherwise the test is skipped.
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        const QString path = disk.FilePath(QStringLiteral("good.dbf"));
        QVERIFY(WriteTable(path, 3));
        {
            CDBF dbf;
            QVERIFY(dbf.Create(path.toLocal8Bit().constData(), kSummaryFields));
            bool ok = true;
            // The loop ends at the first failed append or field write.
            for (int i = 0; i < 10000 && ok; ++i) // 190 000 bytes on a disk of 64 KiB
                ok = dbf.AppendRecord() && dbf.SetFieldValue(0, "141101");
            // The failure may come while appending or only at Close; either way one of them must
            // fail.
            QVERIFY(!ok || !dbf.Close());
            // Error gives the errno of the failure.
            QCOMPARE(dbf.Error(), ENOSPC);
        }
        QCOMPARE(Read(path), PlainTable(3));
        QCOMPARE(disk.Names(), QStringList{QStringLiteral("good.dbf")});

        // The summary's writer says why and that the older file is kept.
        QList<CSummaryDbf::Entry> many;
        // 5000 records × 19 bytes = 95000, also more than the disk holds.
        for (int i = 0; i < 5000; ++i)
            many.append({QString::number(141000 + i), QStringLiteral("    1.00")});
        const QString error = WriteDbf(path, many);
        QVERIFY(!error.isEmpty());
        // The message must name the path, the system's reason ("нет места на диске") and that the
        // older file was kept ("Прежний файл не изменён").
        QVERIFY2(error.contains(path) && error.contains(QStringLiteral("нет места на диске")) &&
                     error.contains(QStringLiteral("Прежний файл не изменён")),
                 qPrintable(error));
        QCOMPARE(Read(path), PlainTable(3));
        QCOMPARE(disk.Names(), QStringList{QStringLiteral("good.dbf")});

        // With the disk full to the last page not even the header goes out.
        QVERIFY(disk.Fill() > 0);
        CDBF dbf;
        QVERIFY(!dbf.Create(path.toLocal8Bit().constData(), kSummaryFields));
        QCOMPARE(dbf.Error(), ENOSPC);
        QCOMPARE(Read(path), PlainTable(3));
        // Only the filler and the older file remain.
        QCOMPARE(disk.Names(), (QStringList{QStringLiteral("filler"), QStringLiteral("good.dbf")}));
    }

    void cannotCreate()
    {
        CDBF dbf;
        // The parent folder "gone" does not exist.
        QVERIFY(!dbf.Create(m_dir->filePath(QStringLiteral("gone/t.dbf")).toLocal8Bit().constData(), kSummaryFields));
        QVERIFY(!dbf.IsOpen());
        QVERIFY(!dbf.AppendRecord());
        // The writer keeps the errno of its failed Create, and AppendRecord on an unopened writer
        // fails.
        QCOMPARE(dbf.Error(), ENOENT);
    }

private:
    // Held by pointer so init can make a new folder for every test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(DbfTest)
#include "dbf-test.moc"
