#pragma once

#include "shell/jobs/CJobContext.h"

#include <QElapsedTimer>
#include <QString>

class QTextStream;

// The batch tool's progress line: what is running, the time so far and the
// rows so far, rewritten in place on standard error. Only a terminal gets
// it; a log file or a pipe gets nothing, so scripts see the same output.
class CProgressLine {
public:
    CProgressLine(QTextStream& err, bool enabled);
    // Leaves the terminal's line empty for what follows.
    ~CProgressLine();
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // For CJobContext: the job runs in place and reports here.
    CJobContext::ProgressSink Sink();
    void Show(const QString& stage, qint64 rows);
    void Clear();

    static bool StandardErrorIsTerminal();

private:
    QTextStream& m_err;
    bool m_enabled;
    bool m_shown = false;
    qint64 m_rows = -1;
    QString m_stage;
    QElapsedTimer m_clock;
};
