/*
 * Runs the close-month command. It refuses a month that has not ended, connects, and fills
 * CMonthClose inputs from the core's databases, thresholds and a record of the program, the
 * rating-statement kind and the server version. It then runs the close under a progress line. The
 * three close failures caught here each map to their own exit status. After a good close it
 * reports on the error stream what needs a look, may hand each centre's letter to the dialer, and
 * writes the manifest to standard output. Later checks override the status set by earlier ones,
 * and an output failure overrides them all.
 */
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
#include "billing/CRatingStatements.h"
#include "shell/BuildStamp.h"
#include "shell/CError.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>

namespace {

// The server's version for the close's record; empty when it will not say.
QString ServerVersion(QSqlDatabase db)
{
    // Runs on the tariff connection. A failed exec or a missing row gives an empty string, so the
    // record's server field is left empty and the close still goes on.
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select version()")) && q.next() ? q.value(0).toString() : QString();
}

} // namespace

QList<QCommandLineOption> CCloseMonthCommand::Options() const
{
    return {
        {QStringLiteral("month"), QStringLiteral("the month to close"), QStringLiteral("YYYY-MM")},
        {QStringLiteral("out"), QStringLiteral("the folder that holds the closed months"), QStringLiteral("DIR")},
        {QStringLiteral("force"), QStringLiteral("close a closed month again, keeping the old folder")},
        {QStringLiteral("send"), QStringLiteral("hand each centre's letter to the dialer")},
    };
}

// The month is checked first. Then --out must be given and non-empty, and an existing path must be
// a folder; a path that does not exist yet passes.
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
    const QDate month = CliOptions::ParseMonth(args.value(QStringLiteral("month")));
    // Refused before anything connects: a month not ended would be closed
    // (and its letters sent) with figures that are still growing.
    if (const QString why = CMonthClose::NotClosable(month, QDateTime::currentDateTime()); !why.isEmpty()) {
        // Exit 2, the usage status. Nothing has connected yet, so the refusal goes to the error
        // stream only.
        context.Err() << "pricel-cli: " << why << '\n';
        context.Err().flush();
        return CCliContext::kUsage;
    }
    // Connect has already put its reason on the error stream, so only the status is returned here.
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    QTextStream& err = context.Err();
    // Connect covers only the tariff database, while the close also reads the call-record
    // database, so that connection is checked here.
    if (!core.Db().DBCountry().isOpen()) {
        err << "the call-record database is not connected\n";
        return CCliContext::kDbError;
    }

    // Every exit path below clears this line before it writes text, so a message never lands on a
    // half-drawn progress line.
    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(core.Db().DBTariff(), progress.Sink());
    const CSettings& settings = core.Settings();
    // The empty braces stand for info, which is filled just below; the last member turns a
    // template file name into its path.
    CMonthClose::Inputs inputs{core.Db().DBTariff(),
                               core.Db().DBCountry(),
                               core.Db().CountryDatabaseName(),
                               &core.Log(),
                               settings.compareThreshold,
                               settings.compareDropThreshold,
                               {},
                               [](const QString& file) { return AppFiles::TemplatePath(file); }};
    // What shapes the figures (never the password or anything of the login).
    inputs.info = {
        {QStringLiteral("program"), QStringLiteral("pricel-cli " PRICEL_VERSION) + BuildStamp()},
        {QStringLiteral("ratingStatements"),
         CRatingStatements::DefaultKind() == CRatingStatements::Kind::Literal ? QStringLiteral("literal")
                                                                             : QStringLiteral("destinations")},
        {QStringLiteral("server"), ServerVersion(core.Db().DBTariff())},
    };
    CMonthClose close(inputs);
    CMonthClose::Result result;
    // Every catch returns, so the code after this block only ever sees a result filled by a
    // successful Run.
    try {
        result = close.Run(args.value(QStringLiteral("out")), month, args.isSet(QStringLiteral("force")), &job);
    } catch (const CMonthClose::AlreadyClosed& e) {
        progress.Clear();
        err << EscapedText(QString::fromStdString(e.what())) << '\n';
        return kAlreadyClosed;
    } catch (const CMonthClose::Busy& e) {
        progress.Clear();
        err << "pricel-cli: " << EscapedText(QString::fromStdString(e.what())) << '\n';
        return kBusy;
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
    const QString name = CMonthClose::FolderName(month);
    core.Log().Write(QStringLiteral("\n: Месяц %1 закрыт: %2\n").arg(name, EscapedText(result.folder)));
    // Non-empty when --force moved an earlier close aside under another name.
    if (!result.replaced.isEmpty())
        err << "pricel-cli: the earlier close of the month was kept as " << EscapedText(result.replaced) << '\n';

    int status = CCliContext::kOk;
    // What the month's folder says that someone should look at.
    if (result.archiveYear > 0)
        err << QStringLiteral("pricel-cli: месяц %1 закрыт по архиву вызовов %2 года: в текущих записях его вызовов нет\n")
                   .arg(name)
                   .arg(result.archiveYear);
    if (!result.comparisonNote.isEmpty())
        err << "pricel-cli: " << EscapedText(result.comparisonNote) << '\n';
    // A re-close with no changes is only reported. With changes, each subscriber's minutes and
    // amounts are listed before and after, and delta.csv is named. The status is left to the
    // checks below.
    if (result.reclosed) {
        if (result.changes.isEmpty()) {
            err << QStringLiteral("pricel-cli: повторное закрытие месяца %1 не изменило ни минут, ни сумм\n").arg(name);
        } else {
            err << QStringLiteral("pricel-cli: повторное закрытие месяца %1 изменило счета %2 абонентов (%3):\n")
                       .arg(name)
                       .arg(result.changes.size())
                       .arg(EscapedText(result.folder + QStringLiteral("/delta.csv")));
            for (const CMonthClose::Change& c : result.changes)
                err << QStringLiteral("  %1: %2 мин, Х/Р %3, ГБ %4 -> %5 мин, Х/Р %6, ГБ %7 (%8)\n")
                           .arg(c.abonent)
                           .arg(c.prevMinutes)
                           .arg(c.prevXr, c.prevGb)
                           .arg(c.minutes)
                           .arg(c.xr, c.gb, EscapedText(c.reason));
            core.Log().Write(QStringLiteral("\n: Повторное закрытие месяца %1 изменило счета %2 абонентов\n")
                                 .arg(name)
                                 .arg(result.changes.size()));
        }
    }
    // Either condition gives status 9. For example, 12 unpriced minutes and 3 marked subscribers
    // produce one line that names both unpriced.csv and compare.csv.
    if (result.unpricedMinutes > 0 || !result.marked.isEmpty()) {
        QStringList what;
        if (result.unpricedMinutes > 0)
            what << QStringLiteral("%1 мин без цены (unpriced.csv)").arg(result.unpricedMinutes);
        if (!result.marked.isEmpty())
            what << QStringLiteral("скачки у %1 абонентов (compare.csv)").arg(result.marked.size());
        err << QStringLiteral("pricel-cli: месяц %1 закрыт, но требует внимания: %2\n")
                   .arg(name, what.join(QStringLiteral(", ")));
        status = kNeedsAttention;
    }
    // Overrides 9: a re-close that changed amounts exits 8 even when the month also needs
    // attention.
    if (result.amountsChanged)
        status = kAmountsChanged;

    // Runs only after the close has succeeded, with its own job on the call-record connection. The
    // dialer is notified through the last argument.
    if (args.isSet(QStringLiteral("send"))) {
        // The month is in place; the letters go to the dialer as `report --send` hands them.
        CDialerHandoff dialer(core.Settings().dialerini, &core.Log());
        CJobContext sendJob(core.Db().DBCountry(), progress.Sink());
        const CCentreReport::SendResult r = CCentreReport::Send(
            sendJob, dialer, CCentreReport::Centres(core.Db().DBCountry()), month.year(), month.month(),
            CCentreReport::DefaultTemplate(), &core.Log(), {}, [&dialer] { return dialer.NotifyDialer(); });
        progress.Clear();
        // A busy dialer or any failed letter sets kFileError (4), overriding 8 and 9. The message
        // lists the letters already handed over and the command to resend the others per centre.
        if (r.failed || r.busy) {
            err << "pricel-cli: the month is closed in " << EscapedText(result.folder) << ", but "
                << (r.busy ? QStringLiteral("the dialer's files were held by another program")
                           : QString::number(r.failed) + QStringLiteral(" letter(s) could not be handed to the dialer"))
                << " (" << EscapedText(r.errors.value(0)) << "); Log.txt says why.";
            if (!r.handed.isEmpty())
                err << " Handed over already: " << EscapedText(r.handed.join(QStringLiteral(", "))) << '.';
            err << " Send the others again with: pricel-cli report --month " << name << " --centre ID --send\n";
            status = CCliContext::kFileError;
        }
        // Only letters handed over wait for the dialer.
        if (r.notNotified && !r.handed.isEmpty())
            err << "pricel-cli: the dialer's window \"Dialer\" was not found; the letters wait for its next reading "
                   "of the job list\n";
    }
    // Flushed before the manifest, so every notice is out before standard output is written.
    err.flush();

    // The manifest, with the folder's path in front of each file.
    QList<QStringList> lines;
    // Each manifest row holds the file's path under the month folder, its row count and its byte
    // count.
    for (const CMonthClose::File& f : result.files)
        lines.append({result.folder + QLatin1Char('/') + f.name, QString::number(f.rows), QString::number(f.bytes)});
    // On a failed write the status comes from FinishOutput, which reports the failure once; any
    // status gathered above is dropped.
    if (!Csv::WriteTable(context.Out(), {QStringLiteral("file"), QStringLiteral("rows"), QStringLiteral("bytes")},
                         lines))
        return context.FinishOutput();
    if (status == CCliContext::kOk)
        return CCliContext::kOk;
    // Standard output must be whole whatever else is to be told.
    const int written = context.FinishOutput();
    // A failed flush wins over the gathered status. For example, status 9 with a good flush
    // returns 9, while the same status with a failed flush returns FinishOutput's kFileError.
    return written == CCliContext::kOk ? status : written;
}
