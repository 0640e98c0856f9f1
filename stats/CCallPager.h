#pragma once

#include "stats/CCallStatements.h"
#include "export/CRowSource.h"

#include <QSqlDatabase>
#include <QVariant>

#include <functional>
#include <memory>

class C2Excel;
class CRowReader;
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
    QSqlDatabase Database() const { return m_db; }
    CLogFile* Log() const { return m_log; }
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
    // Opens every matching record (up to the bound) on `reader`, in the
    // pages' order, as one statement: an export reads it from end to end
    // without a page's round trip. Traced.
    void OpenAll(CRowReader& reader);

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

// The matching records as texts for the workbook, read from one statement
// (CCallPager::OpenAll) while the sheet is written. The statement is sent at
// the first row; its connection serves nothing else until the source ends.
class CCallRowSource : public CRowSource {
public:
    // `pageSize` is no longer a page: the rows come as the server sends them.
    CCallRowSource(std::shared_ptr<CCallPager> pager, int pageSize = 0);
    ~CCallRowSource() override;
    bool Next(QStringList& row) override;
    qint64 RowsRead() const { return m_read; }

private:
    std::shared_ptr<CCallPager> m_pager;
    std::unique_ptr<CRowReader> m_reader;
    qint64 m_read = 0;
};

// The matching records as CSV (the titles first, values in their machine
// form as the workbook gets them), read from one statement and written
// `pageSize` records at a time, so that a table of millions of records fits
// in little memory. `written` follows each write; false when a write fails
// (the device tells why).
namespace CCallCsv {
bool Write(CCallPager& pager, QIODevice& out, int pageSize, const std::function<void(qint64 written)>& written);
}

// The records in their workbook: rows inserted at row 5, the block from row 4.
namespace CCallExport {
void Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int rowCount);

// Wraps the rows as they are read (a job's progress and cancel).
using RowWatch = std::function<std::shared_ptr<CRowSource>(std::shared_ptr<CRowSource>)>;

// The call workbook as the window's "MS Excel" and the batch tool's --xlsx
// fill it, before each saves it its own way: `count` records read through
// `pager` (up to its last id; none without a pager) into the template opened
// in `excel`. More records than the sheet holds are refused (CExportError)
// before any is read; the records are read as the workbook is saved.
void Build(C2Excel& excel, std::shared_ptr<CCallPager> pager, qint64 count, int pageSize, const RowWatch& watch = {});
} // namespace CCallExport
