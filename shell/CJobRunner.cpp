#include "CJobRunner.h"

#include "CDbConnections.h"
#include "CDbError.h"
#include "CLogFile.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <utility>

const QString CJobRunner::kCancelledLogLine = QStringLiteral("\nОперация прервана пользователем\n");

namespace {

// A KILL may land between two statements of a job and stop nothing; it is
// sent again this often until the job has ended.
constexpr int kKillRepeatMs = 200;
// The server's "Unknown thread id": the job's statement or connection has ended.
const QString kNoSuchThread = QStringLiteral("1094");

QString ServerText(const QSqlError& error)
{
    const QString server = error.databaseText();
    return server.isEmpty() ? error.text() : server;
}

} // namespace

// One job as both threads see it. The worker writes `failure` and `cancelled`
// before its thread ends; the runner reads them only after that.
struct CJobRunner::Work {
    QString sourceName;
    QString connectionName;
    std::optional<QString> connectOptions;
    std::function<void(QSqlDatabase&)> sessionSetup;
    std::function<void(CJobContext&)> body;
    std::function<void()> deliver;
    std::function<void()> discard;
    std::shared_ptr<CJobControl> control = std::make_shared<CJobControl>();
    bool local = false;
    QString failure;
    bool cancelled = false;

    void Run(const CJobContext::ProgressSink& sink);
};

void CJobRunner::Work::Run(const CJobContext::ProgressSink& sink)
{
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
            failure = QStringLiteral("Внутренняя ошибка программы");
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
            if (connectOptions)
                db.setConnectOptions(*connectOptions);
            // Opened as the program's own connections are: the same session SQL mode.
            QString openError;
            if (!CDbConnections::Open(db, &openError)) {
                failure = ConnectFailureText(openError);
            } else {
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
}

CJobRunner::CJobRunner(QSqlDatabase source, CLogFile* log, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_log(log)
    , m_killTimer(new QTimer(this))
{
    m_killTimer->setInterval(kKillRepeatMs);
    connect(m_killTimer, &QTimer::timeout, this, &CJobRunner::SendKill);
}

CJobRunner::~CJobRunner()
{
    if (!m_thread)
        return;
    Cancel();
    WaitForWorker();
    Reap(false);
}

bool CJobRunner::StartErased(const QString& what, std::function<void(CJobContext&)> body,
                             std::function<void()> deliver, std::function<void()> discard)
{
    if (m_thread)
        return false;
    auto job = std::make_shared<Work>();
    job->sourceName = m_source.connectionName();
    job->connectionName = QStringLiteral("job/%1/%2").arg(quintptr(this), 0, 16).arg(++m_serial);
    job->connectOptions = m_connectOptions;
    job->sessionSetup = m_sessionSetup;
    job->body = std::move(body);
    job->deliver = std::move(deliver);
    job->discard = std::move(discard);
    job->local = std::exchange(m_startLocal, false);
    m_job = job;
    m_what = what;

    // The runner outlives its worker (its destructor waits), so the worker may
    // post to it; posts still queued when it is destroyed are dropped by Qt.
    CJobRunner* self = this;
    // A job that names no stage of its own runs under its title.
    CJobContext::ProgressSink sink = [self, what](const QString& stage, qint64 rows) {
        const QString shown = stage.isEmpty() ? what : stage;
        QMetaObject::invokeMethod(
            self, [self, shown, rows] { emit self->Progress(shown, rows); }, Qt::QueuedConnection);
    };
    m_thread = QThread::create([job, sink] { job->Run(sink); });
    m_thread->setParent(this);
    connect(m_thread, &QThread::finished, this, &CJobRunner::OnThreadFinished);
    emit Started(what);
    emit Progress(what, -1);
    m_thread->start();
    return true;
}

bool CJobRunner::Cancel()
{
    if (!m_job || !m_job->control->Cancel())
        return false;
    SendKill();
    if (!m_killTimer->isActive())
        m_killTimer->start();
    return true;
}

void CJobRunner::CancelAndWait()
{
    if (!m_thread)
        return;
    Cancel();
    WaitForWorker();
    Reap(true);
}

void CJobRunner::WaitForWorker()
{
    // The timer cannot tick while this thread waits: the KILL is repeated here.
    while (!m_thread->wait(kKillRepeatMs)) {
        if (m_job->control->IsCancelled())
            SendKill();
    }
}

void CJobRunner::SendKill()
{
    if (!m_job)
        return;
    const quint64 id = m_job->control->ConnectionId();
    if (id == 0)
        return;
    // The thread id is the server's own number, not anything typed.
    const QString kill = QStringLiteral("KILL QUERY ") + QString::number(id);
    if (m_source.isOpen()) {
        QSqlQuery query(m_source);
        if (query.exec(kill) || query.lastError().nativeErrorCode() == kNoSuchThread)
            return;
    }
    // The window's connection is closed or lost: one of our own for the KILL.
    const QString name = QStringLiteral("kill/%1").arg(quintptr(this), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_source, name);
        if (db.open())
            QSqlQuery(db).exec(kill);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void CJobRunner::OnThreadFinished()
{
    // A call queued before CancelAndWait() already reaped this worker.
    if (!m_thread || m_thread->isRunning())
        return;
    Reap(true);
}

void CJobRunner::Reap(bool report)
{
    m_killTimer->stop();
    m_thread->wait();
    disconnect(m_thread, nullptr, this, nullptr);
    m_thread->deleteLater();
    m_thread = nullptr;
    const std::shared_ptr<Work> job = std::move(m_job);
    m_what.clear();
    if (job->cancelled && m_log)
        m_log->Write(kCancelledLogLine);
    if (!report)
        return;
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
