#pragma once

#include "stats/CCallStatements.h"
#include "export/CRowSource.h"

#include <QSqlDatabase>
#include <QVariant>

#include <functional>
#include <memory>

class C2Excel;
class CLogFile;
class QIODevice;
class QSqlQuery;

// Reads the matching call records page by page, each page a short
// forward-only result after the last record read (by the time of the
// incoming call, NULL times first, and the id; the time kept as the
// server's text, so fractions of a second count), so neither the
// server's client buffers nor the program ever hold more than a page of a
// table of millions of records. The first statement of a run is traced.
class CCallPager {
public:
    struct Extent {
        qint64 count = 0;
        qint64 lastId = -1; // the highest matching id; -1 when nothing matches
    };

    // Throws CDbError when the call-record database name is not valid.
    CCallPager(QSqlDatabase db, const QString& callRecordDatabase, CCallFilter filter, CLogFile* log);

    const CCallStatements& Statements() const { return m_statements; }
    // Counts the matching records (up to the id set by SetLastId or Newest,
    // when one is) and bounds the pages by the highest of them, so records
    // the switch writes meanwhile do not make the count wrong.
    Extent Count();
    // Bounds the count and the pages by the highest id of all call records
    // now, before anything is read; returns it (0 for an empty table).
    qint64 Newest();
    void SetLastId(qint64 lastId) { m_lastId = lastId; }
    // Pages go on after this record (the last one read by an earlier pager).
    using Position = CCallStatements::PagePosition;
    void SetAfter(const Position& after) { m_after = after; }
    Position After() const { return m_after; }
    // The next page passes over this many records first (a jump to a page
    // far from any read one, as Ctrl+End or the scroll bar asks).
    void SetSkip(qint64 skip) { m_skip = skip; }

    // Reads the next page of up to `limit` records: `row` gets each record's
    // 14 values. Returns the number read; 0 at the end.
    using RowSink = std::function<void(const QVariantList& values)>;
    int ReadPage(int limit, const RowSink& row);
    bool AtEnd() const { return m_atEnd; }

private:
    QSqlDatabase m_db;
    CCallStatements m_statements;
    CCallFilter m_filter;
    CLogFile* m_log;
    Position m_after;
    qint64 m_lastId = -1;
    qint64 m_skip = 0;
    bool m_traced = false;
    bool m_atEnd = false;
};

// The matching records as texts for the workbook, read page by page while
// the sheet is written.
class CCallRowSource : public CRowSource {
public:
    CCallRowSource(std::shared_ptr<CCallPager> pager, int pageSize);
    bool Next(QStringList& row) override;
    qint64 RowsRead() const { return m_read; }

private:
    std::shared_ptr<CCallPager> m_pager;
    int m_pageSize;
    QList<QStringList> m_page;
    qsizetype m_next = 0;
    qint64 m_read = 0;
};

// The matching records as CSV (the titles first, values in their machine
// form as the workbook gets them), page by page, so that a table of millions
// of records fits in little memory. `written` follows each record; false
// when a write fails (the device tells why).
namespace CCallCsv {
bool Write(CCallPager& pager, QIODevice& out, int pageSize, const std::function<void(qint64 written)>& written);
}

// The records in their workbook: rows inserted at row 5, the block from row 4.
namespace CCallExport {
void Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int rowCount);
}
