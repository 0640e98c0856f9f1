#pragma once

#include "shell/db/CQueryRows.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QSqlQuery;
class QSortFilterProxyModel;
class QTableView;

struct CGridColumn {
    enum class Footer { None, Text, Sum };
    QString field;
    QString title; // "A|B" shows A above B; neighbours with the same A share it
    Footer footer = Footer::None;
    QString footerText;
    int width = -1; // -1: the default width
    // Digits after the decimal sign in the grid, its footer and copied rows
    // (-1: as the server gives them); files keep the server's form.
    int decimals = -1;
};

// A read-only result grid: two-level titles, row selection, and a footer row
// whose sums cover every row of the result (not only the rows in view).
class CFooterGrid : public QWidget {
    Q_OBJECT
public:
    explicit CFooterGrid(QWidget* parent = nullptr);
    ~CFooterGrid() override;

    void SetColumns(const QList<CGridColumn>& columns);
    // Shows an open result; reads all its rows.
    void Show(QSqlQuery&& query);
    // Shows a result read elsewhere (e.g. by a job on its own thread).
    void Show(CQueryRows&& rows);
    // Shows no result.
    void Clear();

    bool HasResult() const { return m_hasResult; }
    int RowCount() const;
    // The footer of a column: its sum as text, its fixed text, or empty.
    QString Footer(const QString& field) const;
    // The same as the footer row shows it: the locale's decimal sign, the column's decimals.
    QString ShownFooter(const QString& field) const;
    // Every row of the result, fields as text in the order of the result.
    QList<QStringList> Rows() const;
    // The rows the user selected on purpose (Ctrl+click, Shift+click,
    // Ctrl+A, Shift+arrows: more than one row, or one made with Ctrl or
    // Shift), as rows of the result (not of the sorted view), ascending.
    // Empty when only the current row is marked, as a plain click or an arrow
    // key leaves it: looking at a row does not make it a selection.
    QList<int> SelectedRows() const;
    // Orders the shown rows by a model column (-1: the result's order), as a
    // click on its title does; Rows, SelectedRows and the footer are not affected.
    void SortBy(int logical, Qt::SortOrder order);
    QStringList FieldNames() const;

    QTableView* View() const { return m_view; }
    QWidget* FooterBar() const { return m_footer; }
    // Where the footer cell of a model column is drawn, in the grid's own
    // coordinates (empty for a hidden column).
    QRect FooterRect(int logical) const;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyColumns();
    void UpdateFooter();
    void FitColumns();
    void FitRows();
    int ContentWidth(int logical) const;
    int DesignWidth(int width) const;

    class RowsModel;
    QList<CGridColumn> m_columns;
    RowsModel* m_model;
    QSortFilterProxyModel* m_sorted; // what the view shows
    QTableView* m_view;
    QWidget* m_footer;
    QStringList m_footerTexts; // by model column
    QList<int> m_footerDecimals; // by model column, -1: as summed
    bool m_hasResult = false;
    // The modifiers of the last click or key in the grid, and whether the
    // selection it made is one the user chose (see SelectedRows).
    Qt::KeyboardModifiers m_inputModifiers;
    bool m_explicitSelection = false;
};
