#pragma once

#include "stats/CCallStatements.h"
#include "shell/ui/CChildForm.h"

#include <QHash>

#include <memory>

class CCallRecordModel;
class CJobProgress;
class CJobRunner;
class CLookupBox;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QPushButton;
class QTableView;
class CWindowContext;

// "Статистика подключений ТИВАР": the call records that match the calling
// side, the called side, the close reason and the period. Rows are read page
// by page as the grid scrolls, so a table of millions of records neither
// freezes the window nor fills the memory; the count follows from a count
// of its own.
class TfrmStat : public CChildForm {
    Q_OBJECT
public:
    static constexpr int kPageSize = 500;
    static constexpr int kExportPageSize = 5000;
    static constexpr const char* kTemplate = "ConStat.xltx";

    explicit TfrmStat(CWindowContext* context);
    ~TfrmStat() override;

    void FormCreate();
    void cbInCountryMouseUp();
    void cbOutCountryMouseUp();
    void dblcbInCountryCloseUp();
    void dblcbOutCountryCloseUp();
    void dblcbInZoneCloseUp();
    void dblcbOutZoneCloseUp();
    void bOkClick();
    void bExcelClick();
    // "Сохранить как CSV…" of the grid: every matching record of the result
    // shown, read again page by page; the status bar tells how many went to
    // the file. False when cancelled or not started.
    bool SaveCsv();

    // The choices as the statement takes them.
    CCallFilter Filter() const;
    QString CountText() const override;
    CCallRecordModel* Model() const { return m_model; }

    // The run (first rows, then the count) and the export.
    CJobRunner* Jobs() const { return m_jobs; }
    // The further pages as the grid scrolls.
    CJobRunner* Pages() const { return m_pages; }

    // One page of records read on a worker.
    struct Page {
        QList<QVariantList> rows;
        CCallStatements::PagePosition after; // the last record read
        qint64 lastId = -1; // the run's newest record: no page goes past it
        bool atEnd = true;
    };
    // What a run gives: the first page and the count.
    struct RunResult {
        Page first;
        qint64 count = 0;
    };

private:
    QList<QPair<QVariant, QString>> Lookup(const CStatement& statement) const;
    void CountryCloseUp(CLookupBox* country, CLookupBox* zone);
    // Reads the block of rows the grid shows most recently that is not read yet.
    void LoadWanted();
    void ShowBlock(int block, const Page& page);
    void ShowError(const QString& text);
    // The zone and index controls follow their country and zone boxes.
    void EnableNested();

    CWindowContext* m_context;
    CCallRecordModel* m_model;
    CJobRunner* m_jobs;
    CJobRunner* m_pages;
    CCallFilter m_lastFilter; // the filter of the rows shown, for the export
    quint64 m_run = 0; // the run whose rows the grid shows
    // The last record of each block read: the next block goes on from there.
    QHash<int, CCallStatements::PagePosition> m_blockEnds;
    int m_loadingBlock = -1; // the block the page runner reads
    qint64 m_lastId = -1; // the run's newest record, for the further pages and the export
    bool m_hasRun = false;
    // Parts of the window; tests find them by object name.
    CJobProgress* Progress;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QGroupBox* GroupBox3;
    QCheckBox* cbInCountry;
    QCheckBox* cbInZone;
    QCheckBox* cbInIndex;
    QCheckBox* cbOutCountry;
    QCheckBox* cbOutZone;
    QCheckBox* cbOutIndex;
    QCheckBox* cbCloseReason;
    QCheckBox* cbIncomingCallTime;
    CLookupBox* dblcbInCountry;
    CLookupBox* dblcbInZone;
    CLookupBox* dblcbInIndex;
    CLookupBox* dblcbOutCountry;
    CLookupBox* dblcbOutZone;
    CLookupBox* dblcbOutIndex;
    CLookupBox* dblcbCloseReason;
    QDateEdit* dtpBegin;
    QDateEdit* dtpEnd;
    QPushButton* bOk;
    QPushButton* bExcel;
    QTableView* dbgStat;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmStat* frmStat;
