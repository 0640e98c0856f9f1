#include "export/CDialerHandoff.h"
#include "CliRunner.h"
#include "SmallDisk.h"
#include "TestDb.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

// The dialer's INI on a disk that is full: `report --send` hands the letter
// over, but the running number cannot be raised. The INI stays as it was
// (it became 0 bytes through QSaveFile), the run says why and exits with 4.
class CliFullDiskTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        qunsetenv("DISPLAY");
        TestDb::Clear();
        TestDb::ExecAll({"insert into tivar.cues (id, description, destindex) values (2, 'Юг', '142100')"});
    }

    void dialerIniOnAFullDisk_data()
    {
        // Below and above the 16 KiB that QSaveFile buffers.
        QTest::addColumn<int>("padding");
        QTest::newRow("small INI") << 0;
        QTest::newRow("large INI") << 40 * 1024;
    }
    void dialerIniOnAFullDisk()
    {
        QFETCH(int, padding);
        SmallDisk disk("size=256k");
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("out")));
        const QString iniPath = disk.FilePath(QStringLiteral("Dialer.ini"));
        const QByteArray comments = padding ? "; " + QByteArray(padding, 'c') + "\r\n" : QByteArray();
        const auto iniWith = [&](int number) {
            return "[Path]\r\nout = " + QFile::encodeName(dir.filePath(QStringLiteral("out"))) + "\r\n" + comments +
                   "[Other]\r\nScheduleFileName=" + QFile::encodeName(dir.filePath(QStringLiteral("schedules.xml"))) +
                   "\r\n;  the next letter\r\nEditNumber =  " + QByteArray::number(number) +
                   "  \r\n[Status]\r\nMMDD=1231\r\n";
        };
        {
            QFile ini(iniPath);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            QVERIFY(ini.write(iniWith(5)) == iniWith(5).size());
        }
        const QString config = TestDb::WriteIni(dir.path(), {{"Application/dialerini", iniPath}});
        const QStringList send{"--config", config, "report", "--month", "2025-12", "--centre", "2", "--send"};

        // With room: only the value's bytes change.
        const CliResult first = CliResult::Run(send, dir.path());
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QCOMPARE(TestDb::ReadFile(iniPath), iniWith(6));

        QVERIFY(disk.Fill() > 0);
        const CliResult full = CliResult::Run(send, dir.path());
        QCOMPARE(full.status, 4);
        QVERIFY2(full.err.contains(QStringLiteral("EditNumber")) && full.err.contains(iniPath) &&
                     full.err.contains(QStringLiteral("нет места на диске")),
                 qPrintable(full.err));
        QCOMPARE(TestDb::ReadFile(iniPath), iniWith(6));
        QStringList expected{QStringLiteral("Dialer.ini"), QStringLiteral("filler"), CDialerHandoff::kLockFileName};
        expected.sort();
        QCOMPARE(disk.Names(), expected); // nothing beside the INI
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/1231s6")))); // handed over all the same
        QStringDecoder cp1251("windows-1251");
        const QString log = cp1251.decode(TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt"))));
        QVERIFY2(log.contains(QStringLiteral("нет места на диске")) && log.contains(QStringLiteral("EditNumber")),
                 qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(CliFullDiskTest)
#include "full-disk-test.moc"
