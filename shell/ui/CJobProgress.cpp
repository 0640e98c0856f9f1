#include "shell/ui/CJobProgress.h"

#include "shell/jobs/CJobRunner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

const QString CJobProgress::kCancelCaption = QStringLiteral("Прервать");

namespace {
const QString kCancelling = QStringLiteral("Прерывание...");
} // namespace

CJobProgress::CJobProgress(CJobRunner* runner, QWidget* owner)
    : QWidget(owner)
    , m_runner(runner)
    , m_owner(owner)
    , m_stage(new QLabel(this))
    , m_elapsed(new QLabel(this))
    , m_rows(new QLabel(this))
    , m_cancel(new QPushButton(kCancelCaption, this))
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), owner))
    , m_tick(new QTimer(this))
{
    setObjectName(QStringLiteral("JobProgress"));
    m_cancel->setObjectName(QStringLiteral("bCancelJob"));
    // The button is the one thing worth pressing meanwhile: no busy cursor on it.
    m_cancel->setCursor(Qt::ArrowCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_stage, 1);
    row->addWidget(m_elapsed);
    row->addWidget(m_rows);
    row->addWidget(m_cancel);

    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    m_escape->setEnabled(false);
    m_tick->setInterval(1000);

    connect(m_runner, &CJobRunner::Started, this, &CJobProgress::OnStarted);
    connect(m_runner, &CJobRunner::Progress, this, &CJobProgress::OnProgress);
    connect(m_runner, &CJobRunner::Finished, this, &CJobProgress::OnFinished);
    connect(m_cancel, &QPushButton::clicked, this, &CJobProgress::OnCancelClicked);
    connect(m_escape, &QShortcut::activated, this, &CJobProgress::OnCancelClicked);
    connect(m_tick, &QTimer::timeout, this, &CJobProgress::Tick);
    hide();
}

void CJobProgress::DisableWhileBusy(const QList<QWidget*>& widgets)
{
    for (QWidget* w : widgets)
        m_busyWidgets.append(w);
}

QString CJobProgress::StageText() const
{
    return m_stage->text();
}

QString CJobProgress::ElapsedText() const
{
    return m_elapsed->text();
}

QString CJobProgress::RowsText() const
{
    return m_rows->text();
}

void CJobProgress::OnStarted(const QString& what)
{
    show();
    // Where the operator was: disabling the run button would otherwise pass
    // the focus on to whatever follows it ("Г/Б", a page tab) for good.
    // The window's own focus child counts too: just after a save dialog the
    // window manager may not have given the window back its activation, and
    // then no widget has the application's focus.
    QWidget* focus = QApplication::focusWidget();
    if (m_owner && !m_owner->isAncestorOf(focus))
        focus = m_owner->focusWidget();
    m_focusBefore = m_owner && m_owner->isAncestorOf(focus) ? focus : nullptr;
    if (m_focusBefore)
        m_cancel->setFocus(Qt::OtherFocusReason);
    m_wasEnabled.clear();
    for (const QPointer<QWidget>& w : m_busyWidgets) {
        m_wasEnabled.append(w && w->isEnabled());
        if (w)
            w->setEnabled(false);
    }
    if (m_owner) {
        m_ownerHadCursor = m_owner->testAttribute(Qt::WA_SetCursor);
        m_ownerCursor = m_owner->cursor();
        m_owner->setCursor(Qt::BusyCursor);
    }
    m_stage->setText(what);
    m_rows->clear();
    m_clock.start();
    m_elapsed->setText(CJobRunner::ElapsedText(0));
    m_cancel->setEnabled(true);
    m_escape->setEnabled(true);
    m_tick->start();
    // The run button that had the focus is disabled now; without a focus in
    // the window Esc would not reach it.
    if (m_owner && m_owner->isVisible() && !m_owner->isAncestorOf(QApplication::focusWidget()))
        m_cancel->setFocus();
}

void CJobProgress::OnProgress(const QString& stage, qint64 rows)
{
    if (!m_runner->IsBusy() || !m_cancel->isEnabled())
        return; // cancelling: the line keeps saying so
    m_stage->setText(stage);
    if (rows >= 0)
        m_rows->setText(CJobRunner::RowsText(rows));
}

void CJobProgress::OnCancelClicked()
{
    if (!m_runner->IsBusy())
        return;
    // A cancelled job is over at once; one putting its result in place goes on.
    if (m_runner->Cancel() || !m_runner->IsBusy())
        return;
    m_cancel->setEnabled(false);
    m_stage->setText(kCancelling);
}

void CJobProgress::Tick()
{
    m_elapsed->setText(CJobRunner::ElapsedText(m_clock.elapsed() / 1000));
}

void CJobProgress::OnFinished()
{
    m_tick->stop();
    m_escape->setEnabled(false);
    // Focus on "Прервать" (or lost) goes back to where the run started; one
    // the operator moved meanwhile stays where it was put.
    const QWidget* focus = QApplication::focusWidget();
    const bool giveBack = m_focusBefore && (!focus || focus == m_cancel);
    hide();
    for (int i = 0; i < m_busyWidgets.size() && i < m_wasEnabled.size(); ++i) {
        if (m_busyWidgets.at(i))
            m_busyWidgets.at(i)->setEnabled(m_wasEnabled.at(i));
    }
    if (giveBack && m_focusBefore && m_focusBefore->isEnabled() && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
    if (m_owner) {
        if (m_ownerHadCursor)
            m_owner->setCursor(m_ownerCursor);
        else
            m_owner->unsetCursor();
    }
}
