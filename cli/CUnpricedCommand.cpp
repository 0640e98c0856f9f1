/*
 * Implements the `unpriced` command. Run relies on Validate having checked the dates, because it
 * parses them without testing the result. Both branches report progress through one CJobContext on
 * a progress line. With --by-subscriber, the unpriced lines of a CReconciliation run become the
 * CSV. Otherwise CUnpricedCalls builds the rows, --xlsx adds a workbook filled from a template,
 * and the same rows are then printed as CSV. The progress line is cleared before every error
 * message or CSV output, so the two never mix on standard error.
 */
#include "cli/CUnpricedCommand.h"
#include "shell/EscapedText.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/CAppCore.h"
#include "cli/CCsv.h"
#include "shell/jobs/CJobContext.h"
#include "cli/CProgressLine.h"
#include "billing/CReconciliation.h"
#include "billing/CUnpricedCalls.h"
#include "cli/CliOptions.h"
#include "cli/CliWorkbook.h"
#include "shell/ResultNames.h"

#include <QTextStream>

namespace {

// As reconciliation-subscribers.csv names them.
const QStringList kBySubscriberFields{QStringLiteral("abonent"), QStringLiteral("cause"), QStringLiteral("calls"),
                                      QStringLiteral("minutes"), QStringLiteral("summary_minutes")};

} // namespace

// --by-subscriber is the only flag here. The other options each take the value named in their
// third string.
QList<QCommandLineOption> CUnpricedCommand::Options() const
{
    return {
        {QStringLiteral("from"), QStringLiteral("first day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("to"), QStringLiteral("last day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("archive"), QStringLiteral("archive year"), QStringLiteral("YYYY")},
        {QStringLiteral("xlsx"), QStringLiteral("workbook to write"), QStringLiteral("FILE")},
        {QStringLiteral("by-subscriber"), QStringLiteral("per subscriber and cause (CSV only)")},
    };
}

// Only --xlsx names a file that this command writes.
QStringList CUnpricedCommand::OutputOptions() const
{
    return {QStringLiteral("xlsx")};
}

QString CUnpricedCommand::Validate(const QCommandLineParser& args) const
{
    // The checks run in order: period, then the option combination, then archive year. Only the
    // first problem found is reported.
    if (QString problem = CliOptions::CheckPeriod(args); !problem.isEmpty())
        return problem;
    if (args.isSet(QStringLiteral("by-subscriber")) && args.isSet(QStringLiteral("xlsx")))
        return QStringLiteral("--by-subscriber пишет только CSV: без --xlsx (книга — по направлениям)");
    return CliOptions::CheckArchive(args);
}

int CUnpricedCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    const QDate from = CliOptions::ParseDate(args.value(QStringLiteral("from")));
    const QDate to = CliOptions::ParseDate(args.value(QStringLiteral("to")));
    // Without --archive the year is 0, which CliOptions reserves for the live table.
    const int archive = args.isSet(QStringLiteral("archive")) ? args.value(QStringLiteral("archive")).toInt() : 0;

    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    job.SetStage(CUnpricedCalls::kTitle);
    if (args.isSet(QStringLiteral("by-subscriber"))) {
        // The reconciliation's own lines, so the figures are those of a closed month.
        CReconciliation reconciliation(core.Db().DBTariff(), core.Db().CountryDatabaseName(), &core.Log());
        const CReconciliation::Result reconciled = reconciliation.Run(from, to, archive, &job);
        QList<QStringList> rows;
        // Column 1 of a reconciliation line marks it as unpriced and is dropped. Columns 0 and 2
        // to 5 fill the five fields in order, and value() yields an empty string for any column a
        // short line lacks.
        for (const QStringList& line : reconciled.subscribers)
            if (line.value(1) == CReconciliation::kUnpriced)
                rows.append({line.value(0), line.value(2), line.value(3), line.value(4), line.value(5)});
        progress.Clear();
        // If the write fails, FinishOutput decides the exit status.
        if (!Csv::WriteTable(context.Out(), kBySubscriberFields, rows))
            return context.FinishOutput();
        return CCliContext::kOk;
    }
    CUnpricedCalls report(core.Db().DBTariff(), core.Db().CountryDatabaseName(), &core.Log());
    const CUnpricedCalls::Result result = report.Run(from, to, archive, &job);

    QTextStream& err = context.Err();
    if (args.isSet(QStringLiteral("xlsx"))) {
        C2Excel excel;
        excel.SetLog(&core.Log());
        const QString templatePath = AppFiles::TemplatePath(QLatin1String(CUnpricedCalls::kTemplate));
        // A missing template ends the command with a file error before any CSV is written.
        if (!excel.OpenTemplate(templatePath)) {
            progress.Clear();
            err << C2Excel::kNoTemplate << ' ' << templatePath << '\n';
            return CCliContext::kFileError;
        }
        CUnpricedCalls::Fill(excel, result, from, to);
        job.SetStage(QStringLiteral("Книга ") + args.value(QStringLiteral("xlsx")));
        try {
            // When --xlsx names a folder, Save builds the file name from the title and period and
            // reports the chosen path on standard error.
            CliWorkbook::Save(excel, args.value(QStringLiteral("xlsx")),
                              ResultNames::Titled(CUnpricedCalls::kTitle, from, to), context.Err(), &job);
        } catch (const CExportError& e) {
            progress.Clear();
            err << TerminalText(QString::fromStdString(e.what())) << '\n';
            return CCliContext::kFileError;
        }
    }
    // The CSV is printed even after a workbook was saved, so --xlsx adds an output rather than
    // replacing the CSV.
    progress.Clear();
    if (!Csv::WriteTable(context.Out(), CUnpricedCalls::kFields, result.rows))
        return context.FinishOutput();
    return CCliContext::kOk;
}
