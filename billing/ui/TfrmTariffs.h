#pragma once

#include "shell/ui/CChildForm.h"

#include <QDate>
#include <functional>
#include <utility>

class C2Excel;
class CFooterGrid;
class CJobProgress;
class CJobRunner;
class CResultPage;
struct CBillTotals;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class CWindowContext;

// "Выписка абоненту": the rated calls of one subscriber for a period, with
// totals, handed to a workbook; the page "Сводная" holds the summary.
class TfrmTariffs : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmTariffs(CWindowContext* context);

    // The previous calendar month of `today`.
    static std::pair<QDate, QDate> DefaultPeriod(const QDate& today);
    // Told on the archive check box when the server has no archive tables.
    static const QString kNoArchive;
    static const QString kArchiveUnreadable;
    // What the DBF of a selection says of it: "выбрано 3 из 177 строк".
    static QString SelectionText(qsizetype selected, qsizetype total);

    // Offers these archive years (newest first); none hides the archive
    // choice, with `whyNone` as the check box's tooltip.
    void ShowArchiveYears(const QList<int>& years, const QString& whyNone = {});

    // Handlers, named after their controls.
    void FormCreate();
    void CheckBox_UseArchiveClick();
    void dtpBeginChange();
    void dblcbAbonentsClick();
    void bStartClick();
    void bExcelClick();
    void BitBtn_GetAllClick();
    void BitBtn_GetAll_ToExcelClick();
    void BitBtn_GetAll_DBFClick();

    QString StatementTitle() const { return m_title; }
    // The runner of the window's long work (statement, summary, files).
    CJobRunner* Jobs() const { return m_jobs; }
    CJobProgress* Progress() const { return m_progress; }
    QString CountText() const override;

    // The status bar's hint after the last summary (empty: every minute priced).
    QString UnpricedHint() const { return m_unpricedHint; }

protected:
    void FormClose() override;

private:
    void CloseStatement();
    void CloseSummary();
    void BuildSummaryPage();
    void BuildReportPages();
    void ShowError(const QString& text);
    // Opens the template and lets `fill` write it here; the workbook is saved
    // by a job and then handed to the spreadsheet program.
    // Saved under `fileName` (what it holds) in the export folder, never over a file.
    void ExportWorkbook(const QString& templateFile, const QString& fileName,
                        const std::function<void(C2Excel&)>& fill);
    static CBillTotals FooterTotals(const CFooterGrid* grid, const QString& lengthField);
    int ArchiveYear() const;
    // The subscriber and page of the last time, when the subscriber is still listed.
    void RestoreChoices();
    void KeepChoices() const;

    CWindowContext* m_context;
    QString m_title;
    QString m_statementAbonent; // the subscriber of the statement shown
    CJobRunner* m_jobs;
    CJobProgress* m_progress;
    // A failed file job is told as the window's own error; a failed statement
    // as the program's, as when it ran on this thread.
    bool m_fileJob = false;
    QString m_unpricedHint;
    // Parts of the window; tests find them by object name.
    QDateEdit* dtpBegin;
    QDateEdit* dtpEnd;
    QCheckBox* CheckBox_UseArchive;
    QComboBox* ComboBox_ArchiveYear;
    QTabWidget* PC;
    QWidget* TabSheet_Abonent;
    QWidget* TabSheet_All;
    QComboBox* dblcbAbonents;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox2;
    CFooterGrid* DBGridEh_AbonStat;
    QPushButton* bStart;
    QPushButton* bExcel;
    QCheckBox* CheckBox_SplitByZone;
    CFooterGrid* DBGridEh_AbonStat_All;
    QPushButton* BitBtn_GetAll;
    QPushButton* BitBtn_GetAll_ToExcel;
    QPushButton* BitBtn_GetAll_DBF;
    // "Нетарифицированные вызовы" for the same period: the page and the
    // summary page's button that opens and runs it.
    CResultPage* TabSheet_Unpriced;
    QPushButton* BitBtn_GetAll_Unpriced;
    // "Сравнение с прошлым месяцем" for the month of the period's start.
    CResultPage* TabSheet_Compare;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmTariffs* frmTariffs;
