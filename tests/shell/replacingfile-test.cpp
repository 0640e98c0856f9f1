#include "shell/CLogFile.h"
#include "shell/CReplacingFile.h"
#include "NodeKinds.h"
#include "SmallDisk.h"

using NodeKinds::KindOf;
using NodeKinds::MakeNode;

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QStringDecoder>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Chooses how the helper makes its file for one test.
struct UnnamedFiles {
    explicit UnnamedFiles(bool on) { CReplacingFile::s_unnamedFiles = on; }
    ~UnnamedFiles() { CReplacingFile::s_unnamedFiles = true; }
};

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WritePlain(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Another process in the middle of a replacement: it has written part of the
// content and waits (holding its file) until it is killed.
class Writer {
public:
    explicit Writer(const QString& target, bool unnamed)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            CReplacingFile::s_unnamedFiles = unnamed;
            CReplacingFile file(target);
            const char ok = file.Open() && file.Write(QByteArray(5000, 'p')) ? '1' : '0';
            (void)::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char ok = '0';
        m_ready = m_pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    ~Writer() { Kill(); }
    bool Ready() const { return m_ready; }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace

class ReplacingFileTest : public QObject {
    Q_OBJECT

private slots:
    // A full disk fails the write (a content below Qt's 16 KiB buffer as well
    // as one above it): the old file is intact, nothing is left beside it,
    // the reason names the file and is in the log too.
    void fullDisk_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("unnamed");
        for (const bool unnamed : {true, false}) {
            const char* how = unnamed ? "unnamed" : "hidden name";
            QTest::addRow("100 bytes, %s", how) << 100 << unnamed;
            QTest::addRow("15 KiB, %s", how) << 15 * 1024 << unnamed;
            QTest::addRow("40 KiB, %s", how) << 40 * 1024 << unnamed;
        }
    }
    void fullDisk()
    {
        QFETCH(int, size);
        QFETCH(bool, unnamed);
        UnnamedFiles use(unnamed);
        SmallDisk disk;
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        const QString path = disk.FilePath(QStringLiteral("dialer.ini"));
        const QByteArray old("[Other]\r\nEditNumber=17\r\n");
        QVERIFY(WritePlain(path, old));
        QVERIFY(disk.Fill() > 0);

        QTemporaryDir logDir;
        const QString logPath = logDir.filePath(QStringLiteral("Log.txt"));
        bool written = false;
        QString error;
        int errorNumber = 0;
        {
            CLogFile log;
            QVERIFY(log.Open(QFile::encodeName(logPath).constData()));
            CReplacingFile file(path);
            file.SetLog(&log);
            written = file.Open() && file.Write(QByteArray(size, 'n')) && file.Commit();
            error = file.Error();
            errorNumber = file.ErrorNumber();
        }
        QVERIFY(!written);
        QCOMPARE(errorNumber, ENOSPC);
        QVERIFY2(error.contains(path) && error.contains(QStringLiteral("нет места на диске")) &&
                     error.contains(QStringLiteral("Прежний файл не изменён")),
                 qPrintable(error));
        QCOMPARE(Read(path), old);
        QCOMPARE(disk.Names(), (QStringList{QStringLiteral("dialer.ini"), QStringLiteral("filler")}));
        QStringDecoder cp1251("windows-1251");
        const QString log = cp1251.decode(Read(logPath));
        QVERIFY2(log.contains(error), qPrintable(log));
    }

    // A stream writer (QTextStream, the sheet streamer) sees the failure too:
    // at the latest when it finishes.
    void deviceReportsFullDisk()
    {
        SmallDisk disk;
        if (!disk.Mounted())
            QSKIP("a small file system needs root");
        const QString path = disk.FilePath(QStringLiteral("rows.csv"));
        QVERIFY(WritePlain(path, "old"));
        QVERIFY(disk.Fill() > 0);
        CReplacingFile file(path);
        QVERIFY(file.Open());
        CReplacingDevice device(file);
        QTextStream out(&device);
        out << QString(100, QLatin1Char('x'));
        out.flush();
        QCOMPARE(out.status(), QTextStream::Ok); // gathered so far
        QVERIFY(!device.Finish());
        QVERIFY(!file.Commit());
        QVERIFY(device.errorString().contains(QStringLiteral("нет места на диске")));
        QCOMPARE(Read(path), QByteArray("old"));

        // More than is gathered: the stream itself fails.
        CReplacingFile large(path);
        QVERIFY(large.Open());
        CReplacingDevice largeDevice(large);
        QTextStream largeOut(&largeDevice);
        for (int i = 0; i < 1000; ++i)
            largeOut << QString(200, QLatin1Char('y'));
        largeOut.flush();
        QCOMPARE(largeOut.status(), QTextStream::WriteFailed);
        QVERIFY(!largeDevice.Finish());
        QVERIFY(!large.Commit());
        QCOMPARE(Read(path), QByteArray("old"));
    }

    // A replacement writes through a symbolic link into the file it points
    // to and leaves nothing beside; asked to, it keeps the old file's
    // permissions (otherwise those of any new file, as the DBF test shows).
    void replaces_data()
    {
        QTest::addColumn<bool>("unnamed");
        QTest::newRow("unnamed") << true;
        QTest::newRow("hidden name") << false;
    }
    void replaces()
    {
        QFETCH(bool, unnamed);
        UnnamedFiles use(unnamed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QVERIFY(WritePlain(path, "old"));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        {
            CReplacingFile file(path);
            file.KeepPermissions(true);
            QVERIFY(file.Open());
            QVERIFY(file.Write("new content"));
            QCOMPARE(Read(path), QByteArray("old")); // not before the commit
            QVERIFY2(file.Commit(), qPrintable(file.Error()));
        }
        QCOMPARE(Read(path), QByteArray("new content"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(Names(dir.path()), QStringList{QStringLiteral("out.csv")});

        const QString link = dir.filePath(QStringLiteral("link.csv"));
        QVERIFY(QFile::link(path, link));
        CReplacingFile viaLink(link);
        QVERIFY(viaLink.Open() && viaLink.Write("through the link") && viaLink.Commit());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(Read(path), QByteArray("through the link"));

        // Cancelled or dropped: the target as it was, nothing beside it.
        {
            CReplacingFile dropped(path);
            QVERIFY(dropped.Open() && dropped.Write("never"));
            QVERIFY(!dropped.PendingPath().isEmpty());
        }
        QCOMPARE(Read(path), QByteArray("through the link"));
        QCOMPARE(Names(dir.path()), (QStringList{QStringLiteral("link.csv"), QStringLiteral("out.csv")}));
    }

    // CommitNew never replaces: a name taken meanwhile is told by EEXIST.
    void commitNewKeepsATakenName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        CReplacingFile file(path);
        QVERIFY(file.Open() && file.Write("mine"));
        QVERIFY(WritePlain(path, "theirs"));
        QVERIFY(!file.CommitNew());
        QCOMPARE(file.ErrorNumber(), EEXIST);
        QCOMPARE(Read(path), QByteArray("theirs"));
        QCOMPARE(Names(dir.path()), QStringList{QStringLiteral("book.xlsx")});
        const QString fresh = dir.filePath(QStringLiteral("book-2.xlsx"));
        CReplacingFile second(fresh);
        QVERIFY(second.Open() && second.Write("mine") && second.CommitNew());
        QCOMPARE(Read(fresh), QByteArray("mine"));
    }

    void failuresNameTheFile()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("gone/out.dbf"));
        CReplacingFile file(missing);
        QVERIFY(!file.Open());
        QVERIFY2(file.Error().contains(missing) && file.Error().contains(QStringLiteral("нет такой папки")),
                 qPrintable(file.Error()));
        QVERIFY(!file.Commit());
        CReplacingFile folder(dir.path());
        QVERIFY(!folder.Open());
        QCOMPARE(folder.ErrorNumber(), EISDIR);
    }

    // Only a regular file is ever replaced: a device, a FIFO, a socket or a
    // folder (also behind a symbolic link) is refused with the file's name
    // and why, and stays the node it was; a file in a folder that is not
    // there is refused, and no folder is made.
    void refusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("viaLink");
        QTest::addColumn<QString>("reason");
        for (const bool link : {false, true}) {
            const char* via = link ? " behind a link" : "";
            QTest::addRow("device%s", via) << "device" << link << "это устройство, а не обычный файл";
            QTest::addRow("fifo%s", via) << "fifo" << link << "это канал (FIFO), а не обычный файл";
            QTest::addRow("socket%s", via) << "socket" << link << "это сокет, а не обычный файл";
            QTest::addRow("folder%s", via) << "folder" << link << "это папка, а не файл";
            QTest::addRow("missing folder%s", via) << "missing" << link << "нет такой папки";
        }
    }
    void refusesWhatIsNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, viaLink);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString node = kind == QLatin1String("missing") ? dir.filePath(QStringLiteral("gone/out.xlsx"))
                                                        : MakeNode(dir.path(), kind);
        // Root without the right to make a device: the system's own is not
        // put at stake.
        if (node.isEmpty() && kind == QLatin1String("device"))
            QSKIP("no device node can be made here");
        QVERIFY(!node.isEmpty());
        const mode_t before = KindOf(node);
        QString target = node;
        if (viaLink) {
            target = dir.filePath(QStringLiteral("link.xlsx"));
            QVERIFY(QFile::link(node, target));
        }
        for (const bool unnamed : {true, false}) {
            UnnamedFiles use(unnamed);
            CReplacingFile file(target);
            QVERIFY(!file.Open());
            QVERIFY(!file.Write("workbook"));
            QVERIFY(!file.Commit());
            QVERIFY2(file.Error().contains(target) && file.Error().contains(reason), qPrintable(file.Error()));
            QVERIFY2(CReplacingFile::TargetProblem(target).contains(reason),
                     qPrintable(CReplacingFile::TargetProblem(target)));
        }
        QCOMPARE(KindOf(node), before);
        if (viaLink)
            QCOMPARE(KindOf(target), mode_t(S_IFLNK));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
        QStringList left = Names(dir.path());
        left.removeAll(QStringLiteral("link.xlsx"));
        left.removeAll(kind);
        QCOMPARE(left, QStringList());
    }

    // CSV is written front to back: a writer that allows it writes into a
    // FIFO as its reader takes the bytes; the FIFO stays one. Without a
    // reader the write is refused at once instead of waiting for ever.
    void writesIntoAPipeWhereAllowed()
    {
        QTemporaryDir dir;
        const QString fifo = MakeNode(dir.path(), QStringLiteral("fifo"));
        QVERIFY(!fifo.isEmpty());
        {
            CReplacingFile lonely(fifo);
            lonely.AllowPipe(true);
            QVERIFY(!lonely.Open());
            QVERIFY2(lonely.Error().contains(QStringLiteral("нет программы, читающей канал")),
                     qPrintable(lonely.Error()));
        }
        const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader != -1);
        CReplacingFile file(fifo);
        file.AllowPipe(true);
        QVERIFY2(file.Open(), qPrintable(file.Error()));
        QVERIFY(file.Write("a,b\r\n1,2\r\n"));
        QVERIFY2(file.Commit(), qPrintable(file.Error()));
        char buffer[64] = {};
        QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(10));
        QCOMPARE(QByteArray(buffer), QByteArray("a,b\r\n1,2\r\n"));
        // The reader gone mid-way: a failure told, not a signal that ends us.
        CReplacingFile second(fifo);
        second.AllowPipe(true);
        QVERIFY(second.Open());
        ::close(reader);
        QVERIFY(!second.Write(QByteArray(100000, 'x')));
        QVERIFY2(second.Error().contains(QStringLiteral("читающая программа закрыла канал")), qPrintable(second.Error()));
        QCOMPARE(KindOf(fifo), mode_t(S_IFIFO));
        QCOMPARE(Names(dir.path()), QStringList{QStringLiteral("fifo")});
    }

    // A link to a file not there yet: the file is made where the link
    // points, the link stays a link.
    void danglingLinkWritesItsTarget()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
        const QString link = dir.filePath(QStringLiteral("book.xlsx"));
        QVERIFY(::symlink("real/book.xlsx", QFile::encodeName(link).constData()) == 0);
        CReplacingFile file(link);
        QVERIFY(file.Open() && file.Write("new") && file.Commit());
        QCOMPARE(KindOf(link), mode_t(S_IFLNK));
        QCOMPARE(Read(dir.filePath(QStringLiteral("real/book.xlsx"))), QByteArray("new"));
    }

    // The next replacement in a folder removes what a killed writer left,
    // never the file a live writer holds, nor anything not of our naming.
    void sweepsLeftovers()
    {
        UnnamedFiles use(false);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("Сводная.xlsx"));
        Writer live(target, false);
        QVERIFY(live.Ready());
        Writer killed(target, false); // its own sweep leaves the live writer's file
        QVERIFY(killed.Ready());
        killed.Kill();
        QStringList leftovers = Names(dir.path());
        QCOMPARE(leftovers.size(), 2);
        for (const QString& name : leftovers)
            QVERIFY2(CReplacingFile::IsTemporaryName(name), qPrintable(name));

        // Older versions' leftovers go once nobody has written them for an hour.
        const QStringList older{QStringLiteral(".pricel-sheet-Ab12Cd"), QStringLiteral(".book.xlsx.4242-0badf00d.part"),
                                QStringLiteral(".book.xlsx.4242-0badf00d.part.x1Y2z3"),
                                QStringLiteral(".summary.dbf.deadbeef.part")};
        const QStringList kept{QStringLiteral(".pricel-notes.txt"), QStringLiteral("report.part"),
                               QStringLiteral(".pricel-sheet-fresh1")};
        for (const QString& name : older + kept)
            QVERIFY(WritePlain(dir.filePath(name), "x"));
        const struct timeval hoursAgo[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
        for (const QString& name : older + QStringList{kept.first(), kept.at(1)})
            QCOMPARE(::utimes(QFile::encodeName(dir.filePath(name)).constData(), hoursAgo), 0);

        CReplacingFile file(target);
        QVERIFY(file.Open());
        QVERIFY(file.Write("complete") && file.Commit());
        QStringList expected = kept + QStringList{QFileInfo(target).fileName()};
        QStringList names = Names(dir.path());
        QCOMPARE(names.size(), expected.size() + 1); // the live writer's file
        for (const QString& name : expected)
            QVERIFY2(names.contains(name), qPrintable(name));
        const QStringList held = names.filter(QStringLiteral(".part"));
        QCOMPARE(held.size(), 2); // the live writer's and report.part

        live.Kill();
        QCOMPARE(CReplacingFile::SweepLeftovers(dir.path()), 1);
        names = Names(dir.path());
        expected.sort();
        names.sort();
        QCOMPARE(names, expected);
        QCOMPARE(Read(target), QByteArray("complete"));
    }

    // An unnamed file leaves nothing at all when its writer is killed.
    void killedUnnamedWriterLeavesNothing()
    {
        QTemporaryDir dir;
        Writer writer(dir.filePath(QStringLiteral("out.dbf")), true);
        QVERIFY(writer.Ready());
        writer.Kill();
        QCOMPARE(Names(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(ReplacingFileTest)
#include "replacingfile-test.moc"
