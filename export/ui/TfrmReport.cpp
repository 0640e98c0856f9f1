/*
 * A window that builds one centre's monthly letter and hands letters for one or all centres to the
 * dialer program, running both kinds of work as jobs of a CJobRunner. The click handlers read
 * their inputs on the window's thread and give each job only copies, so the job body touches no
 * widget; results come back through the runner's completion callback and its Failed and Cancelled
 * signals. A send reports running counts through queued tallies stamped with a send number, and
 * m_sendState decides whether a failure or cancel is shown as a stopped send with those counts.
 * Calls into the dialer from a job are carried to the window's thread through m_uiThread.
 */
#include "export/ui/TfrmReport.h"

#include "export/CCentreReport.h"
#include "shell/db/CDbError.h"
#include "export/CDialerHandoff.h"
#include "shell/ui/UiMessages.h"
#include "shell/ui/CJobProgress.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/CLogFile.h"
#include "shell/db/CSqlRunner.h"
#include "shell/ui/EnterPresses.h"
#include "shell/ui/CWindowContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TfrmReport* frmReport = nullptr;

namespace {

// A database error of the building, in the words the window shows.
class CReportFailure : public std::runtime_error {
public:
    // Joins the window's sentence and the server text with a newline into the exception message,
    // so one string carries both out of the job.
    CReportFailure(const QString& what, const QString& serverText)
        : std::runtime_error((what + QLatin1Char('\n') + serverText).toStdString())
    {
    }
};

// The month as "ноябрь 2026": Qt's "MMMM" gives the genitive in Russian
// ("ноября"), and the picker must not follow the system's locale anyway.
class CMonthEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    QString textFromDateTime(const QDateTime& value) const override
    {
        return CCentreReport::MonthName(value.date().month()) + QLatin1Char(' ') + QString::number(value.date().year());
    }
    // Unparseable text keeps the picker's current value instead of giving an invalid date.
    QDateTime dateTimeFromText(const QString& text) const override
    {
        const QDate parsed = Parse(text);
        return parsed.isValid() ? QDateTime(parsed, QTime()) : dateTime();
    }
    // Intermediate rather than Invalid lets an unfinished month name stay in the field while it is
    // being typed.
    QValidator::State validate(QString& text, int&) const override
    {
        return Parse(text).isValid() ? QValidator::Acceptable : QValidator::Intermediate;
    }

private:
    // Needs exactly two whitespace-separated parts, a month name matched ignoring case and then a
    // numeric year; the day of the result is 1. A reversed order or a non-numeric year yields an
    // invalid date.
    static QDate Parse(const QString& text)
    {
        const QStringList parts = text.simplified().split(QLatin1Char(' '));
        if (parts.size() != 2)
            return {};
        bool ok = false;
        const int year = parts.at(1).toInt(&ok);
        for (int m = 1; m <= 12 && ok; ++m)
            if (parts.at(0).compare(CCentreReport::MonthName(m), Qt::CaseInsensitive) == 0)
                return QDate(year, m, 1);
        return {};
    }
};

} // namespace

TfrmReport::TfrmReport(CWindowContext* context)
    : CChildForm(context, nullptr)
    , m_context(context)
{
    setObjectName(QStringLiteral("frmReport"));
    setWindowTitle(QStringLiteral("frmReport"));

    auto* method = new QGroupBox(QStringLiteral("Способ расчета"), this);
    method->setObjectName(QStringLiteral("GroupBox1"));
    dblcbCuesList = new QComboBox(method);
    dblcbCuesList->setObjectName(QStringLiteral("dblcbCuesList"));
    dblcbCuesList->setMinimumWidth(220);
    auto* cuesLabel = new QLabel(QStringLiteral("ЦУЭС"), method);
    cuesLabel->setBuddy(dblcbCuesList);
    cbAllCues = new QCheckBox(QStringLiteral("По всем ЦУЭС"), method);
    cbAllCues->setObjectName(QStringLiteral("cbAllCues"));
    dtp = new CMonthEdit(method);
    dtp->setObjectName(QStringLiteral("dtp"));
    dtp->setCalendarPopup(true);
    dtp->setDisplayFormat(QStringLiteral("MMMM yyyy"));
    // Accessible names give screen readers a label for the month picker and both text panes, none
    // of which has a buddy label.
    dtp->setAccessibleName(QStringLiteral("Месяц отчета"));
    bExec = new QPushButton(QStringLiteral("Показать отчет по ЦУЭС"), method);
    bExec->setObjectName(QStringLiteral("bExec"));
    auto* methodLayout = new QGridLayout(method);
    methodLayout->addWidget(cuesLabel, 0, 0);
    methodLayout->addWidget(dblcbCuesList, 0, 1);
    methodLayout->addWidget(cbAllCues, 1, 1);
    methodLayout->addWidget(dtp, 2, 1);
    methodLayout->addWidget(bExec, 3, 1);

    auto* textBox = new QGroupBox(QStringLiteral("Текст"), this);
    textBox->setObjectName(QStringLiteral("GroupBox2"));
    Memo1 = new QPlainTextEdit(textBox);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab leaves the letter instead of typing into what is sent.
    Memo1->setTabChangesFocus(true);
    // Ctrl+Tab types one if ever wanted: a shortcut of the letter alone, so
    // it comes before the window area's Ctrl+Tab that switches windows.
    auto* typeTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), Memo1);
    typeTab->setContext(Qt::WidgetShortcut);
    connect(typeTab, &QShortcut::activated, Memo1, [this] {
        if (!Memo1->isReadOnly())
            Memo1->insertPlainText(QStringLiteral("\t"));
    });
    Memo1->setAccessibleName(QStringLiteral("Текст"));
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(CCentreReport::ForEditor(CCentreReport::DefaultTemplate()));
    auto* textLayout = new QVBoxLayout(textBox);
    textLayout->addWidget(Memo1);

    Memo_Result = new QPlainTextEdit(this);
    Memo_Result->setObjectName(QStringLiteral("Memo_Result"));
    Memo_Result->setReadOnly(true);
    Memo_Result->setAccessibleName(QStringLiteral("Отчет"));
    // Tab moves focus out of the read-only result pane, as it does for the letter editor.
    Memo_Result->setTabChangesFocus(true);
    Memo_Result->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Result->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    Memo_Result->setFont(fixed);
    QPalette tip = Memo_Result->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
    Memo_Result->setPalette(tip);

    bSend = new QPushButton(QStringLiteral("Сформировать и отправить отчет через программу Абонент ТИВАР"), this);
    bSend->setObjectName(QStringLiteral("bSend"));

    // Building and sending run as jobs on a connection of their own; the
    // inputs they read and the buttons that start more work wait meanwhile.
    m_jobs = new CJobRunner(m_context->DBCountry(), &m_context->Log(), this);
    m_progress = new CJobProgress(m_jobs, this);
    m_progress->setObjectName(QStringLiteral("JobProgress"));
    m_progress->DisableWhileBusy({dblcbCuesList, cbAllCues, dtp, bExec, Memo1, bSend});
    // During a send, a failure first fixes the status line with the counts tallied so far and then
    // shows the message; for a preview build only the message appears, because BuildReport sets
    // m_sendState to None.
    connect(m_jobs, &CJobRunner::Failed, this, [this](const QString& message) {
        if (m_sendState == SendState::Running)
            ShowStoppedSend(QStringLiteral("Отправка остановлена ошибкой"));
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), message, CUserDialogs::Icon::Error);
    });
    // A cancel shows no dialog; only a running send leaves a status line about it.
    connect(m_jobs, &CJobRunner::Cancelled, this, [this] {
        if (m_sendState == SendState::Running)
            ShowStoppedSend(QStringLiteral("Отправка прервана"));
    });

    auto* top = new QHBoxLayout;
    top->addWidget(method);
    top->addWidget(textBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Memo_Result, 1);
    layout->addWidget(bSend);
    layout->addWidget(m_progress);

    connect(cbAllCues, &QCheckBox::toggled, this, &TfrmReport::cbAllCuesClick);
    connect(bExec, &QPushButton::clicked, this, Action(UiMessages::ReportFailed(), [this] { bExecClick(); }));
    PressOnEnter(this, bExec);
    connect(bSend, &QPushButton::clicked, this, Action(UiMessages::SendReportFailed(), [this] { bSendClick(); }));

    // Shared so that a running send job, which holds its own copy, keeps the dialer alive even if
    // the window goes first.
    m_dialer = std::make_shared<CDialerHandoff>(m_context->Settings().dialerini, &m_context->Log());
    // Let go from whichever thread holds it last; deleted on this one.
    m_uiThread = std::shared_ptr<QObject>(new QObject, [](QObject* o) { o->deleteLater(); });
    LoadCentres();
    FormCreate();
}

TfrmReport::~TfrmReport()
{
    if (frmReport == this)
        frmReport = nullptr;
}

void TfrmReport::LoadCentres()
{
    const QList<CCentreReport::Centre> centres = CCentreReport::Centres(m_context->DBCountry());
    dblcbCuesList->clear();
    for (const CCentreReport::Centre& c : centres)
        dblcbCuesList->addItem(c.description, QVariantList{c.id, c.description, c.destindex});
    // -1 for an empty list makes both handlers show the "no centre" error.
    dblcbCuesList->setCurrentIndex(centres.isEmpty() ? -1 : 0);
}

void TfrmReport::FormCreate()
{
    // Thirty days back: from 10 January 2027 this gives 11 December 2026, the previous month.
    dtp->setDate(QDateTime::currentDateTime().addDays(-30).date());
    m_context->ApplyFontSize(this);
}

void TfrmReport::cbAllCuesClick()
{
    const bool all = cbAllCues->isChecked();
    dblcbCuesList->setEnabled(!all);
    bExec->setEnabled(!all);
}

void TfrmReport::FormClose()
{
    // A running build or send is cancelled; a letter being written is finished
    // in the background, the rest are not started.
    m_jobs->CancelAndWait();
}

// m_reportText keeps the text as the job returned it; only the pane gets the ForEditor form.
void TfrmReport::ShowReport(const QString& text)
{
    m_reportText = text;
    Memo_Result->setPlainText(CCentreReport::ForEditor(m_reportText));
}

namespace {

CCentreReport::Centre CentreOf(const QVariant& data)
{
    const QVariantList v = data.toList();
    return v.size() == 3 ? CCentreReport::Centre{v.at(0).toLongLong(), v.at(1).toString(), v.at(2).toString()}
                         : CCentreReport::Centre{};
}

} // namespace

// Returns false without a message while a job runs, false after the empty-list error, and
// otherwise whatever Start returns.
bool TfrmReport::BuildReport()
{
    if (m_jobs->IsBusy())
        return false;
    if (dblcbCuesList->currentIndex() < 0) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Не выбран ЦУЭС: список ЦУЭСов пуст."), CUserDialogs::Icon::Error);
        return false;
    }
    const CCentreReport::Centre centre = CentreOf(dblcbCuesList->currentData());
    const QDate month = dtp->date();
    const QString templateText = CCentreReport::TemplateFromEditor(Memo1->toPlainText());
    // A build is not a send, so its failure or cancel must not rewrite the status line as a
    // stopped send.
    m_sendState = SendState::None;
    // The job captures centre, month and template by value; the widgets were read above, on the
    // window's thread.
    return m_jobs->Start(
        CCentreReport::StageText(centre, 0, 1),
        [centre, month, templateText](CJobContext& job) {
            try {
                return CCentreReport::Build(job, centre, month.year(), month.month(), templateText);
            } catch (const CDbError& e) {
                // Only a database error becomes a CReportFailure naming the centre; other
                // exceptions pass through unchanged.
                throw CReportFailure(QStringLiteral("Не удалось построить отчет по ЦУЭС ") + centre.description +
                                         QLatin1Char('.'),
                                     e.Text());
            }
        },
        [this](QString&& text) { ShowReport(text); });
}

void TfrmReport::bExecClick()
{
    BuildReport();
}

void TfrmReport::bSendClick()
{
    // Ignored while a build or send is still running.
    if (m_jobs->IsBusy())
        return;
    QList<CCentreReport::Centre> centres;
    const bool all = cbAllCues->isChecked();
    if (all) {
        for (int i = 0; i < dblcbCuesList->count(); ++i)
            centres.append(CentreOf(dblcbCuesList->itemData(i)));
    } else if (dblcbCuesList->currentIndex() >= 0) {
        centres.append(CentreOf(dblcbCuesList->currentData()));
    }
    if (centres.isEmpty()) {
        m_context->Dialogs().Message(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Не выбран ЦУЭС: список ЦУЭСов пуст."), CUserDialogs::Icon::Error);
        return;
    }
    const QDate month = dtp->date();
    const QString templateText = CCentreReport::TemplateFromEditor(Memo1->toPlainText());
    // The [=] job lambda copies these: the shared pointers keep the dialer and the thread anchor
    // alive for as long as the job holds them.
    std::shared_ptr<CDialerHandoff> dialer = m_dialer;
    std::shared_ptr<QObject> uiThread = m_uiThread;
    CLogFile* log = &m_context->Log();
    // Each letter's hand-over is a commit step of the job, told to the window
    // with the counts so far as it goes: the partial result that a cancel
    // or a failure reports (the runner has let go of the job by then).
    const quint64 send = ++m_send;
    m_tally = {};
    // A QPointer, so a tally that arrives after the window is deleted does nothing.
    const QPointer<TfrmReport> window(this);
    // Called on the job's thread; it posts a copy of the counts to the window's thread without
    // waiting.
    const CCentreReport::Tally tally = [window, uiThread, send](const CCentreReport::SendResult& soFar) {
        QMetaObject::invokeMethod(
            uiThread.get(),
            [window, send, soFar] {
                if (window)
                    window->LetterTallied(send, soFar);
            },
            Qt::QueuedConnection);
    };
    const bool started = m_jobs->Start(
        all ? QStringLiteral("Отчеты по всем ЦУЭС") : CCentreReport::StageText(centres.first(), 0, 1),
        [=](CJobContext& job) {
            // Xlib is not set up for threads: the dialer is told from the
            // window's thread, in turn with the letters, as before.
            const auto notify = [dialer, uiThread] {
                bool told = true; // a program going down tells no one
                // The blocking queued call holds the job thread until NotifyDialer has run on the
                // window's thread, which only works because the job runs on a different thread.
                QMetaObject::invokeMethod(
                    uiThread.get(), [dialer, &told] { told = dialer->NotifyDialer(); }, Qt::BlockingQueuedConnection);
                return told;
            };
            // current holds the index of the centre being worked on, so a database error names it;
            // the progress callback returns true for each centre.
            int current = 0;
            try {
                return CCentreReport::Send(
                    job, *dialer, centres, month.year(), month.month(), templateText, log,
                    [&current](int i, int) {
                        current = i;
                        return true;
                    },
                    notify, tally);
            } catch (const CDbError& e) {
                throw CReportFailure(QStringLiteral("Не удалось построить отчет по ЦУЭС ") +
                                         centres.at(current).description + QStringLiteral(": отправка остановлена."),
                                     e.Text());
            }
        },
        [this, all](CCentreReport::SendResult&& result) {
            // The final result becomes the tally; a queued tally with a smaller total that arrives
            // later is ignored by LetterTallied.
            m_sendState = SendState::None;
            m_tally = result;
            // After a send to all centres, the list selects its last item.
            if (all && dblcbCuesList->count() > 0)
                dblcbCuesList->setCurrentIndex(dblcbCuesList->count() - 1);
            ShowReport(result.lastText);
            // Success and failure go to the log; the status line sums them up.
            // The letters by their file names, so they can be found in the dialer's folder.
            QString status = QStringLiteral("Отчет: ") + SendSummary(result);
            if (!result.handed.isEmpty()) {
                // At most five file names are listed: with seven handed letters, the first five
                // are shown followed by "и еще 2".
                const int shown = std::min<int>(int(result.handed.size()), 5);
                status += (result.handed.size() == 1 ? QStringLiteral("; файл письма: ")
                                                     : QStringLiteral("; файлы писем: ")) +
                          result.handed.mid(0, shown).join(QStringLiteral(", "));
                if (result.handed.size() > shown)
                    status += QStringLiteral(" и еще %1").arg(result.handed.size() - shown);
            }
            m_context->SetStatusText(status);
            // Taken after the status line is written; an empty text means there is no number error
            // to show.
            if (const QString numberError = m_dialer->TakeNumberError(); !numberError.isEmpty())
                m_context->Dialogs().Message(this, QStringLiteral("Ошибка"), numberError, CUserDialogs::Icon::Error);
        });
    if (started)
        m_sendState = SendState::Running;
}

// The placeholders are filled in order: written, failed, then the not-found note and the busy
// note, each empty when its flag is off.
QString TfrmReport::SendSummary(const CCentreReport::SendResult& result)
{
    return QStringLiteral("писем записано %1, не записано %2%3%4")
        .arg(result.written)
        .arg(result.failed)
        .arg(result.notNotified ? QStringLiteral(", программа Абонент ТИВАР не найдена") : QString())
        .arg(result.busy ? QStringLiteral(", отправка остановлена: файлы программы Абонент ТИВАР заняты "
                                          "другой программой")
                         : QString());
}

void TfrmReport::LetterTallied(quint64 send, const CCentreReport::SendResult& soFar)
{
    // A send number other than the latest means the tally belongs to an earlier send.
    if (send != m_send)
        return; // a send before the last one
    // Counts only grow: a tally queued before the result came is older.
    if (soFar.written + soFar.failed < m_tally.written + m_tally.failed)
        return;
    // An equal total passes and replaces the tally: 3 written and 1 failed after 2 and 1 is kept,
    // while the reverse order drops the older one.
    m_tally = soFar;
    // After a cancel or failure, the status line is redrawn with the newer counts in the wording
    // stored by ShowStoppedSend.
    if (m_sendState == SendState::Stopped)
        ShowStoppedSend(m_stopped); // it completed after the cancel
}

void TfrmReport::ShowStoppedSend(const QString& how)
{
    // The state and wording are kept so that a tally arriving later can redraw this line.
    m_sendState = SendState::Stopped;
    m_stopped = how;
    // With no letter counted yet, the line is a short note without the summary.
    if (m_tally.written + m_tally.failed == 0) {
        m_context->SetStatusText(how + QStringLiteral(": ни одно письмо не передано"));
        return;
    }
    QString text = how + QStringLiteral(": ") + SendSummary(m_tally);
    // Unlike the completion line, this lists every handed file name, with no limit of five.
    if (!m_tally.handed.isEmpty())
        text += QStringLiteral("; переданы программе Абонент ТИВАР и остаются у нее: ") +
                m_tally.handed.join(QStringLiteral(", "));
    m_context->SetStatusText(text);
}
