#include "cli/CCloseMonthCommand.h"
#include "cli/CliMessages.h"

#include "shell/EscapedText.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/CAppCore.h"
#include "export/CCentreReport.h"
#include "cli/CCsv.h"
#include "export/CDialerHandoff.h"
#include "shell/jobs/CJobContext.h"
#include "shell/CLogFile.h"
#include "billing/CMonthClose.h"
#include "cli/CProgressLine.h"
#include "shell/CSettings.h"
#include "cli/CliOptions.h"

#include <QFileInfo>
#include <QTextStream>

QList<QCommandLineOption> CCloseMonthCommand::Options() const
{
    return {
        {QStringLiteral("month"), QStringLiteral("the month to close"), QStringLiteral("YYYY-MM")},
        {QStringLiteral("out"), QStringLiteral("the folder that holds the closed months"), QStringLiteral("DIR")},
        {QStringLiteral("force"), QStringLiteral("close a closed month again, keeping the old folder")},
        {QStringLiteral("send"), QStringLiteral("hand each centre's letter to the dialer")},
    };
}

QString CCloseMonthCommand::Validate(const QCommandLineParser& args) const
{
    if (QString problem = CliOptions::CheckMonth(args); !problem.isEmpty())
        return problem;
    if (!args.isSet(QStringLiteral("out")) || args.value(QStringLiteral("out")).isEmpty())
        return CliMessages::WantsOutFolder();
    const QFileInfo out(args.value(QStringLiteral("out")));
    if (out.exists() && !out.isDir())
        return CliMessages::OutIsAFile(out.filePath());
    return {};
}

int CCloseMonthCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    QTextStream& err = context.Err();
    const QDate month = CliOptions::ParseMonth(args.value(QStringLiteral("month")));
    if (!core.Db().DBCountry().isOpen()) {
        err << "the call-record database is not connected\n";
        return CCliContext::kDbError;
    }

    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    CMonthClose close({core.Db().DBTariff(), core.Db().DBCountry(), core.Db().CountryDatabaseName(), &core.Log(),
                       core.Settings().compareThreshold,
                       [](const QString& file) { return AppFiles::TemplatePath(file); }});
    CMonthClose::Result result;
    try {
        result = close.Run(args.value(QStringLiteral("out")), month, args.isSet(QStringLiteral("force")), &job);
    } catch (const CMonthClose::AlreadyClosed& e) {
        progress.Clear();
        err << EscapedText(QString::fromStdString(e.what())) << '\n';
        return kAlreadyClosed;
    } catch (const CFileError& e) {
        progress.Clear();
        const QString text = e.Text();
        err << EscapedText(text) << '\n'
            << QStringLiteral("Месяц %1 не закрыт: ни одного его файла не осталось.\n")
                   .arg(CMonthClose::FolderName(month));
        core.Log().Write(QStringLiteral("\n: Закрытие месяца %1 не удалось: %2\n")
                             .arg(CMonthClose::FolderName(month), EscapedText(text)));
        return CCliContext::kFileError;
    }
    progress.Clear();
    core.Log().Write(
        QStringLiteral("\n: Месяц %1 закрыт: %2\n").arg(CMonthClose::FolderName(month), EscapedText(result.folder)));
    if (!result.replaced.isEmpty())
        err << "pricel-cli: the earlier close of the month was kept as " << result.replaced << '\n';

    int status = CCliContext::kOk;
    if (args.isSet(QStringLiteral("send"))) {
        // The month is in place; the letters go to the dialer as `report --send` hands them.
        CDialerHandoff dialer(core.Settings().dialerini, &core.Log());
        CJobContext sendJob(core.Db().DBCountry(), progress.Sink());
        const CCentreReport::SendResult r = CCentreReport::Send(
            sendJob, dialer, CCentreReport::Centres(core.Db().DBCountry()), month.year(), month.month(),
            CCentreReport::DefaultTemplate(), &core.Log(), {}, [&dialer] { return dialer.NotifyDialer(); });
        progress.Clear();
        if (r.failed || r.busy) {
            err << "pricel-cli: the month is closed in " << EscapedText(result.folder) << ", but "
                << (r.busy ? QStringLiteral("the dialer's files were held by another program")
                           : QString::number(r.failed) + QStringLiteral(" letter(s) could not be handed to the dialer"))
                << " (" << EscapedText(r.errors.value(0)) << "); Log.txt says why.";
            if (!r.handed.isEmpty())
                err << " Handed over already: " << EscapedText(r.handed.join(QStringLiteral(", "))) << '.';
            err << " Send the others again with: pricel-cli report --month " << CMonthClose::FolderName(month)
                << " --centre ID --send\n";
            status = CCliContext::kFileError;
        }
        if (r.notNotified)
            err << "pricel-cli: the dialer's window \"Dialer\" was not found; the letters wait for its next reading "
                   "of the job list\n";
    }
    err.flush();

    // The manifest, with the folder's path in front of each file.
    QList<QStringList> lines;
    for (const CMonthClose::File& f : result.files)
        lines.append({result.folder + QLatin1Char('/') + f.name, QString::number(f.rows), QString::number(f.bytes)});
    if (!Csv::WriteTable(context.Out(), {QStringLiteral("file"), QStringLiteral("rows"), QStringLiteral("bytes")},
                         lines))
        return context.FinishOutput();
    return status;
}
