/*
 * Produces the summary over every subscriber for a period as CSV, optionally also as a DBF file
 * and a workbook. Run parses the period, the archive year and --split, and lets CSummaryStatement
 * run its query into a CRowReader. It reads the whole result into memory with CQueryTexts. The
 * rows are then written to the DBF, then to the workbook, and last to standard output. A failure
 * in either file returns kFileError before any CSV is printed.
 */
#include "cli/CSummaryCommand.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/CAppCore.h"
#include "shell/EscapedText.h"
#include "cli/CCsv.h"
#include "shell/jobs/CJobContext.h"
#include "cli/CProgressLine.h"
#include "shell/db/CQueryRows.h"
#include "shell/db/CRowReader.h"
#include "billing/CSubscriberStatement.h"
#include "billing/CSummaryStatement.h"
#include "cli/CliOptions.h"
#include "cli/CliWorkbook.h"
#include "shell/ResultNames.h"

#include <QSqlQuery>
#include <QTextStream>

QList<QCommandLineOption> CSummaryCommand::Options() const
{
    return {
        {QStringLiteral("from"), QStringLiteral("first day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("to"), QStringLiteral("last day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("archive"), QStringLiteral("archive year"), QStringLiteral("YYYY")},
        {QStringLiteral("split"), QStringLiteral("one row per subscriber, tariff group and price period")},
        {QStringLiteral("dbf"), QStringLiteral("DBF file to write"), QStringLiteral("FILE")},
        {QStringLiteral("xlsx"), QStringLiteral("workbook to write"), QStringLiteral("FILE")},
    };
}

QStringList CSummaryCommand::OutputOptions() const
{
    return {QStringLiteral("dbf"), QStringLiteral("xlsx")};
}

QString CSummaryCommand::Validate(const QCommandLineParser& args) const
{
    if (QString problem = CliOptions::CheckPeriod(args); !problem.isEmpty())
        return problem;
    return CliOptions::CheckArchive(args);
}

int CSummaryCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    const QDate from = CliOptions::ParseDate(args.value(QStringLiteral("from")));
    const QDate to = CliOptions::ParseDate(args.value(QStringLiteral("to")));
    // 0 means no archive year was given.
    const int archive = args.isSet(QStringLiteral("archive")) ? args.value(QStringLiteral("archive")).toInt() : 0;

    // The work tables are temporary tables of this run's connection: no other
    // run sees them, and they go when the run ends.
    // The job runs in place; a terminal sees how far it is.
    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    job.SetStage(QStringLiteral("Сводная по всем абонентам"));
    CSummaryStatement summary(core.Db().DBTariff(), core.Db().CountryDatabaseName(), &core.Log());
    CRowReader reader(core.Db().DBTariff(), &core.Log());
    summary.Run(reader, from, to, archive, args.isSet(QStringLiteral("split")));
    // All rows are held in memory; the job reports progress while they are read.
    const CQueryTexts result = CQueryTexts::Read(reader, &job);
    reader.Close();
    const QStringList header = result.fields;
    const QList<QStringList>& rows = result.rows;

    // Files first: a refused DBF must not look like a finished run.
    QTextStream& err = context.Err();
    if (args.isSet(QStringLiteral("dbf"))) {
        // CheckFits runs on every entry before the file is opened. A misfit is logged and reported
        // without writing.
        const QList<CSummaryDbf::Entry> entries = CSummaryDbf::Entries(rows, {});
        QString problem = CSummaryDbf::CheckFits(entries);
        job.SetStage(QStringLiteral("Файл DBF ") + args.value(QStringLiteral("dbf")));
        if (!problem.isEmpty())
            core.Log().Write(QStringLiteral("\n") + problem + QStringLiteral("\n"));
        else
            try {
                CSummaryDbf::Write(args.value(QStringLiteral("dbf")), entries, &job, &core.Log());
            } catch (const CFileError& e) {
                // A write failure becomes the same problem text as a misfit, so both end in one
                // exit path.
                problem = e.Text();
            }
        if (!problem.isEmpty()) {
            progress.Clear();
            err << TerminalText(problem) << '\n';
            return CCliContext::kFileError;
        }
    }
    if (args.isSet(QStringLiteral("xlsx"))) {
        C2Excel excel;
        excel.SetLog(&context.Core().Log());
        const QString templatePath = AppFiles::TemplatePath(QLatin1String(CSummaryExport::kTemplate));
        if (!excel.OpenTemplate(templatePath)) {
            progress.Clear();
            err << C2Excel::kNoTemplate << ' ' << templatePath << '\n';
            return CCliContext::kFileError;
        }
        // The totals are computed from the same in-memory rows that fill the sheet.
        CSummaryExport::Fill(excel, rows, CSummaryExport::Sum(rows), from, to);
        job.SetStage(QStringLiteral("Книга ") + args.value(QStringLiteral("xlsx")));
        try {
            CliWorkbook::Save(excel, args.value(QStringLiteral("xlsx")), ResultNames::Summary(from, to), context.Err(),
                              &job);
        } catch (const CExportError& e) {
            progress.Clear();
            err << TerminalText(QString::fromStdString(e.what())) << '\n';
            return CCliContext::kFileError;
        }
    }

    progress.Clear();
    // CSV last; a failed write leaves the status to FinishOutput.
    if (!Csv::WriteTable(context.Out(), header, rows))
        return context.FinishOutput();
    return CCliContext::kOk;
}
