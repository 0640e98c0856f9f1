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
    bottom->addWidget(m_run);
    // Wrapped, so a long note does not hold the window wide.
    auto* noteLabel = new QLabel(note, this);
    noteLabel->setWordWrap(true);
    bottom->addWidget(noteLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(bottom);
    connect(m_run, &QPushButton::clicked, this, &CResultPage::Run);
}

void CResultPage::Clear()
{
    m_grid->Clear();
    emit Shown();
}

void CResultPage::Run()
{
    if (m_jobs->IsBusy())
        return;
    m_jobs->Start(m_title, m_prepare(), [this](CQueryRows&& rows) {
        m_grid->Show(std::move(rows));
        emit Shown();
    });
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
            if (time.match(text).hasMatch())
                values << QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            else
                values << text;
        }
        result.rows << values;
    }
    return result;
}
