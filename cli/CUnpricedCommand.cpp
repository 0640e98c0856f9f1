#include "cli/CUnpricedCommand.h"
#include "shell/EscapedText.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/CAppCore.h"
#include "cli/CCsv.h"
#include "shell/jobs/CJobContext.h"
#include "cli/CProgressLine.h"
#include "billing/CUnpricedCalls.h"
#include "cli/CliOptions.h"
#include "cli/CliWorkbook.h"
#include "shell/ResultNames.h"

#include <QTextStream>

QList<QCommandLineOption> CUnpricedCommand::Options() const
{
    return {
        {QStringLiteral("from"), QStringLiteral("first day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("to"), QStringLiteral("last day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("archive"), QStringLiteral("archive year"), QStringLiteral("YYYY")},
        {QStringLiteral("xlsx"), QStringLiteral("workbook to write"), QStringLiteral("FILE")},
    };
}

QStringList CUnpricedCommand::OutputOptions() const
{
    return {QStringLiteral("xlsx")};
}

QString CUnpricedCommand::Validate(const QCommandLineParser& args) const
{
    if (QString problem = CliOptions::CheckPeriod(args); !problem.isEmpty())
        return problem;
    return CliOptions::CheckArchive(args);
}

int CUnpricedCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    const QDate from = CliOptions::ParseDate(args.value(QStringLiteral("from")));
    const QDate to = CliOptions::ParseDate(args.value(QStringLiteral("to")));
    const int archive = args.isSet(QStringLiteral("archive")) ? args.value(QStringLiteral("archive")).toInt() : 0;

    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    job.SetStage(CUnpricedCalls::kTitle);
    CUnpricedCalls report(core.Db().DBTariff(), core.Db().CountryDatabaseName(), &core.Log());
    const CUnpricedCalls::Result result = report.Run(from, to, archive, &job);

    QTextStream& err = context.Err();
    if (args.isSet(QStringLiteral("xlsx"))) {
        C2Excel excel;
        excel.SetLog(&core.Log());
        const QString templatePath = AppFiles::TemplatePath(QLatin1String(CUnpricedCalls::kTemplate));
        if (!excel.OpenTemplate(templatePath)) {
            progress.Clear();
            err << C2Excel::kNoTemplate << ' ' << templatePath << '\n';
            return CCliContext::kFileError;
        }
        CUnpricedCalls::Fill(excel, result, from, to);
        job.SetStage(QStringLiteral("Книга ") + args.value(QStringLiteral("xlsx")));
        try {
            CliWorkbook::Save(excel, args.value(QStringLiteral("xlsx")),
                              ResultNames::Titled(CUnpricedCalls::kTitle, from, to), context.Err(), &job);
        } catch (const CExportError& e) {
            progress.Clear();
            err << TerminalText(QString::fromStdString(e.what())) << '\n';
            return CCliContext::kFileError;
        }
    }
    progress.Clear();
    if (!Csv::WriteTable(context.Out(), CUnpricedCalls::kFields, result.rows))
        return context.FinishOutput();
    return CCliContext::kOk;
}
