#pragma once

#include "shell/jobs/CJobContext.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class CLogFile;
class QThread;

// Runs one long job at a time off the user-interface thread, so the window
// repaints and the rest of the program stays usable. Every job of a window
// keeps to this contract; the batch tool runs the same job bodies in place
// on a CJobContext of its own, where nothing cancels them.
//
// What runs where.
// - The job's body (Job: Result(CJobContext&)) runs on a worker thread. For
//   Start() it gets a connection of its own, a clone of `source` opened on
//   the worker (a connection belongs to the thread that opened it) and closed
//   and removed there when the body ends: the job's temporary tables go with
//   it, so no window ever drops them. StartLocal() opens none: work on data
//   at hand (a file written from rows already read) runs with the server away.
// - `done` (void(Result&&), or void()) and every signal run on the runner's
//   thread, the window's. The window touches its widgets only there.
// - A cancel's KILL QUERY goes from a helper thread on a connection of its
//   own with short time-outs, so a server that does not answer never blocks
//   the window.
//
// Who owns what.
// - The body owns copies of what it reads (values captured, not the window's
//   members) and whatever it makes; it never touches the window. Shared
//   things it writes to (a log, a dialer) are held by shared_ptr or outlive
//   every worker; a log owned by shared_ptr (the program's) is held by the
//   job until its worker ends.
// - The result belongs to the job until `done` takes it; it holds no query of
//   the job's connection (read the rows). The window owns the runner; the
//   runner owns nothing a worker left alone still needs: a cancelled worker
//   holds only shared state, so the window and its runner may go meanwhile.
//
// Commit and cancel.
// - A job's result becomes visible outside the job (a file under its name, a
//   letter handed over) only in CJobContext::Commit: before it, a cancel
//   discards everything (a file written beside its target is removed by the
//   job's clean-up steps); once Commit has begun, the cancel no longer
//   applies and the result is reported as usual. Files are written beside
//   their name and renamed into place there; a workbook through CWorkbookSave.
// - Cancel() makes the runner idle at once and reports the job cancelled
//   (Finished(), then Cancelled(); the log gets kCancelledLogLine); the worker
//   is left to end by itself, its result discarded. CancelAndWait(), as a
//   window closes, waits only for a job that is putting its result in place.
//
// Partial results.
// - A job whose result goes out piece by piece (the centre letters) commits
//   each piece with CJobContext::CommitStep: a piece is handed over whole or
//   not at all, and a cancel that comes meanwhile stops the job after it.
//   The pieces committed stand whatever follows: they are the job's partial
//   result. Since a cancel lets the job go at once, the job tells each piece
//   to the window itself as it commits it (a queued call guarded by a
//   QPointer to the window), and the window reports the partial result when
//   the job is cancelled or fails, also for pieces that complete after.
//
// After a job ends the runner is idle again and emits Finished(), then
// exactly one of: the job's `done` followed by Succeeded(), Failed(message),
// or Cancelled().
class CJobRunner : public QObject {
    Q_OBJECT
public:
    // The line written to the log when a job is cancelled or its window closes.
    static const QString kCancelledLogLine;

    CJobRunner(QSqlDatabase source, CLogFile* log, QObject* parent = nullptr);
    // Cancels a running job without waiting for it; nothing is reported then.
    ~CJobRunner() override;

    // Statements every new connection runs before the job (session settings),
    // on the worker thread. A failure there fails the job.
    void SetSessionSetup(std::function<void(QSqlDatabase&)> setup) { m_sessionSetup = std::move(setup); }
    // Connect options of the job's connection in place of the source's (e.g.
    // a read time-out long enough for the job's longest statement).
    void SetConnectOptions(const QString& options) { m_connectOptions = options; }

    // Starts `job` (Result(CJobContext&)) under the title `what`; `done`
    // (void(Result&&), or void() for a job without result) receives its
    // result. False, and nothing started, while another job runs.
    template <class Job, class Done> bool Start(const QString& what, Job job, Done done);

    // The same for work on data at hand (a file written from rows already
    // read): no connection is opened, so it runs while the server is away.
    // Its context's Database() is an invalid connection.
    template <class Job, class Done> bool StartLocal(const QString& what, Job job, Done done);

    bool IsBusy() const { return m_job != nullptr; }
    QString What() const { return m_what; }
    // The job's result will not arrive: Finished() and Cancelled() are
    // emitted before this returns (a step being committed completes after).
    // False when the job was already complete or is putting its result in
    // place (it is then reported as usual).
    bool Cancel();
    // Cancels before a window closes. Only a job already putting its result
    // in place (a rename) is waited for; a worker stuck on the server is not.
    void CancelAndWait();

    // Worker and KILL threads of every runner that have not ended yet,
    // including those left to end alone after a cancel.
    static int ThreadsAlive();
    // Before the program ends: cancels the job of every runner, then waits
    // up to `timeoutMs` until every worker and KILL thread has ended,
    // delivering meanwhile the queued calls a worker may wait on. Returns
    // the titles of the jobs still running then (empty: all ended). Call it
    // on the thread the runners live on.
    static QStringList EndAll(int timeoutMs);

    // The connect, read and write time-out of the connection a KILL goes on.
    static constexpr int kKillTimeoutSeconds = 5;

    // The log's entry of a failed job (its title and its failure, escaped).
    static QString FailureLogLine(const QString& what, const QString& failure);
    // The Russian text of a failed job, with the server's own text below.
    static QString FailureText(const QString& serverText);
    static QString ConnectFailureText(const QString& serverText);
    // How a progress line writes the time so far: "0:07", "12:34", "1:02:03".
    static QString ElapsedText(qint64 seconds);
    // "Строк: 12 345"; empty while the number is not known.
    static QString RowsText(qint64 rows);

signals:
    void Started(const QString& what);
    // What is running now and the rows read so far (-1: not known).
    void Progress(const QString& stage, qint64 rows);
    void Finished();
    void Succeeded();
    void Failed(const QString& message);
    void Cancelled();

private:
    struct Work;
    template <class Job, class Done> bool StartAs(const QString& what, bool local, Job job, Done done);
    bool StartErased(const QString& what, bool local, std::function<void(CJobContext&)> body,
                     std::function<void()> deliver, std::function<void()> discard);
    void OnWorkerEnded(const std::shared_ptr<Work>& job);
    // Lets the job go on alone: nothing of it reaches this runner any more.
    std::shared_ptr<Work> Detach();
    bool CancelJob(bool report);

    QSqlDatabase m_source;
    CLogFile* m_log;
    std::function<void(QSqlDatabase&)> m_sessionSetup;
    std::optional<QString> m_connectOptions;
    QThread* m_thread = nullptr;
    std::shared_ptr<Work> m_job;
    QString m_what;
    quint64 m_serial = 0;
};

template <class Job, class Done> bool CJobRunner::Start(const QString& what, Job job, Done done)
{
    return StartAs(what, false, std::move(job), std::move(done));
}

template <class Job, class Done> bool CJobRunner::StartLocal(const QString& what, Job job, Done done)
{
    return StartAs(what, true, std::move(job), std::move(done));
}

template <class Job, class Done> bool CJobRunner::StartAs(const QString& what, bool local, Job job, Done done)
{
    using Result = std::invoke_result_t<Job&, CJobContext&>;
    if constexpr (std::is_void_v<Result>) {
        return StartErased(
            what, local, [job = std::move(job)](CJobContext& context) mutable { job(context); },
            [done = std::move(done)]() mutable { done(); }, {});
    } else {
        auto slot = std::make_shared<std::optional<Result>>();
        return StartErased(
            what, local, [job = std::move(job), slot](CJobContext& context) mutable { slot->emplace(job(context)); },
            [done = std::move(done), slot]() mutable {
                auto result = std::move(**slot);
                slot->reset();
                done(std::move(result));
            },
            [slot] { slot->reset(); });
    }
}
