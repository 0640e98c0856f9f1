/*
 * Prints the monthly letter of one exchange centre or of every centre, and with --send hands each
 * letter to the dialer. Validate checks the month and the choice between --centre and --all. Run
 * parses the same values again without checking, connects, and picks the centres from the
 * call-record database. A CJobContext carries progress to the terminal line. Without --send each
 * centre's text is built and printed. With --send each centre is sent through CDialerHandoff in
 * turn. Failures are collected into one exit status, and the letters already handed over are
 * listed on standard error when something went wrong.
 */
#include "cli/CReportCommand.h"
#include "cli/CliMessages.h"

#include "shell/CAppCore.h"
#include "shell/EscapedText.h"
#include "export/CCentreReport.h"
#include "shell/db/CDbError.h"
#include "export/CDialerHandoff.h"
#include "shell/jobs/CJobContext.h"
#include "cli/CProgressLine.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Accepts four digits, a dash and two digits. Month 00 or 13 and year 0000 pass the pattern but
// fail the range check.
bool ParseMonth(const QString& text, int* year, int* month)
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{2})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    *year = m.captured(1).toInt();
    *month = m.captured(2).toInt();
    return *year >= 1 && *month >= 1 && *month <= 12;
}

// At most 18 digits, so toLongLong cannot overflow a qint64, whose largest value has 19. Leading
// zeros are allowed: "007" gives 7.
bool ParseCentre(const QString& text, qint64* id)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,18}$"));
    if (!re.match(text).hasMatch())
        return false;
    *id = text.toLongLong();
    return true;
}

} // namespace

QList<QCommandLineOption> CReportCommand::Options() const
{
    return {
        {QStringLiteral("month"), QStringLiteral("the month of the report"), QStringLiteral("YYYY-MM")},
        {QStringLiteral("centre"), QStringLiteral("the exchange centre's id"), QStringLiteral("ID")},
        {QStringLiteral("all"), QStringLiteral("every exchange centre, in the order of their ids")},
        {QStringLiteral("send"), QStringLiteral("write the letters and job entries and notify the dialer")},
    };
}

QString CReportCommand::Validate(const QCommandLineParser& args) const
{
    int year = 0, month = 0;
    if (!args.isSet(QStringLiteral("month")))
        return CliMessages::Required(QStringLiteral("month"));
    if (!ParseMonth(args.value(QStringLiteral("month")), &year, &month))
        return CliMessages::WantsMonth(args.value(QStringLiteral("month")));
    const bool centre = args.isSet(QStringLiteral("centre"));
    // Exactly one of --centre and --all: both set, or neither set, is rejected.
    if (centre == args.isSet(QStringLiteral("all")))
        return CliMessages::EitherCentreOrAll();
    qint64 id = 0;
    if (centre && !ParseCentre(args.value(QStringLiteral("centre")), &id))
        return CliMessages::WantsCentre(args.value(QStringLiteral("centre")));
    return {};
}

int CReportCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    int year = 0, month = 0;
    // The result is ignored; Run counts on the month having passed Validate.
    ParseMonth(args.value(QStringLiteral("month")), &year, &month);
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    QSqlDatabase country = core.Db().DBCountry();
    if (!country.isOpen()) {
        context.Err() << "the call-record database is not connected\n";
        return CCliContext::kDbError;
    }

    // --all keeps this list as it comes, one letter per centre.
    QList<CCentreReport::Centre> centres = CCentreReport::Centres(country);
    if (args.isSet(QStringLiteral("centre"))) {
        qint64 id = 0;
        ParseCentre(args.value(QStringLiteral("centre")), &id);
        QList<CCentreReport::Centre> chosen;
        // Every centre with the requested id is kept. An id not in the list is a usage error, not
        // an empty report.
        for (const CCentreReport::Centre& c : centres)
            if (c.id == id)
                chosen.append(c);
        if (chosen.isEmpty()) {
            context.Err() << "pricel-cli: there is no exchange centre with id " << id << '\n';
            return CCliContext::kUsage;
        }
        centres = chosen;
    }

    const QString templateText = CCentreReport::DefaultTemplate();
    // The work runs in place; a terminal sees how far it is.
    CProgressLine progress(context.Progress(), CProgressLine::StandardErrorIsTerminal());
    CJobContext job(country, progress.Sink());
    const int count = static_cast<int>(centres.size());
    // Print-only path: the progress line is erased before each letter so the text never lands
    // after a half-drawn status.
    if (!args.isSet(QStringLiteral("send"))) {
        for (int i = 0; i < count; ++i) {
            job.SetStage(CCentreReport::StageText(centres.at(i), i, count));
            const QString text = CCentreReport::Build(job, centres.at(i), year, month, templateText);
            progress.Clear();
            context.Out() << text;
            context.Out().flush();
        }
        return CCliContext::kOk;
    }

    CDialerHandoff dialer(core.Settings().dialerini, &core.Log());
    int status = CCliContext::kOk;
    bool dialerMissing = false;
    // Appended per centre after its send returns, so on a failure it lists exactly what already
    // went.
    QStringList handed; // each as "name (centre id)"
    // On a failure a script learns which letters went, to leave them out of a retry.
    const auto tellHanded = [&context, &handed] {
        if (!handed.isEmpty())
            context.Err() << "pricel-cli: letters handed to the dialer: "
                          << EscapedText(handed.join(QStringLiteral(", "))) << '\n'; // names from the dialer's INI
        context.Err().flush();
    };
    // Each centre's text is printed as its letter is handed over.
    for (int i = 0; i < count; ++i) {
        const CCentreReport::Centre& c = centres.at(i);
        CCentreReport::SendResult r;
        try {
            // One centre per call, so each letter is printed right after its handover. The
            // callback lets Send ask the dialer to re-read its job list.
            r = CCentreReport::Send(job, dialer, {c}, year, month, templateText, &core.Log(), {},
                                    [&dialer] { return dialer.NotifyDialer(); });
        } catch (const CDbError&) {
            progress.Clear();
            tellHanded();
            throw;
        }
        progress.Clear();
        context.Out() << r.lastText;
        context.Out().flush();
        for (const QString& name : std::as_const(r.handed))
            handed.append(QStringLiteral("%1 (centre %2)").arg(name).arg(c.id));
        // A centre whose letter failed sets kFileError, but the loop goes on to the next centre.
        if (r.failed) {
            context.Err() << "pricel-cli: the letter of centre " << c.id << " (" << EscapedText(c.description)
                          << ") was not handed to the dialer: " << EscapedText(r.errors.value(0)) << '\n';
            status = CCliContext::kFileError;
        }
        // The missing dialer window is reported once, however many centres report it.
        if (r.notNotified && !dialerMissing) {
            dialerMissing = true;
            context.Err() << "pricel-cli: the dialer's window \"Dialer\" was not found; the letters wait for its "
                             "next reading of the job list\n";
        }
        // Busy ends the whole send. With 5 centres and a stop at i = 1, the message counts 5 - 1 -
        // 1 = 3 centres not made.
        if (r.busy) {
            if (i + 1 < count)
                context.Err() << "pricel-cli: the send stopped there; the letters of the " << count - i - 1
                              << " centres after it were not made\n";
            break;
        }
    }
    // Checked once after the loop. It also sets kFileError, which makes tellHanded run.
    if (const QString numberError = dialer.TakeNumberError(); !numberError.isEmpty()) {
        // The letters went out, but the dialer's INI was kept as it was.
        context.Err() << "pricel-cli: " << numberError << '\n';
        status = CCliContext::kFileError;
    }
    if (status != CCliContext::kOk)
        tellHanded();
    context.Err().flush();
    // Letters handed over are not to be sent again because the printed
    // copies did not arrive: that failure has a status of its own.
    const bool outputFailed = context.FinishOutput() != CCliContext::kOk;
    // An output failure counts only when nothing else failed. It gives kOutputAfterHandoff if any
    // letter went, and kFileError if none did.
    if (status == CCliContext::kOk && outputFailed)
        return handed.isEmpty() ? CCliContext::kFileError : CCliContext::kOutputAfterHandoff;
    return status;
}
