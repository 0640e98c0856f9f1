#include "shell/CFile.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "SmallDisk.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("Log.txt"));
        QFile::remove(m_path);
    }

    void timeStamp_data()
    {
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("9 March, leading zeros") << QList<int>{3, 9, 8, 5, 3, 7} << "03.09 08:05:03.007 ";
        QTest::newRow("1 July afternoon") << QList<int>{7, 1, 15, 27, 26, 123} << "07.01 15:27:26.123 ";
        QTest::newRow("last moment of the year") << QList<int>{12, 31, 23, 59, 59, 999} << "12.31 23:59:59.999 ";
    }
    void timeStamp()
    {
        QFETCH(QList<int>, parts);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(
                     CLogFile::FormatTimeStamp(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5])),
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
        const QString pattern =
            QStringLiteral("^older run\\n\\n%1Started\\n\\n\\xCF\\xF0\\xEE\\xF7\\xE8\\xF2\\xE0\\xEB\\xE8 "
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
        // An entry without a line end of its own gets one.
        QCOMPARE(added, QByteArray("\n\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE0 \xC1\xC4 \xF1\xF2\xF0\xE0\xED\n"
                                   "ra\n"));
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

    // Before Open there is no log: writes do nothing. A log that could not
    // be opened reports every entry, once, with the reason.
    void unopenedLogReportsEachEntry()
    {
        QList<QPair<QString, QString>> reports;
        CLogFile log;
        log.SetFailureSink([&](const QString& reason, const QString& entry) { reports.append({reason, entry}); });
        log.Write("nothing");
        log.WriteTimeStamp();
        QVERIFY(reports.isEmpty());
        QVERIFY(!QFile::exists(m_path));

        QVERIFY(!log.Open("/nonexistent-dir/Log.txt"));
        QVERIFY(!log.IsOpen());
        log.Write(QStringLiteral("\nПрочитали INI\n"));
        log.Write("second", 6);
        QCOMPARE(reports.size(), 2);
        QVERIFY2(reports[0].first.contains(QStringLiteral("/nonexistent-dir/Log.txt")), qPrintable(reports[0].first));
        QCOMPARE(reports[0].second, QStringLiteral("\nПрочитали INI\n"));
        QCOMPARE(reports[1].second, QStringLiteral("second"));
    }

    // Three processes trace statements (debug on) and log them as messages
    // the way the summary does, into one log: every line is one process's.
    // A message without a line end of its own, or a statement's own line
    // breaks, ran entries of two processes into one line.
    void statementsKeepTheirLines()
    {
        const QByteArray path = m_path.toLocal8Bit();
        constexpr int kProcesses = 3;
        constexpr int kRounds = 200;
        const auto writeAll = [&](int process) {
            CLogFile log;
            if (!log.Open(path.constData()))
                return false;
            log.SetTraceEnabled(true);
            const QString tag = QStringLiteral("#%1#").arg(process);
            for (int i = 0; i < kRounds; ++i) {
                log.TraceSql(QStringLiteral("create temporary table rating_map%1 (\n  a%1 int,\r\n  b%1 int\n)").arg(tag));
                log.TraceSql(QStringLiteral("select ?%1\nfrom dual").arg(tag), QStringLiteral("'x%1\ny'").arg(tag));
                // As the summary logs its statement: on one line, no line end of its own.
                log.Write(EscapedText(QStringLiteral("insert into duration%1 select\n  sum(m%1)").arg(tag)));
            }
            return true;
        };
        QList<pid_t> children;
        for (int p = 1; p < kProcesses; ++p) {
            const pid_t child = fork();
            if (child == 0)
                _exit(writeAll(p) ? 0 : 1);
            children << child;
        }
        QVERIFY(writeAll(0));
        for (pid_t child : children) {
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const QByteArray bytes = Read(m_path);
        QVERIFY(bytes.endsWith('\n'));
        const QRegularExpression tags(QStringLiteral("#([0-9])#"));
        int lines = 0;
        for (const QByteArray& line : bytes.split('\n')) {
            QSet<QString> owners;
            for (auto m = tags.globalMatch(QString::fromLatin1(line)); m.hasNext();)
                owners.insert(m.next().captured(1));
            QVERIFY2(owners.size() <= 1, line.constData());
            if (!owners.isEmpty()) {
                ++lines;
                // A statement, its values or a message: each whole on its line.
                QVERIFY2(line.startsWith("create temporary table rating_map") || line.startsWith("select ?") ||
                             line.startsWith("-- values: ") || line.startsWith("insert into duration"),
                         line.constData());
            }
        }
        QCOMPARE(lines, kProcesses * kRounds * 4);
    }

    // Several processes, each with threads of its own, log at once: every
    // entry lands once and whole, long ones (beyond what one write of a pipe
    // or a page keeps together) included.
    void everyProcessLogsWholeEntries()
    {
        const QByteArray path = m_path.toLocal8Bit();
        constexpr int kProcesses = 3;
        constexpr int kThreads = 2;
        constexpr int kEntries = 150;
        const auto entry = [](int process, int thread, int i) {
            // Every 25th entry is long; each names its writer at both ends.
            const QByteArray tag = QStringLiteral("<%1.%2.%3>").arg(process).arg(thread).arg(i).toLatin1();
            return "\n" + tag + QByteArray(i % 25 == 0 ? 300000 : 10 + i, char('a' + process)) + tag + "\n";
        };
        const auto writeAll = [&](int process) {
            CLogFile log;
            if (!log.Open(path.constData()))
                return false;
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kEntries; ++i) {
                        const QByteArray e = entry(process, t, i);
                        log.Write(e.constData(), static_cast<std::size_t>(e.size()));
                    }
                });
            }
            for (std::thread& t : threads)
                t.join();
            return true;
        };
        QList<pid_t> children;
        for (int p = 1; p < kProcesses; ++p) {
            const pid_t child = fork();
            if (child == 0)
                _exit(writeAll(p) ? 0 : 1);
            children << child;
        }
        QVERIFY(writeAll(0)); // this process is the window
        for (pid_t child : children) {
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }

        QByteArray rest = Read(m_path);
        for (int p = 0; p < kProcesses; ++p) {
            for (int t = 0; t < kThreads; ++t) {
                for (int i = 0; i < kEntries; ++i) {
                    const QByteArray e = entry(p, t, i);
                    const qsizetype at = rest.indexOf(e);
                    QVERIFY2(at >= 0, e.left(20).constData());
                    rest.remove(at, e.size());
                    QVERIFY2(rest.indexOf(e) < 0, e.left(20).constData());
                }
            }
        }
        // What is left: the start and stop entries of the three processes.
        const QRegularExpression startsAndStops(
            QStringLiteral("^(?:\\n%1(?:Started\\n|\\nStopped\\n)){6}$").arg(QLatin1String(kStamp)));
        QVERIFY2(startsAndStops.match(QString::fromLatin1(rest)).hasMatch(), rest.left(300).constData());
    }

    // Another process writing an entry holds the lock a moment: the entry
    // waits for it. One that holds it for good (as an older copy did for its
    // whole run) costs one bounded wait; that entry is reported, not lost
    // silently, and the next entries get through once the lock is free.
    void heldLockIsWaitedForThenReported()
    {
        QList<QPair<QString, QString>> reports;
        CLogFile log;
        log.SetFailureSink([&](const QString& reason, const QString& entry) { reports.append({reason, entry}); });
        QVERIFY(log.Open(m_path.toLocal8Bit().constData()));
        const int other = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_APPEND);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);
        std::thread release([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::flock(other, LOCK_UN);
        });
        log.Write("\nwaited\n");
        release.join();
        QVERIFY(Read(m_path).endsWith("\nwaited\n"));
        QVERIFY(reports.isEmpty());

        QCOMPARE(::flock(other, LOCK_EX), 0);
        log.Write("\nheld\n");
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].second, QStringLiteral("\nheld\n"));
        QVERIFY2(reports[0].first.contains(m_path), qPrintable(reports[0].first));
        QVERIFY(!Read(m_path).contains("held"));
        ::flock(other, LOCK_UN);
        ::close(other);
        log.Write("\nagain\n");
        QCOMPARE(reports.size(), 1);
        QVERIFY(Read(m_path).endsWith("\nwaited\n\nagain\n"));
    }

    // On a full disk an entry that does not fit is reported and leaves no
    // piece of itself for the next entry to run into.
    void fullDiskLeavesNoHalfEntry()
    {
        SmallDisk disk;
        if (!disk.Mounted())
            QSKIP("mounting a small file system needs root");
        const QString path = disk.FilePath(QStringLiteral("Log.txt"));
        QList<QPair<QString, QString>> reports;
        CLogFile log;
        log.SetFailureSink([&](const QString& reason, const QString& entry) { reports.append({reason, entry}); });
        QVERIFY(log.Open(path.toLocal8Bit().constData()));
        disk.Fill();
        const qint64 before = QFileInfo(path).size();
        const QByteArray big = "\n" + QByteArray(200000, 'z') + "\n";
        log.Write(big.constData(), static_cast<std::size_t>(big.size()));
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].second.size(), big.size());
        QCOMPARE(QFileInfo(path).size(), before);
        QVERIFY(!Read(path).contains('z'));
    }

    // After the stop entry the log takes nothing more (a job's worker that
    // ends late): the file is left as it was, ending with the stop entry.
    void stoppedLogTakesNoMore()
    {
        auto log = std::make_shared<CLogFile>();
        QVERIFY(log->Open(m_path.toLocal8Bit().constData()));
        log->Stop();
        QVERIFY(!log->IsOpen());
        log->Write("\nlate\n");
        log->Stop(); // once only
        const QString bytes = QString::fromLatin1(Read(m_path));
        QVERIFY(QRegularExpression(QStringLiteral("^\\n%1Started\\n\\n%1\\nStopped\\n$").arg(QLatin1String(kStamp)))
                    .match(bytes)
                    .hasMatch());
    }

    // Other files written through CFile (a DBF, a letter) still have one
    // writer at a time; readers are not refused.
    void otherFilesKeepOneWriter()
    {
        const QByteArray path = m_dir.filePath(QStringLiteral("other.dbf")).toLocal8Bit();
        CFile first;
        QVERIFY(first.Open(path.constData(), CFile::modeReadWrite | CFile::modeCreate | CFile::modeRaw));
        first.Write("one", 3);
        CFile second;
        QVERIFY(!second.Open(path.constData(), CFile::modeWrite | CFile::modeCreate | CFile::modeAppend));
        // Truncating open of the held file must not cut it either.
        QVERIFY(!second.Open(path.constData(), CFile::modeWrite | CFile::modeCreate | CFile::modeTruncate));
        QFile reader(QString::fromLocal8Bit(path));
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.readAll(), QByteArray("one"));
        first.Close();
        QVERIFY(second.Open(path.constData(), CFile::modeWrite | CFile::modeAppend));
    }

    // Stored values go into log lines and terminal messages escaped.
    void escapedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("terminal");
        QTest::newRow("plain, Cyrillic, backslash")
            << QStringLiteral("Север C:\\out") << QStringLiteral("Север C:\\out") << QStringLiteral("Север C:\\out");
        QTest::newRow("CR LF and a forged stamp") << QStringLiteral("a\r\n12.13 10:00:00.000 Started\n")
                                                  << QStringLiteral("a\\r\\n12.13 10:00:00.000 Started\\n")
                                                  << QStringLiteral("a\\r\n12.13 10:00:00.000 Started\n");
        QTest::newRow("terminal escapes")
            << QStringLiteral("\x1b[2J\x1b]0;t\x07\x08\t\x7f") << QStringLiteral("\\x1b[2J\\x1b]0;t\\x07\\x08\\t\\x7f")
            << QStringLiteral("\\x1b[2J\\x1b]0;t\\x07\\x08\\t\\x7f");
        QTest::newRow("C1, separators, bidi")
            << QStringLiteral("x\u009by\u2028z\u202e") << QStringLiteral("x\\u009by\\u2028z\\u202e")
            << QStringLiteral("x\\u009by\\u2028z\\u202e");
        QTest::newRow("NUL") << QString(QChar(0)) << QStringLiteral("\\x00") << QStringLiteral("\\x00");
    }
    void escapedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QFETCH(QString, terminal);
        QCOMPARE(EscapedText(text), escaped);
        QCOMPARE(TerminalText(text), terminal);
        // The line feeds that frame the entry stay; none inside it does.
        QCOMPARE(EscapedLine(QStringLiteral("\n: ") + text + QStringLiteral("!\n")),
                 QStringLiteral("\n: ") + escaped + QStringLiteral("!\n"));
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
