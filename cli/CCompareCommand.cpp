/*
 * Runs the compare command. It refuses a month that has not ended, connects, and runs
 * CBillComparison on the tariff database with the configured rise and drop thresholds under a
 * progress line. The rows go to standard output as CSV under CBillComparison's field names. Any
 * note the comparison leaves is printed on the error stream before the table.
 */
#include "cli/CCompareCommand.h"

#include "shell/CAppCore.h"
#include "billing/CBillComparison.h"
#include "cli/CCsv.h"
#include "shell/jobs/CJobContext.h"
#include "cli/CProgressLine.h"
#include "shell/CSettings.h"
#include "cli/CliOptions.h"
#include "billing/CMonthClose.h"
#include "shell/EscapedText.h"

#include <QDateTime>
#include <QTextStream>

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
    const QDate month = CliOptions::ParseMonth(args.value(QStringLiteral("month")));
    // A month still running compares figures that are still growing.
    if (const QString why = CMonthClose::NotClosable(month, QDateTime::currentDateTime()); !why.isEmpty()) {
        context.Err() << "pricel-cli: " << why << '\n';
        context.Err().flush();
        return CCliContext::kUsage;
    }
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    // Names the job's stage; the job reports its progress through the progress line's sink.
    job.SetStage(CBillComparison::kTitle);
    // Filled by the comparison only when it has something to report.
    QString note;
    const QList<QStringList> rows =
        CBillComparison::Run(core.Db().DBTariff(), core.Db().CountryDatabaseName(), &core.Log(), month,
                             core.Settings().compareThreshold, &job, core.Settings().compareDropThreshold, &note);
    // Cleared before any text, so the note starts on a clean line.
    progress.Clear();
    if (!note.isEmpty()) {
        context.Err() << "pricel-cli: " << EscapedText(note) << '\n';
        context.Err().flush();
    }
    // On a write failure the status comes from FinishOutput; a successful write returns kOk
    // without calling it.
    if (!Csv::WriteTable(context.Out(), CBillComparison::kFields, rows))
        return context.FinishOutput();
    return CCliContext::kOk;
}
