#include "shell/jobs/CJobRunner.h"

#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "shell/Messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <utility>

const QString CJobRunner::kCancelledLogLine = QStringLiteral("\nОперация прервана пользователем\n");

namespace {

// How often a KILL is sent again until the job has ended.
constexpr int kKillRepeatMs = 200;
// The server's "Unknown thread id": the job's statement or connection has ended.
const QString kNoSuchThread = QStringLiteral("1094");

std::atomic<int> threadsAlive{0};

// Every runner and every thread they started, for EndAll.
QMutex registryMutex;
QList<CJobRunner*> runners;
QList<QPointer<QThread>> startedThreads;

// Counted from before the thread starts until its last step, so a thread
// not yet scheduled counts too.
template <class Body> QThread* CountedThread(const QString& name, Body body)
{
    ++threadsAlive;
    QThread* thread = QThread::create([body] {
        body();
        --threadsAlive;
    });
    thread->setObjectName(name);
    QMutexLocker lock(&registryMutex);
    startedThreads.removeIf([](const QPointer<QThread>& t) { return t.isNull(); });
    startedThreads.append(thread);
    return thread;
}

} // namespace

// One job as the window, its worker and its KILL helper see it. The worker
// writes `failure` and `cancelled` before its thread ends; the runner reads
// them only after that. Each thread holds the job, never the runner.
struct CJobRunner::Work {
    QString what;
    QString sourceName;
    QString connectionName;
    std::optional<QString> connectOptions;
    std::function<void(QSqlDatabase&)> sessionSetup;
    std::function<void(CJobContext&)> body;
    std::function<void()> deliver;
    std::function<void()> discard;
    std::shared_ptr<CJobControl> control = std::make_shared<CJobControl>();
    bool local = false;
    // Keeps a shared log alive for the body, which writes to it through a
    // plain pointer; let go as the worker ends.
    std::shared_ptr<CLogFile> log;
    QString failure;
    bool cancelled = false;

    // Where the KILL goes: the source's server and account, taken on the
    // window's thread when the job starts.
    QString driver, host, user, password, database, options;
    int port = -1;

    // The runner while it still waits for this job; cleared when it lets go.
    QMutex linkMutex;
    CJobRunner* runner = nullptr;
    quint64 serial = 0;

    QMutex endMutex;
    QWaitCondition endCondition;
    bool ended = false;

    void Run();
    void Report(const QString& stage, qint64 rows);
    void KillUntilEnded();
};

void CJobRunner::Work::Report(const QString& stage, qint64 rows)
{
    QMutexLocker lock(&linkMutex);
    if (!runner)
        return;
    // Posted while the runner cannot go away (its Detach takes the lock);
    // Qt drops what is still queued when it is destroyed.
    CJobRunner* self = runner;
    const quint64 id = serial;
    // A job that names no stage of its own runs under its title.
    const QString shown = stage.isEmpty() ? what : stage;
    QMetaObject::invokeMethod(
        self,
        [self, id, shown, rows] {
            if (self->m_job && self->m_serial == id)
                emit self->Progress(shown, rows);
        },
        Qt::QueuedConnection);
}

void CJobRunner::Work::Run()
{
    const CJobContext::ProgressSink sink = [this](const QString& stage, qint64 rows) { Report(stage, rows); };
    // Whatever the job throws ends here: nothing may leave the worker thread.
    const auto guarded = [this](const std::function<void()>& step) {
        try {
            step();
        } catch (const CJobCancelled&) {
            // Reported from the control's state below.
        } catch (const CDbError& e) {
            failure = FailureText(e.Text());
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = Messages::InternalError();
        }
    };
    if (local) {
        // Work on data at hand needs no server: it runs with the server away.
        guarded([&] {
            CJobContext context(QSqlDatabase(), sink, control);
            context.ThrowIfCancelled();
            body(context);
        });
    } else {
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(sourceName, connectionName);
            // The host as it was when the job started: the source, opening
            // meanwhile, holds the client library's connection string instead.
            db.setHostName(host);
            if (connectOptions)
                db.setConnectOptions(*connectOptions);
            // Opened as the program's own connections are: the same session SQL mode.
            QString openError;
            if (!CDbConnections::Open(db, &openError)) {
                failure = ConnectFailureText(openError);
            } else {
                // Of several hosts, the one the job's session is on: its thread
                // id means nothing on another server.
                CDbConnections::Endpoint server;
                if (host.contains(QLatin1Char(',')) && CDbConnections::ConnectedTo(db, &server))
                    control->SetServer(server.host, server.port);
                guarded([&] {
                    if (sessionSetup)
                        sessionSetup(db);
                    QSqlQuery id(db);
                    if (!id.exec(QStringLiteral("select connection_id()")) || !id.next())
                        throw CDbError(ServerText(id.lastError()));
                    const bool go = control->SetConnectionId(id.value(0).toULongLong());
                    id.finish();
                    if (go) {
                        // Its clean-up steps run as it goes out of scope, on the open connection.
                        CJobContext context(db, sink, control);
                        body(context);
                    }
                });
                // No KILL may reach the connection once it is closing.
                control->SetConnectionId(0);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(connectionName);
    }
    cancelled = control->End();
    if ((cancelled || !failure.isEmpty()) && discard)
        discard();
    log.reset();
    QMutexLocker lock(&endMutex);
    ended = true;
    endCondition.wakeAll();
}

void CJobRunner::Work::KillUntilEnded()
{
    const QString name = QStringLiteral("kill/") + connectionName;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
        // A server that does not answer holds this thread a few seconds at
        // most; TLS as the job's own connection has it.
        db.setConnectOptions(CDbConnections::WithTimeout(options, kKillTimeoutSeconds));
        QMutexLocker lock(&endMutex);
        // A KILL may land between two statements of the job and stop nothing:
        // it is sent again until the job has ended.
        while (!ended) {
            const quint64 id = control->ConnectionId();
            if (id != 0) {
                lock.unlock();
                // The job's own server, also when the source names several.
                const QString serverHost = control->ServerHost();
                if (!serverHost.isEmpty() && (db.hostName() != serverHost || db.port() != control->ServerPort())) {
                    db.close();
                    db.setHostName(serverHost);
                    db.setPort(control->ServerPort());
                }
                QString openError;
                if (db.isOpen() || CDbConnections::Open(db, &openError)) {
                    // The thread id is the server's own number, not anything typed.
                    QSqlQuery query(db);
                    if (!query.exec(QStringLiteral("KILL QUERY ") + QString::number(id)) &&
                        query.lastError().nativeErrorCode() != kNoSuchThread)
                        db.close(); // lost: the next try connects again
                }
                lock.relock();
            }
            if (!ended)
                endCondition.wait(&endMutex, kKillRepeatMs);
        }
        lock.unlock();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

int CJobRunner::ThreadsAlive()
{
    return threadsAlive;
}

QStringList CJobRunner::EndAll(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // A runner's signals may close a window and so delete other runners.
    QList<CJobRunner*> all;
    {
        QMutexLocker lock(&registryMutex);
        all = runners;
    }
    for (CJobRunner* runner : all) {
        QMutexLocker lock(&registryMutex);
        if (!runners.contains(runner))
            continue;
        lock.unlock();
        runner->CancelAndWait();
    }
    for (;;) {
        {
            QMutexLocker lock(&registryMutex);
            startedThreads.removeIf([](const QPointer<QThread>& t) { return t.isNull() || t->isFinished(); });
            if (startedThreads.isEmpty() || deadline.hasExpired())
                break;
        }
        // A worker may wait on a call to this thread (the dialer is told
        // from here): deliver those, and nothing else of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QThread::msleep(5);
    }
    QStringList left;
    QMutexLocker lock(&registryMutex);
    for (const QPointer<QThread>& t : startedThreads)
        left << t->objectName();
    return left;
}

CJobRunner::CJobRunner(QSqlDatabase source, CLogFile* log, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_log(log)
{
    QMutexLocker lock(&registryMutex);
    runners.append(this);
}

CJobRunner::~CJobRunner()
{
    {
        QMutexLocker lock(&registryMutex);
        runners.removeOne(this);
    }
    if (m_job && !CancelJob(false))
        Detach(); // putting its result in place: it completes alone
}

bool CJobRunner::StartErased(const QString& what, bool local, std::function<void(CJobContext&)> body,
                             std::function<void()> deliver, std::function<void()> discard)
{
    if (m_job)
        return false;
    auto job = std::make_shared<Work>();
    job->what = what;
    job->sourceName = m_source.connectionName();
    ++m_serial;
    // Unique in the process: a runner made at the address of one whose
    // cancelled worker still holds its connection must not take that name.
    static std::atomic<quint64> s_connections{0};
    job->connectionName = QStringLiteral("job/%1/%2").arg(quintptr(this), 0, 16).arg(++s_connections);
    job->connectOptions = m_connectOptions;
    job->sessionSetup = m_sessionSetup;
    job->body = std::move(body);
    job->deliver = std::move(deliver);
    job->discard = std::move(discard);
    job->local = local;
    if (m_log)
        job->log = m_log->weak_from_this().lock(); // none for a log not owned by shared_ptr
    job->driver = m_source.driverName();
    job->host = m_source.hostName();
    job->port = m_source.port();
    job->user = m_source.userName();
    job->password = m_source.password();
    job->database = m_source.databaseName();
    job->options = m_source.connectOptions();
    job->runner = this;
    job->serial = m_serial;
    m_job = job;
    m_what = what;

    // The thread deletes itself when done: it may outlive this runner.
    m_thread = CountedThread(what, [job] { job->Run(); });
    // The outcome is taken before the thread's own deletion comes round.
    connect(m_thread, &QThread::finished, this, [this, job] { OnWorkerEnded(job); });
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    emit Started(what);
    emit Progress(what, -1);
    m_thread->start();
    return true;
}

std::shared_ptr<CJobRunner::Work> CJobRunner::Detach()
{
    std::shared_ptr<Work> job = std::move(m_job);
    {
        QMutexLocker lock(&job->linkMutex);
        job->runner = nullptr;
    }
    disconnect(m_thread, nullptr, this, nullptr);
    m_thread = nullptr;
    m_what.clear();
    return job;
}

bool CJobRunner::CancelJob(bool report)
{
    if (!m_job || !m_job->control->Cancel())
        return false;
    const std::shared_ptr<Work> job = Detach();
    if (!job->local) {
        QThread* killer = CountedThread(QStringLiteral("KILL QUERY: ") + job->what, [job] { job->KillUntilEnded(); });
        connect(killer, &QThread::finished, killer, &QObject::deleteLater);
        killer->start();
    }
    if (m_log)
        m_log->Write(kCancelledLogLine);
    if (report) {
        emit Finished();
        emit Cancelled();
    }
    return true;
}

bool CJobRunner::Cancel()
{
    return CancelJob(true);
}

void CJobRunner::CancelAndWait()
{
    if (!m_job || CancelJob(true))
        return;
    // Complete already or putting its result in place: a moment's wait.
    m_thread->wait();
    OnWorkerEnded(m_job);
}

void CJobRunner::OnWorkerEnded(const std::shared_ptr<Work>& job)
{
    // A call queued before CancelAndWait() already took this worker's outcome.
    if (!job || job != m_job)
        return;
    m_thread->wait();
    disconnect(m_thread, nullptr, this, nullptr);
    m_thread = nullptr;
    m_job.reset();
    m_what.clear();
    if (job->cancelled && m_log)
        m_log->Write(kCancelledLogLine);
    else if (!job->failure.isEmpty() && m_log)
        m_log->Write(FailureLogLine(job->what, job->failure));
    emit Finished();
    if (job->cancelled) {
        emit Cancelled();
    } else if (!job->failure.isEmpty()) {
        emit Failed(job->failure);
    } else {
        job->deliver();
        emit Succeeded();
    }
}

QString CJobRunner::FailureLogLine(const QString& what, const QString& failure)
{
    return EscapedLine(QStringLiteral("\nОперация «%1» не выполнена: %2\n").arg(what, failure));
}

QString CJobRunner::FailureText(const QString& serverText)
{
    return QStringLiteral("Запрос к базе данных не выполнен.\n") + serverText;
}

QString CJobRunner::ConnectFailureText(const QString& serverText)
{
    return QStringLiteral("Нет соединения с сервером базы данных.\n") + serverText;
}

QString CJobRunner::ElapsedText(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

QString CJobRunner::RowsText(qint64 rows)
{
    if (rows < 0)
        return {};
    return QStringLiteral("Строк: ") + QLocale(QLocale::Russian).toString(rows);
}
