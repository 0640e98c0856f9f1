/*
 * CJobControl holds, under one mutex, a job's state, its connection id and its server. The state
 * goes from Running to Stepping, Committing or Cancelled, and End sets Ended. CJobContext reads
 * that state to stop a cancelled job, reports progress to its sink at a limited rate, and runs its
 * clean-up steps newest first when destroyed.
 */
#include "shell/jobs/CJobContext.h"

#include <QMutexLocker>

namespace {
// Often enough for a progress line, rarely enough not to flood the window.
constexpr qint64 kRowsIntervalMs = 100;
} // namespace

bool CJobControl::Cancel()
{
    QMutexLocker lock(&m_mutex);
    // Only Running or Stepping can become Cancelled; Committing and Ended stay, and false is
    // returned.
    if (m_state == State::Running || m_state == State::Stepping)
        m_state = State::Cancelled;
    return m_state == State::Cancelled;
}

bool CJobControl::IsCancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_state == State::Cancelled;
}

bool CJobControl::BeginCommit()
{
    QMutexLocker lock(&m_mutex);
    if (m_state == State::Running)
        m_state = State::Committing;
    // True also when the state stays Stepping, Committing or Ended; only Cancelled refuses.
    return m_state != State::Cancelled;
}

bool CJobControl::BeginStep()
{
    QMutexLocker lock(&m_mutex);
    if (m_state == State::Running)
        m_state = State::Stepping;
    return m_state != State::Cancelled;
}

void CJobControl::EndStep()
{
    QMutexLocker lock(&m_mutex);
    // A cancel taken during the step left Cancelled, which stays.
    if (m_state == State::Stepping)
        m_state = State::Running;
}

bool CJobControl::End()
{
    QMutexLocker lock(&m_mutex);
    const bool cancelled = m_state == State::Cancelled;
    m_state = State::Ended;
    // Cleared so no KILL can reach a thread id the job no longer owns.
    m_connectionId = 0;
    return cancelled;
}

bool CJobControl::SetConnectionId(quint64 id)
{
    QMutexLocker lock(&m_mutex);
    m_connectionId = id;
    return m_state != State::Cancelled;
}

quint64 CJobControl::ConnectionId() const
{
    QMutexLocker lock(&m_mutex);
    return m_connectionId;
}

void CJobControl::SetServer(const QString& host, int port)
{
    QMutexLocker lock(&m_mutex);
    m_serverHost = host;
    m_serverPort = port;
}

QString CJobControl::ServerHost() const
{
    QMutexLocker lock(&m_mutex);
    return m_serverHost;
}

int CJobControl::ServerPort() const
{
    QMutexLocker lock(&m_mutex);
    return m_serverPort;
}

CJobContext::CJobContext(QSqlDatabase db, ProgressSink sink, std::shared_ptr<CJobControl> control)
    : m_db(std::move(db))
    , m_sink(std::move(sink))
    , m_control(std::move(control))
{
}

CJobContext::~CJobContext()
{
    while (!m_cleanup.empty()) {
        // Moved out before pop_back so the step outlives its slot while it runs.
        const auto step = std::move(m_cleanup.back());
        m_cleanup.pop_back();
        try {
            step();
        } catch (...) {
            // The other steps still run; the job's own outcome stands.
        }
    }
}

void CJobContext::SetStage(const QString& stage)
{
    m_stage = stage;
    // Invalidated so the first SetRows of a new stage reports at once.
    m_lastRows.invalidate();
    if (m_sink)
        m_sink(m_stage, -1);
}

void CJobContext::SetRows(qint64 rows)
{
    // The cancel check comes before the sink check, so a job without a sink still stops.
    ThrowIfCancelled();
    if (!m_sink)
        return;
    // For example, after a report at 0 ms, one at 40 ms is skipped and one at 120 ms is sent.
    if (m_lastRows.isValid() && m_lastRows.elapsed() < kRowsIntervalMs)
        return;
    m_lastRows.start();
    m_sink(m_stage, rows);
}

bool CJobContext::IsCancelled() const
{
    return m_control && m_control->IsCancelled();
}

void CJobContext::ThrowIfCancelled() const
{
    if (IsCancelled())
        throw CJobCancelled();
}

void CJobContext::OnCleanup(std::function<void()> step)
{
    m_cleanup.push_back(std::move(step));
}

void CJobContext::Commit(const std::function<void()>& commit)
{
    if (m_control && !m_control->BeginCommit())
        throw CJobCancelled();
    commit();
}

bool CJobContext::CommitStep(const std::function<void()>& step)
{
    // Without a control nothing can cancel, so the step always runs.
    if (!m_control) {
        step();
        return true;
    }
    if (!m_control->BeginStep())
        return false;
    // Ended also when the step throws: a failed step leaves the job cancellable.
    const std::unique_ptr<CJobControl, void (*)(CJobControl*)> stepping(m_control.get(),
                                                                        [](CJobControl* c) { c->EndStep(); });
    step();
    return true;
}
