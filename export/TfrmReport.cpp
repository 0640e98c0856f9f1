/*
 * A window that builds one centre's monthly letter from an editable template and hands letters for
 * one or all centres to the dialer program, doing both on the window's thread under an hourglass
 * cursor. The constructor lays out the widgets, fills the centre list from the country database,
 * sets the month and creates the dialer hand-over object from the settings. Each list item carries
 * its centre as a three-value list that CentreOf unpacks again for building and sending.
 * m_reportText keeps the latest letter in the form the files get, while Memo_Result shows its
 * editor form.
 */
#include "TfrmReport.h"

#include "CCentreReport.h"
#include "CDbError.h"
#include "CDialerHandoff.h"
#include "CSqlRunner.h"
#include "TfrmMain.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The hourglass for the length of a step, back to normal also after a failure.
class BusyCursor {
public:
    // Qt override cursors stack, so each object pushes one cursor and pops exactly its own;
    // copying is deleted so that no second pop can happen.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// The month as "ноябрь 2026": Qt's "MMMM" gives the genitive in Russian
// ("ноября"), and the picker must not follow the system's locale anyway.
class CMonthEdit : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    // The text is the month name from CCentreReport followed by the year as a plain number,
    // instead of what the display format's month section would give.
    QString textFromDateTime(const QDateTime& value) const override
    {
        return CCentreReport::MonthName(value.date().month()) + QLatin1Char(' ') + QString::number(value.date().year());
    }
    // Text that does not parse keeps the editor's current value rather than producing an invalid
    // date.
    QDateTime dateTimeFromText(const QString& text) const override
    {
        const QDate parsed = Parse(text);
        return parsed.isValid() ? QDateTime(parsed, QTime()) : dateTime();
    }
    // Unparsed text counts as Intermediate, not Invalid, so a half-typed month name is kept while
    // the user goes on typing instead of having keystrokes refused.
    QValidator::State validate(QString& text, int&) const override
    {
        return Parse(text).isValid() ? QValidator::Acceptable : QValidator::Intermediate;
    }

private:
    // Expects exactly a month name and a year: simplified() folds runs of spaces, so "  <month>
    // 2026 " gives two parts. A year that is not a number leaves ok false and skips the loop, so
    // "2026 <month>" fails as well. The name matches ignoring case, and the date returned is the
    // first day of that month.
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

TfrmReport::TfrmReport(TfrmMain* main)
    : m_main(main)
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
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The editor starts with the default template in its ForEditor form; TemplateFromEditor turns
    // the edited text back when a letter is built or sent.
    Memo1->setPlainText(CCentreReport::ForEditor(CCentreReport::DefaultTemplate()));
    auto* textLayout = new QVBoxLayout(textBox);
    textLayout->addWidget(Memo1);

    Memo_Result = new QPlainTextEdit(this);
    Memo_Result->setObjectName(QStringLiteral("Memo_Result"));
    Memo_Result->setReadOnly(true);
    Memo_Result->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_Result->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A fixed-pitch font with a typewriter style hint, so any fallback font chosen in its place is
    // still monospaced.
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

    auto* top = new QHBoxLayout;
    top->addWidget(method);
    top->addWidget(textBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Memo_Result, 1);
    layout->addWidget(bSend);

    // Every toggle, on or off, goes through cbAllCuesClick, so the enabled state follows each
    // change of the check box.
    connect(cbAllCues, &QCheckBox::toggled, this, &TfrmReport::cbAllCuesClick);
    connect(bExec, &QPushButton::clicked, this, &TfrmReport::bExecClick);
    connect(bSend, &QPushButton::clicked, this, &TfrmReport::bSendClick);

    // The hand-over object takes its settings file path from the main window's settings and writes
    // to the main log; it must exist before the first send.
    m_dialer = std::make_unique<CDialerHandoff>(m_main->Settings().dialerini, &m_main->Log());
    LoadCentres();
    FormCreate();
}

TfrmReport::~TfrmReport()
{
    // The global pointer is cleared only while it still names this window, so a different window
    // stored there is left alone.
    if (frmReport == this)
        frmReport = nullptr;
}

void TfrmReport::LoadCentres()
{
    // Each item stores id, description and destindex as a QVariantList, the form CentreOf expects.
    const QList<CCentreReport::Centre> centres = CCentreReport::Centres(m_main->DBCountry());
    dblcbCuesList->clear();
    for (const CCentreReport::Centre& c : centres)
        dblcbCuesList->addItem(c.description, QVariantList {c.id, c.description, c.destindex});
    // An empty list leaves no selection (-1), which BuildReport and bSendClick turn into an error
    // message instead of working on an empty centre.
    dblcbCuesList->setCurrentIndex(centres.isEmpty() ? -1 : 0);
}

void TfrmReport::FormCreate()
{
    // Thirty days back usually lands in the previous month: 15 March 2026 gives 13 February. From
    // 31 March it gives 1 March, so the current month is shown then.
    dtp->setDate(QDateTime::currentDateTime().addDays(-30).date());
    m_main->ApplyFontSize(this);
}

// With all centres chosen, the single-centre list and the preview button are disabled, because a
// send then goes through every list item.
void TfrmReport::cbAllCuesClick()
{
    const bool all = cbAllCues->isChecked();
    dblcbCuesList->setEnabled(!all);
    bExec->setEnabled(!all);
}

void TfrmReport::ShowDbError(const QString& what, const QString& text)
{
    m_main->Dialogs().Message(
        this, QStringLiteral("Ошибка"), what + QLatin1Char('\n') + text, CUserDialogs::Icon::Error);
}

namespace {

// Anything other than a three-element list gives a default-constructed Centre.
CCentreReport::Centre CentreOf(const QVariant& data)
{
    const QVariantList v = data.toList();
    return v.size() == 3 ? CCentreReport::Centre {v.at(0).toLongLong(), v.at(1).toString(), v.at(2).toString()}
                         : CCentreReport::Centre {};
}

} // namespace

bool TfrmReport::BuildReport()
{
    if (dblcbCuesList->currentIndex() < 0) {
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Не выбран ЦУЭС: список ЦУЭСов пуст."),
            CUserDialogs::Icon::Error);
        return false;
    }
    // Only the year and month of the picker's date reach the build; the day is ignored.
    const CCentreReport::Centre centre = CentreOf(dblcbCuesList->currentData());
    const QDate month = dtp->date();
    // The hourglass stays until the function returns, including while an error message is shown.
    BusyCursor busy;
    try {
        m_reportText = CCentreReport::Build(m_main->DBCountry(), centre, month.year(), month.month(),
            CCentreReport::TemplateFromEditor(Memo1->toPlainText()));
    } catch (const CDbError& e) {
        ShowDbError(
            QStringLiteral("Не удалось построить отчет по ЦУЭС ") + centre.description + QLatin1Char('.'), e.Text());
        return false;
    }
    // Only a successful build replaces the preview; after an error the previous text stays in
    // Memo_Result and m_reportText.
    Memo_Result->setPlainText(CCentreReport::ForEditor(m_reportText));
    return true;
}

void TfrmReport::bExecClick()
{
    BuildReport();
}

void TfrmReport::bSendClick()
{
    QApplication::processEvents(); // repaint before the work starts
    QList<CCentreReport::Centre> centres;
    // With all centres checked, each list item is sent in list order; otherwise only the selected
    // centre is.
    if (cbAllCues->isChecked()) {
        for (int i = 0; i < dblcbCuesList->count(); ++i)
            centres.append(CentreOf(dblcbCuesList->itemData(i)));
    } else if (dblcbCuesList->currentIndex() >= 0) {
        centres.append(CentreOf(dblcbCuesList->currentData()));
    }
    if (centres.isEmpty()) {
        m_main->Dialogs().Message(this, QStringLiteral("Ошибка"), QStringLiteral("Не выбран ЦУЭС: список ЦУЭСов пуст."),
            CUserDialogs::Icon::Error);
        return;
    }
    const QDate month = dtp->date();
    // The template is converted once before the send, so every centre's letter uses the same text.
    const QString templateText = CCentreReport::TemplateFromEditor(Memo1->toPlainText());
    CCentreReport::SendResult result;
    {
        // Runs here until the job runner takes the building and sending over.
        BusyCursor busy;
        int done = 0;
        try {
            result = CCentreReport::Send(m_main->DBCountry(), *m_dialer, centres, month.year(), month.month(),
                templateText, &m_main->Log(), [&done, this, &centres](int i, int) {
                    // done keeps the last index the callback was given, so a database error names
                    // that centre; with all centres checked, the list follows the progress. The
                    // callback returns true for each centre.
                    done = i;
                    if (cbAllCues->isChecked())
                        dblcbCuesList->setCurrentIndex(i);
                    return true;
                });
        } catch (const CDbError& e) {
            ShowDbError(QStringLiteral("Не удалось построить отчет по ЦУЭС ") + centres.at(done).description
                    + QStringLiteral(": отправка остановлена."),
                e.Text());
            return;
        }
    }
    // The preview shows the last letter the send built, while the counts of written and failed
    // letters go only to the status line.
    m_reportText = result.lastText;
    Memo_Result->setPlainText(CCentreReport::ForEditor(m_reportText));
    // Success and failure go to the log; the status line sums them up.
    m_main->SetStatusText(
        QStringLiteral("Отчет: писем записано %1, не записано %2%3")
            .arg(result.written)
            .arg(result.failed)
            .arg(result.notNotified ? QStringLiteral(", программа Абонент ТИВАР не найдена") : QString()));
}
