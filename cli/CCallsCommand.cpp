/*
 * Implements the `calls` command: it checks the calling-side, called-side, close-reason and period
 * options, turns them into a CCallFilter and writes the matching call records as CSV under
 * CCallStatements::kTitles. Run first counts the matches with one pager to fix an extent. With
 * --xlsx a second pager, bounded by that extent's last id, feeds CCallExport::Build, and a CsvTee
 * copies each row the builder reads into the CSV. Without --xlsx the first pager opens a reader
 * that streams the rows. Output failures end through FinishOutput; template and save failures end
 * with kFileError.
 */
#include "cli/CCallsCommand.h"
#include "cli/CliMessages.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/CAppCore.h"
#include "shell/EscapedText.h"
#include "stats/CCallPager.h"
#include "cli/CCsv.h"
#include "shell/db/CRowReader.h"
#include "export/CellRef.h"
#include "cli/CliOptions.h"
#include "cli/CliWorkbook.h"
#include "shell/ResultNames.h"
#include "shell/FieldText.h"

#include <QTextStream>

namespace {

constexpr int kPageSize = 5000;

// Codes as the switch keeps them: digits (a country or reason code is a number).
QString CheckCode(const QCommandLineParser& args, const QString& option, bool number)
{
    // An unset option passes: the empty string means no problem, and callers stop at the first
    // non-empty one.
    if (!args.isSet(option))
        return {};
    // At most nine digits, so a value that passes always fits the int that Filter reads with toInt
    // (999999999 is below 2^31).
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    // Letters and digits only, one to eight of them: --in-zone AB12 passes, --in-zone A-1 does
    // not.
    static const QRegularExpression code(QStringLiteral("^[0-9A-Za-z]{1,8}$"));
    const QString value = args.value(option);
    if (!(number ? digits : code).match(value).hasMatch())
        return number ? CliMessages::WantsNumber(option, value) : CliMessages::WantsCode(option, value);
    return {};
}

// The workbook's rows written as CSV on their way: the records are read
// once for both (a second read of a million records cost as much again).
class CsvTee : public CRowSource {
public:
    // The stream is held by reference and must outlive the tee; in Run it is the context's
    // standard output.
    CsvTee(std::shared_ptr<CRowSource> rows, QTextStream& out)
        : m_rows(std::move(rows))
        , m_out(out)
    {
    }
    bool Next(QStringList& row) override
    {
        // The end of the wrapped source ends the tee too, without writing a CSV line.
        if (!m_rows->Next(row))
            return false;
        // After a failed write m_ok stays false and the && skips later writes, yet the row is
        // still returned, so the workbook still gets every row.
        m_ok = m_ok && Csv::WriteRow(m_out, row);
        return true;
    }
    bool Ok() const { return m_ok; }

private:
    std::shared_ptr<CRowSource> m_rows;
    QTextStream& m_out;
    bool m_ok = true;
};

} // namespace

QList<QCommandLineOption> CCallsCommand::Options() const
{
    return {
        {QStringLiteral("in-country"), QStringLiteral("calling country code"), QStringLiteral("C")},
        {QStringLiteral("in-zone"), QStringLiteral("calling zone"), QStringLiteral("Z")},
        {QStringLiteral("in-ind"), QStringLiteral("calling index"), QStringLiteral("I")},
        {QStringLiteral("out-country"), QStringLiteral("called country code"), QStringLiteral("C")},
        {QStringLiteral("out-zone"), QStringLiteral("called zone"), QStringLiteral("Z")},
        {QStringLiteral("out-ind"), QStringLiteral("called index"), QStringLiteral("I")},
        {QStringLiteral("reason"), QStringLiteral("close reason code"), QStringLiteral("R")},
        {QStringLiteral("from"), QStringLiteral("first day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("to"), QStringLiteral("last day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("xlsx"), QStringLiteral("workbook to write"), QStringLiteral("FILE")},
    };
}

QString CCallsCommand::Validate(const QCommandLineParser& args) const
{
    for (const char* side : {"in", "out"}) {
        const QString country = QStringLiteral("%1-country").arg(QLatin1String(side));
        const QString zone = QStringLiteral("%1-zone").arg(QLatin1String(side));
        const QString ind = QStringLiteral("%1-ind").arg(QLatin1String(side));
        // The browser's nesting: a zone counts only with its country, an index only with its zone.
        if (args.isSet(zone) && !args.isSet(country))
            return CliMessages::Needs(zone, country);
        if (args.isSet(ind) && !args.isSet(zone))
            return CliMessages::Needs(ind, zone);
        // After the nesting checks, each set value's form is checked: the country is a number, the
        // zone and index are codes, and the first problem found is returned.
        for (const auto& [option, number] : {std::pair{country, true}, {zone, false}, {ind, false}})
            if (QString problem = CheckCode(args, option, number); !problem.isEmpty())
                return problem;
    }
    if (QString problem = CheckCode(args, QStringLiteral("reason"), true); !problem.isEmpty())
        return problem;
    const bool from = args.isSet(QStringLiteral("from"));
    const bool to = args.isSet(QStringLiteral("to"));
    // Both days or neither: --from without --to is refused, as is --to alone.
    if (from != to)
        return CliMessages::FromAndTo();
    // The period's own check runs only when both days are given.
    return from ? CliOptions::CheckPeriod(args) : QString();
}

// Each use flag mirrors whether its option was set, and a value is read only then, so unset fields
// keep CCallFilter's defaults.
CCallFilter CCallsCommand::Filter(const QCommandLineParser& args)
{
    auto side = [&args](const char* name) {
        const QString s = QLatin1String(name);
        CCallFilter::Side chosen;
        chosen.useCountry = args.isSet(s + QStringLiteral("-country"));
        // toInt cannot fail here, because Validate let only one to nine digits through.
        if (chosen.useCountry)
            chosen.country = args.value(s + QStringLiteral("-country")).toInt();
        chosen.useZone = args.isSet(s + QStringLiteral("-zone"));
        if (chosen.useZone)
            chosen.zone = args.value(s + QStringLiteral("-zone"));
        chosen.useIndex = args.isSet(s + QStringLiteral("-ind"));
        if (chosen.useIndex)
            chosen.index = args.value(s + QStringLiteral("-ind"));
        return chosen;
    };
    CCallFilter f;
    f.in = side("in");
    f.out = side("out");
    f.useReason = args.isSet(QStringLiteral("reason"));
    if (f.useReason)
        f.reason = args.value(QStringLiteral("reason")).toInt();
    // Keyed on --from alone, since Validate refused --from without --to.
    f.usePeriod = args.isSet(QStringLiteral("from"));
    if (f.usePeriod) {
        f.from = CliOptions::ParseDate(args.value(QStringLiteral("from")));
        f.to = CliOptions::ParseDate(args.value(QStringLiteral("to")));
    }
    return f;
}

int CCallsCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    const CCallFilter filter = Filter(args);
    const QString database = core.Db().CountryDatabaseName();

    // The highest matching id now bounds both the workbook and the CSV, so
    // both hold the same records while the switch keeps writing.
    auto pager = std::make_shared<CCallPager>(core.Db().DBTariff(), database, filter, &core.Log());
    // Counted once, before anything is written: the count sizes the workbook, and its last id
    // bounds the second pager.
    const CCallPager::Extent extent = pager->Count();

    QTextStream& out = context.Out();
    const bool workbook = args.isSet(QStringLiteral("xlsx"));
    if (workbook) {
        C2Excel excel;
        excel.SetLog(&core.Log());
        const QString templatePath = AppFiles::TemplatePath(QStringLiteral("ConStat.xltx"));
        // Without the template nothing is written, not even the CSV titles.
        if (!excel.OpenTemplate(templatePath)) {
            context.Err() << C2Excel::kNoTemplate << ' ' << templatePath << '\n';
            return CCliContext::kFileError;
        }
        auto workbookPager = std::make_shared<CCallPager>(core.Db().DBTariff(), database, filter, &core.Log());
        // Nothing matched: no record written since may slip into the workbook.
        workbookPager->SetLastId(std::max<qint64>(extent.lastId, 0));
        // The titles go out before Build starts reading, so they come before the rows the tee
        // writes.
        if (!Csv::WriteRow(out, CCallStatements::kTitles))
            return context.FinishOutput();
        std::shared_ptr<CsvTee> tee;
        // Build gets a factory that wraps its row source in a CsvTee, and the tee is kept so its
        // write status can be checked after the workbook is done; if Build never calls the
        // factory, tee stays empty.
        CCallExport::Build(excel, workbookPager, extent.count, kPageSize, [&](std::shared_ptr<CRowSource> rows) {
            tee = std::make_shared<CsvTee>(std::move(rows), out);
            return tee;
        });
        // The workbook is saved before a broken CSV is reported, so a failed standard output still
        // leaves the file written.
        try {
            CliWorkbook::Save(excel, args.value(QStringLiteral("xlsx")), CCallStatements::FileName(filter),
                              context.Err(), nullptr);
        } catch (const CExportError& e) {
            context.Err() << TerminalText(QString::fromStdString(e.what())) << '\n';
            return CCliContext::kFileError;
        }
        if (tee && !tee->Ok())
            return context.FinishOutput();
    }

    // One ordered statement up to the counted records, read as the server
    // sends it (with --xlsx the workbook's read wrote them already).
    if (!workbook && !Csv::WriteRow(out, CCallStatements::kTitles))
        return context.FinishOutput();
    // With --xlsx the tee has already written these rows; with no match only the titles are
    // written.
    if (extent.count > 0 && !workbook) {
        CRowReader reader(core.Db().DBTariff(), &core.Log());
        pager->OpenAll(reader);
        QStringList texts;
        while (reader.Next()) {
            texts.clear();
            // Only the first kColumns fields of each row are taken, in the order of kTitles.
            for (int i = 0; i < CCallStatements::kColumns; ++i)
                texts << reader.Text(i);
            if (!Csv::WriteRow(out, texts))
                return context.FinishOutput();
        }
    }
    // Writes can sit in the stream's buffer; the flush makes a late failure show in status().
    out.flush();
    if (out.status() != QTextStream::Ok)
        return context.FinishOutput();
    return CCliContext::kOk;
}
