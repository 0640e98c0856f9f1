/*
 * Builds the summary of all subscribers in temporary work tables on the tariff connection, reads
 * it with a final select, and exports it to a workbook or to an accounting DBF. Run keeps one
 * CWorkTables session open. Prepare sends the preparation steps of CRatingStatements in order, and
 * under the Destinations kind it swaps the minute-sum step for the destination-map statements when
 * the price boundaries fit. Minute-sum statements are logged and run under their session settings.
 * UnpricedTotals reads those same work tables afterwards. CSummaryDbf picks entries, rejects
 * values that do not fit, and writes a windows-1251 table that takes its file name only once
 * complete.
 */
#include "billing/CSummaryStatement.h"

#include "shell/EscapedText.h"

#include "shell/CError.h"

#include "export/C2Excel.h"
#include "export/CDBF.h"
#include "shell/jobs/CJobContext.h"
#include "shell/CLogFile.h"
#include "shell/CReplacingFile.h"
#include "billing/CRatingStatements.h"
#include "shell/db/CSessionSettings.h"
#include "shell/db/CSqlRunner.h"
#include "billing/CSubscriberStatement.h"
#include "shell/db/CWorkTables.h"

#include <QFile>
#include <QSqlQuery>
#include <QStringEncoder>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

const QString CSummaryExport::kTitle = QStringLiteral("Суммарная статистика исходящих вызовов всех абонентов");

CSummaryStatement::CSummaryStatement(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log)
    : m_tariff(std::move(tariff))
    , m_callRecords(callRecordDatabase)
    , m_log(log)
{
}

namespace {

// The work tables and, for the destination form, its map.
QStringList SummaryTables()
{
    // The map is listed with the work tables so that a drop clears the destination form's table
    // too.
    return CRatingStatements::kSummaryWorkTables + QStringList{CRatingStatements::kDestinationMap};
}

} // namespace

bool CSummaryStatement::DropWorkTables(QString* error) noexcept
{
    return CWorkTables(m_tariff, SummaryTables(), m_log).Drop(error);
}

void CSummaryStatement::Send(CWorkTables& tables, const CStatement& statement, bool minuteSums)
{
    // Ordinary steps run as they are; only minute sums get the log line and the plan settings.
    if (!minuteSums) {
        tables.Execute(statement);
        return;
    }
    if (m_log)
        m_log->Write(EscapedText(statement.Rendered())); // always, as a message of its own, on one line
    // Around applies kMinuteSumSettings for this one statement and restores them afterwards, so
    // later steps run with the session's usual settings.
    CSessionSettings(m_tariff, CRatingStatements::kMinuteSumSettings, m_log).Around([&] { tables.Execute(statement); });
}

bool CSummaryStatement::DestinationMinuteSums(CWorkTables& tables, const QDate& from, const QDate& to, int archiveYear)
{
    QList<CRatingStatements::Boundary> boundaries;
    {
        // The inner scope closes this query before any step is sent on the same session. Each row
        // gives a boundary text and a flag that is set when the second column is non-zero.
        QSqlQuery query = tables.Open(CRatingStatements::PriceBoundaries(from, to), true);
        while (query.next()) {
            // Checked before appending: once kMaxBoundaries rows are held, one more row returns
            // false before any minute-sum statement has been sent.
            if (boundaries.size() >= CRatingStatements::kMaxBoundaries)
                return false;
            boundaries.append({query.value(0).toString(), query.value(1).toInt() != 0});
        }
    }
    const QList<CStatement> steps =
        CRatingStatements(m_callRecords).ReadCallsFrom(m_copy).DestinationMinuteSums(from, to, archiveYear, boundaries);
    // Step 0 goes out plain; every later step is sent as a minute sum, with the log line and the
    // settings.
    for (int i = 0; i < steps.size(); ++i)
        Send(tables, steps[i], i >= 1); // the read of the calls and the sums carry the rating
    return true;
}

QSqlQuery CSummaryStatement::Run(const QDate& from, const QDate& to, int archiveYear, bool splitByZone)
{
    // One session from the first drop to the final select: the work tables live there.
    CWorkTables tables(m_tariff, SummaryTables(), m_log);
    // Prepare must fill the work tables before the select opens on the same session.
    Prepare(tables, from, to, archiveYear);
    return tables.Open(CRatingStatements::SummarySelect(splitByZone));
}

void CSummaryStatement::Run(CRowReader& reader, const QDate& from, const QDate& to, int archiveYear, bool splitByZone)
{
    CWorkTables tables(m_tariff, SummaryTables(), m_log);
    Prepare(tables, from, to, archiveYear);
    tables.Stream(reader, CRatingStatements::SummarySelect(splitByZone));
}

void CSummaryStatement::Prepare(CWorkTables& tables, const QDate& from, const QDate& to, int archiveYear)
{
    CRatingStatements statements(m_callRecords);
    statements.ReadCallsFrom(m_copy);
    const QList<CStatement> steps = statements.SummaryPreparation(from, to, archiveYear);
    tables.Begin();
    for (int i = 0; i < steps.size(); ++i) {
        // The map is dropped first so that nothing from an earlier run on this session is left in
        // it. When the boundaries fit, the destination statements replace the standard step.
        // Otherwise the code falls through and sends the standard minute-sum step.
        if (i == CRatingStatements::kMinuteSumIndex && m_kind == CRatingStatements::Kind::Destinations) {
            tables.Execute(CWorkTables::DropStatement(CRatingStatements::kDestinationMap));
            if (DestinationMinuteSums(tables, from, to, archiveYear))
                continue;
        }
        Send(tables, steps[i], i == CRatingStatements::kMinuteSumIndex);
    }
}

CSummaryStatement::Unpriced CSummaryStatement::UnpricedTotals()
{
    // Only the summary tables, not the map: they are temporary tables of this connection, so they
    // must be read after Run and on the same session.
    CWorkTables tables(m_tariff, CRatingStatements::kSummaryWorkTables, m_log);
    QSqlQuery query = tables.Open(CRatingStatements::SummaryUnpriced());
    Unpriced result;
    // An empty result leaves both counts at zero.
    if (query.next())
        result = {query.value(0).toLongLong(), query.value(1).toLongLong()};
    return result;
}

CSummaryExport::Totals CSummaryExport::Sum(const QList<QStringList>& rows)
{
    // Summary rows by zero-based index: 1 is the length, 2 the Х/Р price, 3 the Г/Б price and 4
    // the impulses.
    return CBillTotals::Sum(rows, 1, 2, 3, 4);
}

void CSummaryExport::Fill(C2Excel& excel, const QList<QStringList>& rows, const Totals& totals, const QDate& from,
                          const QDate& to)
{
    const int n = static_cast<int>(rows.size());
    excel.InsertRows(5, n - 2);
    // The summary block starts at row 4 and is kColumns (6) wide; the totals go where
    // WriteTitleAndTotals puts them, at max(n, 2) + 7.
    excel.SetRangeValues(4, 1, std::make_shared<CListRowSource>(rows), CSummaryStatement::kColumns, n);
    CStatementExport::WriteTitleAndTotals(excel, n, kTitle, from, to, totals);
}

QList<CSummaryDbf::Entry> CSummaryDbf::Entries(const QList<QStringList>& rows, const QList<int>& selected)
{
    // The selection's order is kept. An empty selection means every row, in row order.
    QList<int> order = selected;
    if (order.isEmpty()) {
        for (int i = 0; i < rows.size(); ++i)
            order << i;
    }
    QList<Entry> entries;
    for (int index : order) {
        // Indexes outside the rows are skipped, while an index selected twice gives its entry
        // twice.
        if (index < 0 || index >= rows.size())
            continue;
        const QStringList& row = rows.at(index);
        // Text that is not a number also reads as 0, so such rows are dropped together with zero
        // and negative amounts.
        const double amount = row.value(2).toDouble(); // empty reads as 0
        if (amount <= 0)
            continue;
        char text[64];
        // Right-aligned in eight characters: 1234.5 gives " 1234.50". 123456.7 gives "123456.70",
        // nine characters, which CheckFits rejects.
        std::snprintf(text, sizeof text, "%8.2f", amount); // the C locale's point
        entries.append({row.value(0), QString::fromLatin1(text)});
    }
    return entries;
}

QString CSummaryDbf::CheckFits(const QList<Entry>& entries)
{
    for (const Entry& e : entries) {
        // windows-1251 is one byte a character, so characters count as bytes.
        if (e.abonent.size() > 10)
            return QStringLiteral("Номер абонента %1 не помещается в поле AUTO_OTV (не более 10 знаков). "
                                  "Файл DBF не записан.")
                .arg(e.abonent);
        if (e.amount.size() > 8)
            return QStringLiteral("Сумма абонента %1 (%2) не помещается в поле SUMMA (не более 99999.99). "
                                  "Файл DBF не записан.")
                .arg(e.abonent, e.amount.trimmed());
    }
    return {};
}

void CSummaryDbf::Write(const QString& path, const QList<Entry>& entries, CJobContext* job, CLogFile* log)
{
    // An error code of 0 is reported as EIO, so every message carries a reason.
    auto reason = [](int code) { return CReplacingFile::Reason(code ? code : EIO); };
    auto failed = [&](const QString& text) {
        if (log)
            log->Write(QStringLiteral("\n") + text + QStringLiteral("\n"));
        throw CFileError(text);
    };
    // The default DBF_FIELD closes the field list.
    const DBF_FIELD fields[] = {DBF_FIELD::Make("AUTO_OTV", 'C', 10), DBF_FIELD::Make("SUMMA", 'N', 8, 2), DBF_FIELD()};
    const QByteArray name = QFile::encodeName(path);
    // The table is written beside the file and takes its name only when
    // complete: a failure leaves an older file of the name as it was.
    const auto kept = [&path] {
        return QFile::exists(path) ? QStringLiteral(". Прежний файл не изменён.") : QString();
    };
    CDBF dbf;
    if (!dbf.Create(name.constData(), fields))
        failed(QStringLiteral("Не удалось создать файл %1: %2").arg(path, reason(dbf.Error())) + kept());
    bool ok = true;
    // The accounting systems read the table in windows-1251.
    QStringEncoder cp1251("windows-1251");
    qint64 written = 0;
    // Encoded into buffers kept from record to record.
    std::vector<char> abonent, amount;
    // Pure ASCII text is copied byte for byte and terminated, so "12345" fills six bytes. At the
    // first character of 0x80 or above, the whole text is encoded again from the start,
    // overwriting the partial copy.
    auto encode = [&cp1251](const QString& text, std::vector<char>& bytes) {
        // Numbers and Latin letters are the same bytes in windows-1251.
        bytes.resize(std::size_t(text.size()) + 1);
        qsizetype i = 0;
        for (const QChar c : text) {
            if (c.unicode() >= 0x80)
                break;
            bytes[std::size_t(i++)] = char(c.unicode());
        }
        if (i == text.size()) {
            bytes[std::size_t(i)] = '\0';
            return bytes.data();
        }
        bytes.resize(std::size_t(cp1251.requiredSpace(text.size())) + 1);
        char* end = cp1251.appendToBuffer(bytes.data(), text);
        *end = '\0';
        return bytes.data();
    };
    for (const Entry& e : entries) {
        // The && chain stops at the first failing call, so a record never gets its amount after
        // its number failed.
        ok = dbf.AppendRecord() && dbf.SetFieldValue(0, encode(e.abonent, abonent)) &&
             dbf.SetFieldValue(1, encode(e.amount, amount));
        if (!ok)
            break;
        if (job)
            job->SetRows(++written); // a cancel stops here; the writer leaves nothing
    }
    if (job) {
        // Everything on the disk first: only the rename is left for the commit.
        ok = ok && dbf.Flush();
        if (ok)
            job->Commit([&] { ok = dbf.Close(); });
    } else {
        ok = ok && dbf.Close();
    }
    if (!ok)
        failed(QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason(dbf.Error())) + kept());
}
