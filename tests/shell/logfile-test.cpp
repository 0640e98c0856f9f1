#include "CFile.h"
#include "CLogFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const char* const kStamp = "\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ";

} // namespace

class LogFileTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); m_path = m_dir.filePath(QStringLiteral("Log.txt")); QFile::remove(m_path); }

    void timeStamp_data()
    {
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("9 March, leading zeros") << QList<int> {3, 9, 8, 5, 3, 7} << "03.09 08:05:03.007 ";
        QTest::newRow("1 July afternoon") << QList<int> {7, 1, 15, 27, 26, 123} << "07.01 15:27:26.123 ";
        QTest::newRow("last moment of the year") << QList<int> {12, 31, 23, 59, 59, 999} << "12.31 23:59:59.999 ";
    }
    void timeStamp()
    {
        QFETCH(QList<int>, parts);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(CLogFile::FormatTimeStamp(parts[0], parts[1], parts[2], parts[3], parts[4],
                                                                  parts[5])),
                 expected);
    }

    // A start and a stop add exactly their entries after what the file held.
    void startAndStopEntries()
    {
        WriteBytes(m_path, "older run\n");
        {
            CLogFile log;
            QVERIFY(log.Open(m_path.toLocal8Bit().constData()));
            log.Write(QStringLiteral("\nПрочитали INI\n"));
        }
        const QByteArray bytes = Read(m_path);
        const QString pattern = QStringLiteral("^older run\\n\\n%1Started\\n\\n\\xCF\\xF0\\xEE\\xF7\\xE8\\xF2\\xE0\\xEB\\xE8 "
                                               "INI\\n\\n%1\\nStopped\\n$")
                                    .arg(QLatin1String(kStamp));
        const QRegularExpression re(pattern);
        QVERIFY2(re.match(QString::fromLatin1(bytes)).hasMatch(), bytes.constData());
    }

    // Messages go out in windows-1251, byte for byte, without a stamp.
    void messageBytesAreWindows1251()
    {
        CLogFile log;
        QVERIFY(log.Open(m_path.toLocal8Bit().constData()));
        const qint64 before = QFileInfo(m_path).size();
        log.Write(QStringLiteral("\nПодключена БД стран\n"));
        log.Write("raw", 2);
        const QByteArray added = Read(m_path).mid(before);
        QCOMPARE(added, QByteArray("\n\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE0 \xC1\xC4 \xF1\xF2\xF0\xE0\xED\n"
                                   "ra"));
    }

    void traceFollowsTheSwitch()
    {
        CLogFile log;
        QVERIFY(log.Open(m_path.toLocal8Bit().constData()));
        const qint64 before = QFileInfo(m_path).size();
        log.TraceSql(QStringLiteral("select 1"));
        QCOMPARE(Read(m_path).size(), before);
        log.SetTraceEnabled(true);
        log.TraceSql(QStringLiteral("select 'Ж'"));
        QCOMPARE(Read(m_path).mid(before), QByteArray("select '\xC6'\r\n"));
    }

    void closedLogIgnoresWrites()
    {
        CLogFile log;
        log.Write("nothing");
        log.WriteTimeStamp();
        QVERIFY(!QFile::exists(m_path));
        QVERIFY(!log.Open("/nonexistent-dir/Log.txt"));
        QVERIFY(!log.IsOpen());
        log.Write("still nothing");
    }

    // A second writer is refused while the first holds the log, and the
    // first goes on writing unharmed; readers are not refused.
    void secondWriterIsRefused()
    {
        const QByteArray path = m_path.toLocal8Bit();
        CLogFile first;
        QVERIFY(first.Open(path.constData()));
        first.Write("one\n");

        const pid_t child = fork();
        if (child == 0) {
            CLogFile second;
            const bool opened = second.Open(path.constData());
            _exit(opened ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);

        CFile sameProcess;
        QVERIFY(!sameProcess.Open(path.constData(), CFile::modeWrite | CFile::modeCreate | CFile::modeAppend));
        // Truncating open of the held file must not cut it either.
        QVERIFY(!sameProcess.Open(path.constData(), CFile::modeWrite | CFile::modeCreate | CFile::modeTruncate));

        QFile reader(m_path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        first.Write("two\n");
        const QByteArray bytes = reader.readAll();
        QVERIFY(bytes.endsWith("one\ntwo\n"));
        QVERIFY(bytes.contains("Started\n"));

        first.Close();
        CFile later;
        QVERIFY(later.Open(path.constData(), CFile::modeWrite | CFile::modeAppend));
    }

    void openFlags()
    {
        const QByteArray path = m_path.toLocal8Bit();
        CFile f;
        QVERIFY(!f.Open(path.constData(), CFile::modeWrite)); // must exist without create
        QVERIFY(!f.IsOpen());
        QCOMPARE(f.Write("x", 1), -1LL);

        QVERIFY(f.Open(path.constData(), CFile::modeReadWrite | CFile::modeCreate | CFile::modeRaw));
        QCOMPARE(f.WriteText("abc\r\ndef"), 8LL);
        QCOMPARE(f.GetSize(), 8ULL);
        QCOMPARE(f.SeekTo(5), 5ULL);
        char buf[8] = {};
        QCOMPARE(f.Read(buf, 3), 3LL);
        QCOMPARE(QByteArray(buf, 3), QByteArray("def"));
        f.Close();
        f.Close(); // closing twice does nothing

        QVERIFY(f.Open(path.constData(), CFile::modeWrite | CFile::modeAppend));
        QCOMPARE(f.SeekToEnd(), 8ULL);
        f.Write("!", 1);
        f.Close();
        QCOMPARE(Read(m_path), QByteArray("abc\r\ndef!"));

        QVERIFY(f.Open(path.constData(), CFile::modeWrite | CFile::modeTruncate));
        QCOMPARE(f.GetSize(), 0ULL);
        f.Close();

        WriteBytes(m_path, "0123456789");
        CBinaryFile binary;
        QVERIFY(binary.Open(path.constData(), CFile::modeReadWrite | CFile::modeCreate));
        QCOMPARE(binary.GetSize(), 10ULL); // create alone keeps the content
        QVERIFY(binary.SetLength(4));
        binary.Close();
        QCOMPARE(Read(m_path), QByteArray("0123"));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(LogFileTest)
#include "logfile-test.moc"
