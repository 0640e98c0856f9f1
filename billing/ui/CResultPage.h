#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class CFooterGrid;
class CJobContext;
class CJobRunner;
class QHBoxLayout;
class QLabel;
class QPushButton;
struct CGridColumn;
struct CQueryRows;

// A page of the statement window that shows one report of a core class
// ("Нетарифицированные вызовы", "Сравнение с прошлым месяцем"): a grid and
// "Получить", the report run on the window's job runner. The page only
// collects the window's choices (through `prepare`) and shows the rows.
class CResultPage : public QWidget {
    Q_OBJECT
public:
    using Job = std::function<CQueryRows(CJobContext&)>;
    CResultPage(const QString& title, CJobRunner* jobs, const QList<CGridColumn>& columns, const QString& note,
                std::function<Job()> prepare, QWidget* parent);

    void Run();
    void Clear();
    CFooterGrid* Grid() const { return m_grid; }
    // A further button beside "Получить" (an export of the rows shown).
    QPushButton* AddButton(const QString& text, const QString& objectName);
    QPushButton* RunButton() const { return m_run; }

    // What the report says of its last run beside its rows (read on the
    // window's thread once the rows are shown); hidden when empty.
    void SetResultNote(std::function<QString()> note) { m_resultNote = std::move(note); }
    QString ResultNote() const;

    // Rows as texts in the report's fields, for the grid.
    static CQueryRows FromTexts(const QStringList& fields, const QList<QStringList>& rows);

signals:
    void Shown();

private:
    QString m_title;
    CJobRunner* m_jobs;
    std::function<Job()> m_prepare;
    CFooterGrid* m_grid;
    QPushButton* m_run;
    QHBoxLayout* m_bottom;
    std::function<QString()> m_resultNote;
    QLabel* m_resultLabel;
};
