#include "cli/CCompareCommand.h"

#include "shell/CAppCore.h"
#include "billing/CBillComparison.h"
#include "cli/CCsv.h"
#include "shell/jobs/CJobContext.h"
#include "cli/CProgressLine.h"
#include "shell/CSettings.h"
#include "cli/CliOptions.h"

QList<QCommandLineOption> CCompareCommand::Options() const
{
    return {{QStringLiteral("month"), QStringLiteral("the month to compare with the one before"),
             QStringLiteral("YYYY-MM")}};
}

QString CCompareCommand::Validate(const QCommandLineParser& args) const
{
    return CliOptions::CheckMonth(args);
}

int CCompareCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    job.SetStage(CBillComparison::kTitle);
    const QList<QStringList> rows = CBillComparison::Run(
        core.Db().DBTariff(), core.Db().CountryDatabaseName(), &core.Log(),
        CliOptions::ParseMonth(args.value(QStringLiteral("month"))), core.Settings().compareThreshold, &job);
    progress.Clear();
    if (!Csv::WriteTable(context.Out(), CBillComparison::kFields, rows))
        return context.FinishOutput();
    return CCliContext::kOk;
}
