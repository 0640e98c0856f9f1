#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

class CJobRunner;
class QLabel;
class QPushButton;
class QShortcut;
class QTimer;

// The progress line of a window while its runner works: what is running,
// the time so far, the rows read so far, and "Прервать" (also Esc). The
// owning window shows a busy cursor meanwhile; the line hides when idle.
//
//     m_jobs = new CJobRunner(m_context->DBTariff(), &m_context->Log(), this);
//     auto* progress = new CJobProgress(m_jobs, this);
//     progress->DisableWhileBusy({bStart, BitBtn_GetAll});
//     layout->addWidget(progress);
class CJobProgress : public QWidget {
    Q_OBJECT
public:
    static const QString kCancelCaption; // "Прервать"

    CJobProgress(CJobRunner* runner, QWidget* owner);

    // Disabled while a job runs; each gets back the state it had before.
    void DisableWhileBusy(const QList<QWidget*>& widgets);

    QString StageText() const;
    QString ElapsedText() const;
    QString RowsText() const;
    QPushButton* CancelButton() const { return m_cancel; }

private:
    void OnStarted(const QString& what);
    void OnProgress(const QString& stage, qint64 rows);
    void OnFinished();
    void OnCancelClicked();
    void Tick();

    CJobRunner* m_runner;
    QPointer<QWidget> m_owner;
    QLabel* m_stage;
    QLabel* m_elapsed;
    QLabel* m_rows;
    QPushButton* m_cancel;
    QShortcut* m_escape;
    QTimer* m_tick;
    QElapsedTimer m_clock;
    QList<QPointer<QWidget>> m_busyWidgets;
    QList<bool> m_wasEnabled;
    QPointer<QWidget> m_focusBefore;
    bool m_ownerHadCursor = false;
    QCursor m_ownerCursor;
};
