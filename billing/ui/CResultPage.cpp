/*
 * Builds one report page: a grid, a "Получить" button with a note beside it, and a hidden label
 * for what the last run reports. Run asks `m_prepare` for a job on the window's thread and hands
 * it to the shared job runner. The runner's finish callback shows the rows, fills or hides the
 * result label and emits Shown. Clear also emits Shown, so whoever listens learns of both new and
 * emptied results. FromTexts turns report texts into grid rows.
 */
#include "billing/ui/CResultPage.h"

#include "shell/ui/CFooterGrid.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/db/CQueryRows.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QTableView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CResultPage::CResultPage(const QString& title, CJobRunner* jobs, const QList<CGridColumn>& columns, const QString& note,
                         std::function<Job()> prepare, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_jobs(jobs)
    , m_prepare(std::move(prepare))
{
    m_grid = new CFooterGrid(this);
    m_grid->SetColumns(columns);
    m_grid->View()->setAccessibleName(QStringLiteral("Таблица «%1»").arg(title));
    m_run = new QPushButton(QStringLiteral("Получить"), this);
    auto* bottom = new QHBoxLayout;
    m_bottom = bottom;
    bottom->addWidget(m_run);
    // Wrapped, so a long note does not hold the window wide.
    auto* noteLabel = new QLabel(note, this);
    noteLabel->setWordWrap(true);
    bottom->addWidget(noteLabel, 1);
    m_resultLabel = new QLabel(this);
    m_resultLabel->setObjectName(QStringLiteral("ResultNote"));
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setTextFormat(Qt::PlainText);
    m_resultLabel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_resultLabel);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);
    connect(m_run, &QPushButton::clicked, this, &CResultPage::Run);
}

QPushButton* CResultPage::AddButton(const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    // Inserted right after the run button, so a later button lands before an earlier one: with the
    // run button at 0, the first added goes to 1, and a second also goes to 1, pushing the first
    // to 2.
    m_bottom->insertWidget(m_bottom->indexOf(m_run) + 1, button);
    return button;
}

void CResultPage::Clear()
{
    m_grid->Clear();
    emit Shown();
}

void CResultPage::Run()
{
    // While another job runs, the click is dropped before m_prepare is called, so the window's
    // choices are not read at all.
    if (m_jobs->IsBusy())
        return;
    // m_prepare() runs here on the window's thread and returns a job that holds copies of the
    // choices; the lambda runs only once the runner delivers rows.
    m_jobs->Start(m_title, m_prepare(), [this](CQueryRows&& rows) {
        m_grid->Show(std::move(rows));
        // Read after the rows are shown, so a note the job wrote is already set; an empty note
        // hides the label.
        const QString note = m_resultNote ? m_resultNote() : QString();
        m_resultLabel->setText(note);
        m_resultLabel->setVisible(!note.isEmpty());
        emit Shown();
    });
}

QString CResultPage::ResultNote() const
{
    // isVisibleTo(this) rather than isVisible, so the note is still reported while another tab is
    // current and the page itself is hidden.
    return m_resultLabel->isVisibleTo(this) ? m_resultLabel->text() : QString();
}

CQueryRows CResultPage::FromTexts(const QStringList& fields, const QList<QStringList>& rows)
{
    CQueryRows result;
    result.fields = fields;
    // Times as times, so the grid shows them as every grid does (dd.MM.yyyy).
    static const QRegularExpression time(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    for (const QStringList& row : rows) {
        QVariantList values;
        for (const QString& text : row) {
            // A text of exactly the form yyyy-MM-dd HH:mm:ss becomes a QDateTime; a date alone, or
            // one with a T between date and time, stays text.
            if (time.match(text).hasMatch())
                values << QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else
                values << text;
        }
        // Values keep the order of the texts in each row; a row's length is not checked against
        // the fields.
        result.rows << values;
    }
    return result;
}
