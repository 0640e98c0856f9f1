#pragma once

#include "shell/ui/CChildForm.h"
#include "stats/CDirectionStatistics.h"

#include <QDate>
#include <QList>
#include <QStringList>

#include <utility>

class CDirectionChart;
class CJobProgress;
class CJobRunner;
class QDateEdit;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class CWindowContext;

// The first and the last day of the month before `today`.
std::pair<QDate, QDate> PreviousMonth(const QDate& today);

// The direction statistics window; TfrmViaStation and TfrmViaDown are its two
// configurations and differ only in their CDirectionKind.
class TfrmDirections : public CChildForm {
    Q_OBJECT
public:
    TfrmDirections(CWindowContext* context, const CDirectionKind& kind);
    ~TfrmDirections() override;

    void FormCreate();
    void btnExecClick();
    void btnExcelClick();
    // "Сохранить диаграмму…": the chart as a PNG file the user names.
    void btnChartClick();

    const CDirectionKind& Kind() const { return m_kind; }
    QString PeriodText() const { return m_periodText; }
    const QList<QStringList>& Rows() const { return m_rows; }
    // ASR and average duration of the same rows (CDirectionStatistics::kExtendedFields).
    const QList<QStringList>& ExtendedRows() const { return m_extended; }

    // The run goes on a worker thread with a connection of its own (and so
    // with work tables of its own); the window stays usable meanwhile.
    CJobRunner* Jobs() const { return m_jobs; }

protected:
    void FormClose() override;

private:
    void ShowError(const QString& text);
    void ShowRows(const QList<QStringList>& rows, const QList<QStringList>& extended);
    // The chart takes the rows in the order the grid shows them.
    void ChartLater();
    void UpdateChart();
    void ShowFigures();
    // The grid's first row in view, as shown (sorted).
    int TopRow() const;

    CWindowContext* m_context;
    const CDirectionKind& m_kind;
    QStandardItemModel* m_model;
    CJobRunner* m_jobs;
    QString m_periodText;
    QList<QStringList> m_rows;
    QList<QStringList> m_extended;
    QDate m_from;
    QDate m_to;
    bool m_chartPending = false;
    bool m_hasRun = false;
    // Parts of the window; tests find them by object name.
    CJobProgress* Progress;
    QLabel* Label1;
    QDateEdit* dtpBegin;
    QDateEdit* dtpEnd;
    QPushButton* btnExec;
    QPushButton* btnExcel;
    QPushButton* btnChart;
    QTableView* DBGrid1;
    CDirectionChart* Chart;
};

class TfrmViaStation : public TfrmDirections {
    Q_OBJECT
public:
    explicit TfrmViaStation(CWindowContext* context);
};

class TfrmViaDown : public TfrmDirections {
    Q_OBJECT
public:
    explicit TfrmViaDown(CWindowContext* context);
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmViaStation* frmViaStation;
extern TfrmViaDown* frmViaDown;
