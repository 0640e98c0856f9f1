#pragma once

#include "shell/CError.h"
#include "shell/Messages.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// Thrown inside a job that was cancelled; the runner reports it as cancelled,
// never as a failure.
class CJobCancelled : public CError {
public:
    CJobCancelled()
        : CError(Kind::Cancelled, Messages::Cancelled())
    {
    }
};

// The state a job shares with whoever may cancel it from another thread.
// Once the job has begun to commit its result (a file renamed into place)
// or has ended, cancelling no longer applies: the result stands. A step
// committed on its own (one letter handed over) is still cancellable: the
// cancel takes effect once the step is whole.
class CJobControl {
public:
    // True when the job is now cancelled (also when it already was).
    bool Cancel();
    bool IsCancelled() const;
    // False when cancelled; afterwards Cancel() has no effect.
    bool BeginCommit();
    // False when cancelled; otherwise the step runs whole, and a cancel
    // meanwhile is taken (Cancel() true) and seen once EndStep() is called.
    bool BeginStep();
    void EndStep();
    // The job has ended; returns whether it ended cancelled.
    bool End();

    // The server's thread id of the job's connection; 0 while it has none.
    // Setting it returns false when the job was cancelled before it began.
    bool SetConnectionId(quint64 id);
    quint64 ConnectionId() const;
    // The server that connection reached (one of several hosts): where a KILL goes.
    void SetServer(const QString& host, int port);
    QString ServerHost() const;
    int ServerPort() const;

private:
    enum class State { Running, Stepping, Committing, Cancelled, Ended };
    mutable QMutex m_mutex;
    State m_state = State::Running;
    quint64 m_connectionId = 0;
    QString m_serverHost;
    int m_serverPort = 0;
};

// What a job sees: its connection, a way to tell how far it is, whether it
// was cancelled, and clean-up that runs however it ends. The window's runner
// makes one on its worker thread; the batch tool makes one directly on its
// own connection and runs the same job in place.
class CJobContext {
public:
    // What is running now and the rows so far (-1: not known).
    using ProgressSink = std::function<void(const QString& stage, qint64 rows)>;

    explicit CJobContext(QSqlDatabase db, ProgressSink sink = {}, std::shared_ptr<CJobControl> control = {});
    // Runs the clean-up steps that are left, newest first.
    ~CJobContext();
    CJobContext(const CJobContext&) = delete;
    CJobContext& operator=(const CJobContext&) = delete;

    QSqlDatabase Database() const { return m_db; }

    void SetStage(const QString& stage);
    // Reports the rows read so far (at most a few times a second) and stops
    // a cancelled job here by throwing CJobCancelled: call it in read loops.
    void SetRows(qint64 rows);

    bool IsCancelled() const;
    void ThrowIfCancelled() const;

    // A step that runs when the job ends, whether it completed, failed or was
    // cancelled, while its connection is still open (e.g. removing a file
    // written beside its target). A failing step does not stop the others.
    void OnCleanup(std::function<void()> step);
    // Makes the result final (e.g. renames a file into place) unless the job
    // was cancelled, in which case it throws CJobCancelled and `commit` does
    // not run. After it a cancel no longer discards the job's result.
    void Commit(const std::function<void()>& commit);
    // Makes one step of a result final that goes out piece by piece (a
    // letter handed to another program): false, and `step` not run, when the
    // job was cancelled; otherwise `step` runs whole even if a cancel comes
    // meanwhile, and the job goes on until its next check. Steps committed
    // stand whatever comes after: they are the job's partial result.
    bool CommitStep(const std::function<void()>& step);

private:
    QSqlDatabase m_db;
    ProgressSink m_sink;
    std::shared_ptr<CJobControl> m_control;
    std::vector<std::function<void()>> m_cleanup;
    QString m_stage;
    QElapsedTimer m_lastRows;
};
