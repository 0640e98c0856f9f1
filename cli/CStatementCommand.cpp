#include "CStatementCommand.h"

#include "AppFiles.h"
#include "C2Excel.h"
#include "CAppCore.h"
#include "EscapedText.h"
#include "CCsv.h"
#include "CDbError.h"
#include "CJobContext.h"
#include "CProgressLine.h"
#include "CQueryRows.h"
#include "CSubscriberStatement.h"
#include "CliOptions.h"
#include "CliWorkbook.h"
#include "ResultNames.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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
    static const QRegularExpression number(QStringLiteral("^[0-9]{6}$"));
    if (!args.isSet(QStringLiteral("abonent")))
        return QStringLiteral("--abonent is required");
    if (!number.match(args.value(QStringLiteral("abonent"))).hasMatch())
        return QStringLiteral("--abonent wants six digits: zone and index");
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
    request.archiveYear = args.isSet(QStringLiteral("archive")) ? args.value(QStringLiteral("archive")).toInt() : 0;
    request.successfulOnly = args.isSet(QStringLiteral("successful"));

    // The job runs in place; a terminal sees how far it is.
    CProgressLine progress(context.Err(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    job.SetStage(QStringLiteral("Выписка абоненту ") + request.abonent);
    const CSubscriberStatement statement(core.Db().DBTariff(), core.Db().CountryDatabaseName());
    QSqlQuery query = statement.Open(request);

    // Without a workbook the rows go straight from the server to the output.
    if (!args.isSet(QStringLiteral("xlsx"))) {
        const QSqlRecord record = query.record();
        const int columns = record.count();
        QStringList header;
        for (int i = 0; i < columns; ++i)
            header << record.fieldName(i);
        progress.Clear();
        if (!Csv::WriteRow(context.Out(), header))
            return context.FinishOutput();
        while (query.next())
            if (!Csv::WriteRecord(context.Out(), query, columns))
                return context.FinishOutput();
        // A result cut off on the way must not pass for a whole statement.
        if (query.lastError().isValid())
            throw CDbError(QStringLiteral("Выписка прервана: ") + query.lastError().text());
        context.Out().flush();
        if (context.Out().status() != QTextStream::Ok)
            return context.FinishOutput();
        return CCliContext::kOk;
    }

    // The workbook needs the number of rows before its first row.
    const CQueryTexts result = CQueryTexts::Read(query, &job);
    const QStringList header = result.fields;
    const QList<QStringList>& rows = result.rows;

    // Files first, as in the summary; standard output last.
    if (args.isSet(QStringLiteral("xlsx"))) {
        C2Excel excel;
        excel.SetLog(&context.Core().Log());
        const QString templatePath
            = AppFiles::TemplatePath(CStatementExport::TemplateFile(true, true));
        if (!excel.OpenTemplate(templatePath)) {
            progress.Clear();
            context.Err() << C2Excel::kNoTemplate << ' ' << templatePath << '\n';
            return CCliContext::kFileError;
        }
        CStatementExport::Fill(excel, rows, CStatementExport::Sum(rows), CSubscriberStatement::Title(request.abonent),
                               request.from, request.to);
        job.SetStage(QStringLiteral("Книга ") + args.value(QStringLiteral("xlsx")));
        excel.SetRowProgress([&job](qint64 written) { job.SetRows(written); });
        try {
            CliWorkbook::Save(excel, args.value(QStringLiteral("xlsx")),
                              ResultNames::Statement(request.abonent, request.from, request.to), context.Err());
        } catch (const CExportError& e) {
            progress.Clear();
            context.Err() << TerminalText(QString::fromStdString(e.what())) << '\n';
            return CCliContext::kFileError;
        }
    }
    progress.Clear();
    if (!Csv::WriteTable(context.Out(), header, rows))
        return context.FinishOutput();
    return CCliContext::kOk;
}
