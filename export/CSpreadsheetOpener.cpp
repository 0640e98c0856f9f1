/*
 * Starts the configured spreadsheet program on a saved workbook so that it runs detached, and
 * learns through a pipe how it ended. The first child forks again and exits at once. The surviving
 * grandchild starts a new session, forks the program, waits for it and writes one int into the
 * pipe: an exit code, or kNotStarted. The parent reaps the first child and hands the read end to a
 * LaunchWatch, which reads that int from the event loop and reports a non-zero one, or gives up
 * after kWatchMs. Open and CanShow both go through Program() to resolve the command's first word.
 */
#include "export/CSpreadsheetOpener.h"

#include "shell/ResultNames.h"
#include "shell/Messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads how the watched program ended; reports an error, or gives up
// watching after a while (the program is then showing the workbook).
class LaunchWatch : public QObject {
public:
    // The watch owns `fd` and closes it when destroyed. As a child of `context` it is deleted with
    // `context`; with no context it lives until Stop.
    LaunchWatch(int fd, QString file, QString program, QObject* context, CSpreadsheetOpener::Report report)
        : QObject(context)
        , m_fd(fd)
        , m_file(std::move(file))
        , m_program(std::move(program))
        , m_report(std::move(report))
        , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        connect(m_notifier, &QSocketNotifier::activated, this, &LaunchWatch::Read);
        // The timer is bound to `this`, so it no longer fires once the watch has been deleted by
        // an earlier Read.
        QTimer::singleShot(CSpreadsheetOpener::kWatchMs, this, &LaunchWatch::Stop);
    }
    ~LaunchWatch() override { ::close(m_fd); }

private:
    // Only the first int in the pipe is read. After a failed exec that is the kNotStarted the
    // program's child wrote, not the 127 that follows. An end of file or a short read (n below
    // sizeof code) reports nothing, and so does code 0.
    void Read()
    {
        int code = 0;
        ssize_t n;
        do
            n = ::read(m_fd, &code, sizeof code);
        while (n < 0 && errno == EINTR);
        // Stopping first keeps a pipe that stays readable from activating the notifier again
        // before the deferred delete.
        Stop();
        if (n == static_cast<ssize_t>(sizeof code) && code != 0 && m_report)
            m_report(CSpreadsheetOpener::NotShownText(m_file, m_program, code));
    }
    void Stop()
    {
        m_notifier->setEnabled(false);
        // Deletion is deferred because Stop runs inside the notifier's signal or the timer's call.
        deleteLater();
    }

    int m_fd;
    QString m_file;
    QString m_program;
    CSpreadsheetOpener::Report m_report;
    QSocketNotifier* m_notifier;
};

} // namespace

// The command is split with quoting rules. An empty folder falls back to the default.
CSpreadsheetOpener::CSpreadsheetOpener(QString command, QString exportDir)
    : m_command(QProcess::splitCommand(command))
    , m_exportDir(exportDir.isEmpty() ? DefaultExportDir() : std::move(exportDir))
{
}

QString CSpreadsheetOpener::DefaultExportDir()
{
    // For example, a Documents folder gives Documents/pricel. Without one, the home folder is
    // used.
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("pricel"));
}

QString CSpreadsheetOpener::NotShownText(const QString& file, const QString& program, int exitCode)
{
    if (exitCode == kNotStarted)
        return Messages::WorkbookNotShown(file, program);
    return Messages::WorkbookNotShown(file, program, exitCode);
}

bool CSpreadsheetOpener::Available() const
{
    // mkpath also succeeds on an existing folder, so writability is checked separately.
    if (!QDir().mkpath(m_exportDir))
        return false;
    const QFileInfo dir(m_exportDir);
    return dir.isDir() && dir.isWritable();
}

QString CSpreadsheetOpener::Program() const
{
    if (m_command.isEmpty())
        return {};
    const QString program = m_command.first();
    // A word with a slash is taken as a path, relative ones to the working directory. Any other
    // word is searched on PATH, and an empty result means not found.
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() && !QFileInfo(program).isDir() ? program : QString();
    return QStandardPaths::findExecutable(program);
}

bool CSpreadsheetOpener::CanShow() const
{
    return !Program().isEmpty();
}

void CSpreadsheetOpener::SetReport(QObject* context, Report report)
{
    m_context = context;
    m_report = std::move(report);
}

bool CSpreadsheetOpener::Open(const QString& file) const
{
    const QString program = Program();
    if (program.isEmpty())
        return false;
    // Everything the children need is made before they are forked: between
    // fork and exec only async-signal-safe calls are allowed.
    std::vector<QByteArray> args{QFile::encodeName(program)};
    for (const QString& arg : m_command.mid(1))
        args.push_back(arg.toLocal8Bit());
    args.push_back(QFile::encodeName(file));
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int fds[2];
    // O_CLOEXEC closes the write end in the program on a successful exec, so only the watcher
    // holds it. After a failed exec it is still open for the write below.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t first = ::fork();
    if (first < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (first == 0) {
        // The watcher is orphaned at once, so neither it nor the program
        // belongs to this program or dies with it; it waits for the program
        // and writes how it ended into the pipe.
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        ::signal(SIGCHLD, SIG_DFL);
        ::signal(SIGPIPE, SIG_IGN);
        ::close(fds[0]);
        // SIGPIPE is ignored in the watcher, so a write after the watch has closed its end fails
        // with EPIPE instead of killing it. It is restored for the program.
        const pid_t opener = ::fork();
        if (opener == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            ::execv(argv[0], argv.data());
            // Told before the exit status, which the watcher then ignores.
            const int notStarted = kNotStarted;
            while (::write(fds[1], &notStarted, sizeof notStarted) < 0 && errno == EINTR) {}
            ::_exit(127);
        }
        // The code stays kNotStarted when the fork or the wait fails. A killed program gives 128
        // plus the signal, e.g. 143 for SIGTERM.
        int code = kNotStarted;
        int status = 0;
        if (opener > 0) {
            pid_t ended;
            do
                ended = ::waitpid(opener, &status, 0);
            while (ended < 0 && errno == EINTR);
            if (ended == opener)
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ssize_t written;
        do
            written = ::write(fds[1], &code, sizeof code);
        while (written < 0 && errno == EINTR);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    // The first child exits at once; reaping it leaves no zombie, and the grandchild is
    // reparented.
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {}
    // Without a context the report is empty, so nothing is told; the watch still closes the pipe
    // and deletes itself.
    new LaunchWatch(fds[0], file, m_command.first(), m_context, m_context ? m_report : Report());
    return true;
}

QString CSpreadsheetOpener::FreshNamed(const QString& name) const
{
    return ResultNames::FreeFile(m_exportDir, name, QStringLiteral("xlsx"));
}

QString CSpreadsheetOpener::FreshName(const QString& baseName) const
{
    const QDir dir(m_exportDir);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString name = QStringLiteral("%1_%2.xlsx").arg(baseName, stamp);
    // A stamp already taken gets _2, _3 and so on, e.g. List_<stamp>_2.xlsx.
    for (int n = 2; dir.exists(name); ++n)
        name = QStringLiteral("%1_%2_%3.xlsx").arg(baseName, stamp).arg(n);
    return dir.filePath(name);
}
