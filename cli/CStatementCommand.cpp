/*
 * Produces one subscriber's rated calls for a period as CSV, and with --xlsx also a workbook. Run
 * fills a CRatingStatements::Request from the options and CSubscriberStatement streams the query
 * into a CRowReader. Without --xlsx each row is quoted and written as soon as it is read. With
 * --xlsx the rows go to a CRowSpool temporary file while four columns are summed. The workbook is
 * then filled and saved, and the spool is rewound to write the same CSV. Every write to standard
 * output is checked, and FinishOutput supplies the status on a failure.
 */
#include "cli/CStatementCommand.h"
#include "cli/CliMessages.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/CAppCore.h"
#include "shell/EscapedText.h"
#include "cli/CCsv.h"
#include "shell/db/CDbError.h"
#include "shell/jobs/CJobContext.h"
#include "cli/CProgressLine.h"
#include "shell/CDecimalSum.h"
#include "shell/db/CRowReader.h"
#include "shell/db/CRowSpool.h"
#include "billing/CSubscriberStatement.h"
#include "cli/CliOptions.h"
#include "cli/CliWorkbook.h"
#include "shell/ResultNames.h"

#include <QTextStream>

QList<QCommandLineOption> CStatementCommand::Options() const
{
    return {
        {QStringLiteral("abonent"), QStringLiteral("subscriber number"), QStringLiteral("NNNNNN")},
        {QStringLiteral("from"), QStringLiteral("first day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("to"), QStringLiteral("last day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("archive"), QStringLiteral("archive year"), QStringLiteral("YYYY")},
        {QStringLiteral("successful"), QStringLiteral("only calls longer than 0 seconds")},
        {QStringLiteral("xlsx"), QStringLiteral("workbook to write"), QStringLiteral("FILE")},
    };
}

QStringList CStatementCommand::OutputOptions() const
{
    return {QStringLiteral("xlsx")};
}

QString CStatementCommand::Validate(const QCommandLineParser& args) const
{
    // Exactly six digits; shorter, longer or non-digit numbers are rejected.
    static const QRegularExpression number(QStringLiteral("^[0-9]{6}$"));
    if (!args.isSet(QStringLiteral("abonent")))
        return CliMessages::Required(QStringLiteral("abonent"));
    if (!number.match(args.value(QStringLiteral("abonent"))).hasMatch())
        return CliMessages::WantsAbonent();
    if (QString problem = CliOptions::CheckPeriod(args); !problem.isEmpty())
        return problem;
    return CliOptions::CheckArchive(args);
}

int CStatementCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    CRatingStatements::Request request;
    request.abonent = args.value(QStringLiteral("abonent"));
    request.from = CliOptions::ParseDate(args.value(QStringLiteral("from")));
    request.to = CliOptions::ParseDate(args.value(QStringLiteral("to")));
    // 0 means no archive year was given.
    request.archiveYear = args.isSet(QStringLiteral("archive")) ? args.value(QStringLiteral("archive")).toInt() : 0;
    request.successfulOnly = args.isSet(QStringLiteral("successful"));

    // The job runs in place; a terminal sees how far it is.
    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    job.SetStage(QStringLiteral("Выписка абоненту ") + request.abonent);
    const CSubscriberStatement statement(core.Db().DBTariff(), core.Db().CountryDatabaseName());
    // Rows straight from the server: nothing between the server's text and the output.
    CRowReader reader(core.Db().DBTariff(), &core.Log());
    // The query is issued here; the header and the column count are read from the reader
    // afterwards.
    statement.Stream(reader, request);
    const QStringList header = reader.Fields();
    const int columns = reader.Columns();

    // Without a workbook the rows go straight from the server to the output;
    // a result cut off on the way throws and never passes for a whole statement.
    if (!args.isSet(QStringLiteral("xlsx"))) {
        // The progress line is erased before the first byte of CSV reaches the terminal.
        progress.Clear();
        if (!Csv::WriteRow(context.Out(), header))
            return context.FinishOutput();
        QString line;
        for (;;) {
            try {
                if (!reader.Next())
                    break;
            } catch (const CDbError& e) {
                // The reader's error is rethrown with a prefix saying the statement was
                // interrupted. Rows already written stay on the output.
                throw CDbError(QStringLiteral("Выписка прервана: ") + e.Text());
            }
            line.clear();
            // Each field is quoted by Csv::Field and the fields are joined with commas, one line
            // per row.
            for (int i = 0; i < columns; ++i) {
                if (i > 0)
                    line += QLatin1Char(',');
                line += Csv::Field(reader.Text(i));
            }
            line += QLatin1Char('\n');
            context.Out() << line;
            // The stream status is checked after every row, so a closed pipe stops the read at
            // once.
            if (context.Out().status() != QTextStream::Ok)
                return context.FinishOutput();
        }
        context.Out().flush();
        if (context.Out().status() != QTextStream::Ok)
            return context.FinishOutput();
        return CCliContext::kOk;
    }

    // The workbook needs the number of rows and their totals before its first
    // row: the rows wait in a temporary file, not in memory.
    auto spool = std::make_shared<CRowSpool>();
    QString spoolError;
    if (!spool->Open(&spoolError)) {
        progress.Clear();
        context.Err() << TerminalText(spoolError) << '\n';
        return CCliContext::kFileError;
    }
    // Running totals of four columns by position (2, 5, 6, 7). row.value gives an empty string
    // when a row has fewer columns.
    CDecimalSum sums[4];
    const int sumColumns[4] = {2, 5, 6, 7}; // length, the two prices, impulses
    QStringList row;
    while (reader.Next()) {
        row.clear();
        for (int i = 0; i < columns; ++i)
            row << reader.Text(i);
        for (int i = 0; i < 4; ++i)
            sums[i].Add(row.value(sumColumns[i]));
        // A failed append stops the reading; Finish is still checked below.
        if (!spool->Append(row))
            break;
        // Reports the rows read so far to the progress line.
        job.SetRows(reader.RowsRead());
    }
    // The reader is closed before the workbook is built; the rows now come only from the spool.
    reader.Close();
    if (!spool->Finish()) {
        progress.Clear();
        context.Err() << TerminalText(spool->Error()) << '\n';
        return CCliContext::kFileError;
    }
    const CStatementExport::Totals totals{sums[0].Text(), sums[1].Text(), sums[2].Text(), sums[3].Text()};
    // The row count the workbook needs before its first row.
    const int n = int(spool->Count());

    // Files first, as in the summary; standard output last.
    if (args.isSet(QStringLiteral("xlsx"))) {
        C2Excel excel;
        excel.SetLog(&context.Core().Log());
        const QString templatePath = AppFiles::TemplatePath(CStatementExport::TemplateFile(true, true));
        if (!excel.OpenTemplate(templatePath)) {
            progress.Clear();
            context.Err() << C2Excel::kNoTemplate << ' ' << templatePath << '\n';
            return CCliContext::kFileError;
        }
        // The spool is shared with the filler, which reads the rows from it.
        CStatementExport::Fill(excel, spool, n, totals, CSubscriberStatement::Title(request.abonent), request.from,
                               request.to);
        job.SetStage(QStringLiteral("Книга ") + args.value(QStringLiteral("xlsx")));
        // Save reports through CExportError, which becomes kFileError with the text made
        // terminal-safe.
        try {
            CliWorkbook::Save(excel, args.value(QStringLiteral("xlsx")),
                              ResultNames::Statement(request.abonent, request.from, request.to), context.Err(), &job);
        } catch (const CExportError& e) {
            progress.Clear();
            context.Err() << TerminalText(QString::fromStdString(e.what())) << '\n';
            return CCliContext::kFileError;
        }
    }
    progress.Clear();
    // Standard output gets the rows again from the temporary file.
    if (!spool->Rewind() || !Csv::WriteRow(context.Out(), header))
        return context.FinishOutput();
    while (spool->Next(row))
        if (!Csv::WriteRow(context.Out(), row))
            return context.FinishOutput();
    context.Out().flush();
    if (context.Out().status() != QTextStream::Ok)
        return context.FinishOutput();
    return CCliContext::kOk;
}
