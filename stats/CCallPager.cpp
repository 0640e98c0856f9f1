/*
 * Pages through the matching call records and passes them to a grid, a CSV file or a workbook.
 * CCallPager keeps a position after the last record read (the time's text and the id), a skip for
 * the next page, and an upper id bound. Count or Newest sets that bound first, so every later
 * statement sees the same records even as new ones are written. ReadPage moves the position
 * forward row by row. OpenAll, used by CCallRowSource and CCallCsv, sends one ordered statement
 * for the whole bounded set instead of pages.
 */
#include "stats/CCallPager.h"

#include "export/C2Excel.h"
#include "export/CellRef.h"
#include "shell/db/CRowReader.h"
#include "shell/db/CSqlRunner.h"
#include "shell/FieldText.h"
#include "shell/GridText.h"

#include <QIODevice>

#include <QSqlQuery>
#include <QSqlRecord>

CCallPager::CCallPager(QSqlDatabase db, const QString& callRecordDatabase, CCallFilter filter, CLogFile* log)
    : m_db(std::move(db))
    , m_statements(callRecordDatabase)
    , m_filter(std::move(filter))
    , m_log(log)
{
}

CCallPager::Extent CCallPager::Count()
{
    CSqlRunner runner(m_db, m_log, true);
    // The count statement gives the number of matches in column 0 and their highest id in column
    // 1, which is NULL when none match.
    QSqlQuery query = runner.Open(m_statements.Count(m_filter, m_lastId));
    Extent extent;
    if (query.next()) {
        extent.count = query.value(0).toLongLong();
        extent.lastId = query.value(1).isNull() ? -1 : query.value(1).toLongLong();
    }
    // Nothing matched: bounded to no record at all, so no statement after
    // this one takes the records written since.
    m_lastId = extent.count == 0 ? 0 : extent.lastId;
    if (extent.count == 0)
        m_atEnd = true;
    return extent;
}

qint64 CCallPager::Newest()
{
    CSqlRunner runner(m_db, m_log, true);
    QSqlQuery query = runner.Open(m_statements.Newest());
    // A NULL maximum, as on an empty table, gives 0, which bounds every later statement to no
    // record.
    m_lastId = query.next() && !query.value(0).isNull() ? query.value(0).toLongLong() : 0;
    return m_lastId;
}

int CCallPager::ReadPage(int limit, const RowSink& row)
{
    if (m_atEnd)
        return 0;
    // Only the first page goes to the trace: the rest differ only in the position.
    CRowReader reader(m_db, m_log);
    reader.Open(m_statements.Page(m_filter, m_after, m_lastId, limit, m_skip), !m_traced);
    m_traced = true;
    // The skip belongs to this statement only; later pages go on from m_after alone.
    m_skip = 0;
    int read = 0;
    QVariantList values;
    values.reserve(CCallStatements::kColumns);
    while (reader.Next()) {
        values.clear();
        for (int i = 0; i < CCallStatements::kColumns; ++i)
            values << reader.Value(i);
        // The position as the server's text: a NULL text is a NULL time (a
        // zero date is the text "0000-00-00 00:00:00").
        m_after.started = true;
        m_after.timeIsNull = reader.IsNull(CCallStatements::kPositionTimeField);
        m_after.time = m_after.timeIsNull ? QString() : reader.Text(CCallStatements::kPositionTimeField);
        // The id breaks ties between records with equal times, so a page that ends inside a run of
        // equal times still resumes at the next record.
        m_after.id = reader.Raw(CCallStatements::kIdField).toLongLong();
        row(values);
        ++read;
    }
    // A short page means nothing follows: with a limit of 100 and 37 rows read, the next ReadPage
    // returns 0 without sending a statement.
    if (read < limit)
        m_atEnd = true;
    return read;
}

void CCallPager::OpenAll(CRowReader& reader)
{
    reader.Open(m_statements.Ordered(m_filter, m_lastId), true);
}

CCallRowSource::CCallRowSource(std::shared_ptr<CCallPager> pager, int /*pageSize*/)
    : m_pager(std::move(pager))
{
}

CCallRowSource::~CCallRowSource() = default;

bool CCallRowSource::Next(QStringList& row)
{
    if (!m_reader) {
        m_reader = std::make_unique<CRowReader>(m_pager->Database(), m_pager->Log());
        m_pager->OpenAll(*m_reader);
    }
    if (!m_reader->Next()) {
        m_reader->Close(); // the connection serves the next statement
        return false;
    }
    row.clear();
    row.reserve(CCallStatements::kColumns);
    for (int i = 0; i < CCallStatements::kColumns; ++i)
        row << m_reader->Text(i);
    ++m_read;
    return true;
}

bool CCallCsv::Write(CCallPager& pager, QIODevice& out, int pageSize,
                     const std::function<void(qint64 written)>& written)
{
    // The title line is written first; if that write fails, no statement is opened.
    if (out.write(GridText::CsvLine(CCallStatements::kTitles)) < 0)
        return false;
    CRowReader reader(pager.Database(), pager.Log());
    pager.OpenAll(reader);
    qint64 count = 0;
    QStringList texts;
    QByteArray block;
    const auto flush = [&] {
        // An empty block counts as written; a write shorter than the block fails.
        const bool ok = block.isEmpty() || out.write(block) == block.size();
        block.clear();
        if (written)
            written(count);
        return ok;
    };
    while (reader.Next()) {
        texts.clear();
        for (int i = 0; i < CCallStatements::kColumns; ++i)
            texts << reader.Text(i);
        block += GridText::CsvLine(texts);
        // A pageSize of 0 or less counts as 1. With 250 and 1000 rows there are four writes, then
        // a final flush of an empty block that still reports 1000.
        if (++count % std::max(pageSize, 1) == 0 && !flush())
            return false;
    }
    return flush();
}

void CCallExport::Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int rowCount)
{
    // rowCount - 2 rows are inserted at row 5 before rowCount rows of kColumns values are written
    // from row 4, column 1.
    excel.InsertRows(5, rowCount - 2);
    excel.SetRangeValues(4, 1, std::move(rows), CCallStatements::kColumns, rowCount);
}

void CCallExport::Build(C2Excel& excel, std::shared_ptr<CCallPager> pager, qint64 count, int pageSize,
                        const RowWatch& watch)
{
    // The titles above and the line below the records.
    if (count + 3 > CellRef::kMaxRows)
        throw CExportError(C2Excel::TooManyRowsMessage(count + 3));
    // Without a pager, rows stays empty. Otherwise watch wraps the source, so each row read passes
    // through it.
    std::shared_ptr<CRowSource> rows;
    if (pager) {
        rows = std::make_shared<CCallRowSource>(std::move(pager), pageSize);
        if (watch)
            rows = watch(std::move(rows));
    }
    Fill(excel, std::move(rows), int(count));
}
