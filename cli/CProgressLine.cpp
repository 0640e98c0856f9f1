#include "cli/CProgressLine.h"

#include "shell/jobs/CJobRunner.h"
#include "shell/EscapedText.h"

#include <QTextStream>

#include <unistd.h>

namespace {
// Back to the start of the line, and erase what an older, longer line left.
const QString kReturn = QStringLiteral("\r");
const QString kEraseToEnd = QStringLiteral("\x1b[K");
} // namespace

CProgressLine::CProgressLine(QTextStream& err, bool enabled)
    : m_err(err)
    , m_enabled(enabled)
{
    m_clock.start();
}

CProgressLine::~CProgressLine()
{
    Clear();
}

CJobContext::ProgressSink CProgressLine::Sink()
{
    return [this](const QString& stage, qint64 rows) { Show(stage, rows); };
}

void CProgressLine::Show(const QString& stage, qint64 rows)
{
    if (!m_enabled)
        return;
    if (EscapedText(stage) != m_stage)
        m_rows = -1;
    m_stage = EscapedText(stage); // it may name a centre: nothing of it drives the terminal
    if (rows >= 0)
        m_rows = rows;
    QString line = m_stage + QStringLiteral("  ") + CJobRunner::ElapsedText(m_clock.elapsed() / 1000);
    if (m_rows >= 0)
        line += QStringLiteral("  ") + CJobRunner::RowsText(m_rows);
    m_err << kReturn << line << kEraseToEnd;
    m_err.flush();
    m_shown = true;
}

void CProgressLine::Clear()
{
    if (!m_shown)
        return;
    m_err << kReturn << kEraseToEnd;
    m_err.flush();
    m_shown = false;
}

bool CProgressLine::StandardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}
