#include "stats/CCallPager.h"

#include "export/C2Excel.h"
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
    QSqlQuery query = runner.Open(m_statements.Count(m_filter, m_lastId));
    Extent extent;
    if (query.next()) {
        extent.count = query.value(0).toLongLong();
        extent.lastId = query.value(1).isNull() ? -1 : query.value(1).toLongLong();
    }
    m_lastId = extent.lastId;
    if (extent.count == 0)
        m_atEnd = true;
    return extent;
}

qint64 CCallPager::Newest()
{
    CSqlRunner runner(m_db, m_log, true);
    QSqlQuery query = runner.Open(m_statements.Newest());
    m_lastId = query.next() && !query.value(0).isNull() ? query.value(0).toLongLong() : 0;
    return m_lastId;
}

int CCallPager::ReadPage(int limit, const RowSink& row)
{
    if (m_atEnd)
        return 0;
    // Only the first page goes to the trace: the rest differ only in the position.
    CSqlRunner runner(m_db, m_log, !m_traced);
    runner.SetForwardOnly(true);
    m_traced = true;
    QSqlQuery query = runner.Open(m_statements.Page(m_filter, m_after, m_lastId, limit, m_skip));
    m_skip = 0;
    int read = 0;
    QVariantList values;
    values.reserve(CCallStatements::kColumns);
    while (query.next()) {
        values.clear();
        for (int i = 0; i < CCallStatements::kColumns; ++i)
            values << query.value(i);
        // The position as text: a NULL text is a NULL time (a zero date is
        // the text "0000-00-00 00:00:00"), not a date Qt could not read.
        const QVariant time = query.value(CCallStatements::kPositionTimeField);
        m_after.started = true;
        m_after.timeIsNull = time.isNull();
        m_after.time = m_after.timeIsNull ? QString() : time.toString();
        m_after.id = query.value(CCallStatements::kIdField).toLongLong();
        row(values);
        ++read;
    }
    if (read < limit)
        m_atEnd = true;
    return read;
}

CCallRowSource::CCallRowSource(std::shared_ptr<CCallPager> pager, int pageSize)
    : m_pager(std::move(pager))
    , m_pageSize(pageSize)
{
}

bool CCallRowSource::Next(QStringList& row)
{
    if (m_next >= m_page.size()) {
        m_page.clear();
        m_next = 0;
        m_pager->ReadPage(m_pageSize, [this](const QVariantList& values) {
            QStringList texts;
            texts.reserve(values.size());
            for (const QVariant& v : values)
                texts << FieldText(v);
            m_page << texts;
        });
        if (m_page.isEmpty())
            return false;
    }
    row = m_page.at(m_next++);
    ++m_read;
    return true;
}

bool CCallCsv::Write(CCallPager& pager, QIODevice& out, int pageSize, const std::function<void(qint64 written)>& written)
{
    if (out.write(GridText::CsvLine(CCallStatements::kTitles)) < 0)
        return false;
    qint64 count = 0;
    bool ok = true;
    QStringList texts;
    while (ok && !pager.AtEnd()) {
        QByteArray page;
        pager.ReadPage(pageSize, [&](const QVariantList& values) {
            texts.clear();
            for (int i = 0; i < CCallStatements::kColumns; ++i)
                texts << FieldText(values.value(i));
            page += GridText::CsvLine(texts);
            ++count;
        });
        ok = page.isEmpty() || out.write(page) == page.size();
        if (written)
            written(count);
    }
    return ok;
}

void CCallExport::Fill(C2Excel& excel, std::shared_ptr<CRowSource> rows, int rowCount)
{
    excel.InsertRows(5, rowCount - 2);
    excel.SetRangeValues(4, 1, std::move(rows), CCallStatements::kColumns, rowCount);
}
