#pragma once

#include "export/CCentreReport.h"
#include "shell/ui/CChildForm.h"

#include <QStringList>

#include <memory>

class CDialerHandoff;
class CJobProgress;
class CJobRunner;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class CWindowContext;

// "Отчет": the monthly letter of an exchange centre, shown and handed to the
// dialer program "Абонент ТИВАР".
class TfrmReport : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmReport(CWindowContext* context);
    ~TfrmReport() override;

    void FormCreate();
    void cbAllCuesClick();
    void bExecClick();
    void bSendClick();
    // Builds the current centre's report as a job; Memo_Result gets it when
    // the job completes, a database error is shown then. False when nothing
    // was started (no centre, or a job already runs).
    bool BuildReport();

    CDialerHandoff& Dialer() { return *m_dialer; }
    CJobRunner* Jobs() const { return m_jobs; }
    CJobProgress* Progress() const { return m_progress; }
    // The letter text as the files get it (CR LF line ends).
    const QString& ReportText() const { return m_reportText; }
    // The file names of the letters the last send handed over, also those
    // that completed after it was cancelled.
    const QStringList& HandedOver() const { return m_tally.handed; }
    // What the last send has done so far: its result when it completed, the
    // letters handed over or failed before it was cancelled or stopped.
    const CCentreReport::SendResult& SendTally() const { return m_tally; }
    // "писем записано 2, не записано 0" and what else the send met.
    static QString SendSummary(const CCentreReport::SendResult& result);

protected:
    void FormClose() override;

private:
    void LoadCentres();
    void ShowReport(const QString& text);
    void LetterTallied(quint64 send, const CCentreReport::SendResult& soFar);
    // The status line of a send that was cancelled or failed: how it ended
    // and the letters handed over (or failed) before.
    void ShowStoppedSend(const QString& how);

    CWindowContext* m_context;
    // Shared with a send that may still finish its letter after a cancel.
    std::shared_ptr<CDialerHandoff> m_dialer;
    // Where the dialer is told (X11 stays on this thread); lives as long as
    // a send that may still ask for it.
    std::shared_ptr<QObject> m_uiThread;
    CJobRunner* m_jobs;
    CJobProgress* m_progress;
    QString m_reportText;
    // The send now running or last run, and whether it stopped short: a
    // cancelled send's status line follows letters that complete later.
    quint64 m_send = 0;
    enum class SendState { None, Running, Stopped } m_sendState = SendState::None;
    QString m_stopped;
    CCentreReport::SendResult m_tally;
    // Parts of the window; tests find them by object name.
    QComboBox* dblcbCuesList;
    QCheckBox* cbAllCues;
    QDateEdit* dtp;
    QPushButton* bExec;
    QPlainTextEdit* Memo1;
    QPlainTextEdit* Memo_Result;
    QPushButton* bSend;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmReport* frmReport;
