/*
 * Runs pricel-cli: CCliApp keeps the commands and picks the one named in the arguments. It answers
 * help and version, then parses and validates that command's options. It refuses outputs that
 * clash with one another, with the configuration or with standard output, reads the settings and
 * then runs the command. CCliContext, handed to the command, holds the streams and settings,
 * starts the CAppCore on first use and connects the databases. Run keeps a fixed order: help and
 * version before parsing, Validate before the file checks, settings only once the arguments pass,
 * and FinishOutput after a command that returned kOk; any exception a command throws becomes an
 * exit status there.
 */
#include "cli/CCliApp.h"
#include "cli/CliMessages.h"

#include "shell/CAppCore.h"
#include "shell/CLogFile.h"
#include "cli/CCheckCommand.h"
#include "cli/CStatementCommand.h"
#include "cli/CSummaryCommand.h"
#include "cli/CSyncCountriesCommand.h"
#include "cli/CDirectionsCommand.h"
#include "cli/CCallsCommand.h"
#include "cli/CReportCommand.h"
#include "cli/CIndexesCommand.h"
#include "cli/CUnpricedCommand.h"
#include "cli/CCompareCommand.h"
#include "cli/CCloseMonthCommand.h"
#include "shell/db/CConnectionSequence.h"
#include "shell/db/CDbError.h"
#include "shell/CReplacingFile.h"
#include "shell/EscapedText.h"
#include "shell/Messages.h"
#include "cli/CliOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

// The streams are held by reference and must outlive the context; the core is not started here but
// in Core.
CCliContext::CCliContext(QTextStream& out, QTextStream& err, CSettings settings, QTextStream* progress)
    : m_out(out)
    , m_err(err)
    , m_progress(progress)
    , m_settings(std::move(settings))
{
}

CCliContext::~CCliContext() = default;

// On the first call only, the core is made, started with the settings, and its configuration read
// is logged; a command that never calls Core or Connect never starts one.
CAppCore& CCliContext::Core()
{
    if (!m_core) {
        m_core = std::make_unique<CAppCore>(QStringLiteral("cli"));
        m_core->Start(m_settings);
        m_core->LogIniRead();
    }
    return *m_core;
}

// Only the tariff database is required, and its failure returns false; a failed call-record
// database is reported, but the result stays true.
bool CCliContext::Connect()
{
    CAppCore& core = Core();
    CConnectionSequence sequence(core.Db(), core.Log());
    const CConnectionSequence::Outcome outcome = sequence.Run();
    if (!outcome.tariff) {
        m_err << EscapedText(outcome.tariffError) << '\n';
        // A server refused for its TLS is no matter of login and password.
        if (!outcome.tariffError.startsWith(CDbConnections::kTlsRefused))
            m_err << CConnectionSequence::kTariffFailed << '\n';
        m_err.flush();
        return false;
    }
    if (!outcome.country) {
        // The program goes on without the call-record database too; say so.
        m_err << EscapedText(outcome.countryError) << '\n';
        m_err.flush();
    }
    return true;
}

// Written only when a core exists, so a failure before the first Core call reaches standard error
// only.
void CCliContext::LogFailure(const QString& text)
{
    if (m_core)
        m_core->Log().Write(EscapedLine(QStringLiteral("\n") + CliMessages::CommandFailed() + QStringLiteral(": ") +
                                        text + QStringLiteral("\n")));
}

// m_outputFailed makes the message appear once: a later call after a failure returns kFileError
// without writing again.
int CCliContext::FinishOutput()
{
    if (m_outputFailed)
        return kFileError;
    m_out.flush();
    if (m_out.status() == QTextStream::Ok)
        return kOk;
    m_outputFailed = true;
    // A stream on a string has no device; the message then has no reason appended.
    const QString reason = m_out.device() ? m_out.device()->errorString() : QString();
    m_err << "pricel-cli: standard output could not be written completely"
          << (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) << '\n';
    m_err.flush();
    return kFileError;
}

// The order here is the order of the usage text and of Find's search.
CCliApp::CCliApp()
{
    m_commands.push_back(std::make_unique<CCheckCommand>());
    m_commands.push_back(std::make_unique<CStatementCommand>());
    m_commands.push_back(std::make_unique<CSummaryCommand>());
    m_commands.push_back(std::make_unique<CSyncCountriesCommand>());
    m_commands.push_back(std::make_unique<CDirectionsCommand>());
    m_commands.push_back(std::make_unique<CCallsCommand>());
    m_commands.push_back(std::make_unique<CReportCommand>());
    m_commands.push_back(std::make_unique<CIndexesCommand>());
    m_commands.push_back(std::make_unique<CUnpricedCommand>());
    m_commands.push_back(std::make_unique<CCompareCommand>());
    m_commands.push_back(std::make_unique<CCloseMonthCommand>());
}

CCliApp::~CCliApp() = default;

// An exact match on Name; an unknown name gives nullptr.
CCliCommand* CCliApp::Find(const QString& name) const
{
    for (const auto& command : m_commands)
        if (command->Name() == name)
            return command.get();
    return nullptr;
}

// One entry per command (name, synopsis, summary), then the common options and exit statuses; the
// archive range runs from kFirstArchiveYear to the current year.
QString CCliApp::Usage() const
{
    QString text = QStringLiteral("usage: pricel-cli [--config FILE] COMMAND [OPTIONS]\n\ncommands:\n");
    for (const auto& command : m_commands) {
        text += QStringLiteral("  %1 %2\n      %3\n").arg(command->Name(), command->Synopsis(), command->Summary());
    }
    text += QStringLiteral("\n--config FILE  the configuration file; without it pricel.ini is looked for beside\n"
                           "               the program, in $XDG_CONFIG_HOME/pricel (~/.config/pricel), then in\n"
                           "               /etc/pricel; it must be readable and hold valid values\n"
                           "--help, -h     this text (COMMAND --help or help COMMAND: one command's); --version\n"
                           "--from, --to   the first and the last day of the period; --from not after --to\n"
                           "--archive YYYY the yearly archive table of that year, %1 to %2\n"
                           "--dbf, --xlsx  files to write; each names a different file, none the configuration\n"
                           "               file or the file standard output goes to; --xlsx DIR writes into the\n"
                           "               folder a workbook named for what it holds (Выписка_141101_2026-11.xlsx),\n"
                           "               never over an existing one (_2, _3...), and tells its name\n"
                           "\nexit status: 0 done, 2 bad arguments, 3 a database error, 4 a file that could not\n"
                           "be read or written (standard output included), 5 (report --send) every letter\n"
                           "handed to the dialer but standard output not written: do not send again, 6 close-month:\n"
                           "the month is already closed, 7 close-month: another process is closing that month,\n"
                           "8 close-month --force: amounts changed (delta.csv), 9 close-month: closed, with unpriced\n"
                           "minutes or marked jumps, 10 check on a Galera cluster node: keys that hold between\n"
                           "nodes missing, 1 any other failure (the reason on standard error)\n")
                .arg(CliOptions::kFirstArchiveYear)
                .arg(QDate::currentDate().year());
    return text;
}

namespace {

// The command is the first argument that is neither an option nor the value
// of --config (or -config, which the parser takes alike); everything else is
// parsed against that command's options.
QString FindCommandName(const QStringList& args)
{
    // Starts at 1 to skip the program name: for pricel-cli --config a.ini calls, a.ini is skipped
    // as the option's value and calls is returned.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--config") || a == QLatin1String("-config")) {
            ++i;
            continue;
        }
        if (!a.startsWith(QLatin1Char('-')))
            return a;
    }
    return {};
}

// A file as the system sees it: symbolic links and ".." resolved, also for a
// file that does not exist yet (its folder is resolved then).
QString ResolvedPath(const QString& path)
{
    // An existing path is resolved whole, with links followed.
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    // Otherwise the folder is resolved and the file name joined to it; if the folder is missing
    // too, the absolute path is only cleaned of . and .. segments.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

// True only when standard output is a regular file with the same device and inode as the path, so
// a hard link to it counts too; a terminal, a pipe or a path that does not exist gives false.
bool SameAsStandardOutput(const QString& path)
{
    struct stat out {
    }, file{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) &&
           ::stat(QFile::encodeName(path).constData(), &file) == 0 && out.st_dev == file.st_dev &&
           out.st_ino == file.st_ino;
}

// Every output names a file of its own, and none is the configuration or
// standard output: one would overwrite the other.
QString CheckOutputs(const QCommandLineParser& parser, const QStringList& options, const QString& iniPath)
{
    // Pairs of what named a file and its resolved path; the configuration goes in first, so an
    // output naming it is refused too.
    QList<QPair<QString, QString>> seen;
    if (!iniPath.isEmpty())
        seen.append({CliMessages::ConfigurationFile(), ResolvedPath(iniPath)});
    for (const QString& option : options) {
        if (!parser.isSet(option))
            continue;
        const QString value = parser.value(option);
        // An empty value is refused before any path is resolved.
        if (value.isEmpty())
            return CliMessages::WantsFileName(option);
        // A workbook may go into a folder, under a name of its own there;
        // any other folder is refused with the targets that are no files.
        if (QFileInfo(value).isDir())
            continue;
        // For example, --dbf out.dbf and --xlsx ./out.dbf resolve to one path, and the second is
        // refused, naming --dbf.
        const QString resolved = ResolvedPath(value);
        for (const auto& [what, path] : seen) {
            if (path == resolved)
                return CliMessages::SameFile(option, what, resolved);
        }
        if (SameAsStandardOutput(value))
            return CliMessages::StandardOutputFile(option, resolved);
        // Only outputs that passed are added, labelled with their option.
        seen.append({QStringLiteral("--") + option, resolved});
    }
    return {};
}

// An output that is not a regular file (a device, a FIFO, a socket, a
// folder) is never replaced, nor a folder made for one: refused before
// anything runs, in the words the file's writer would use.
QString CheckTargets(const QCommandLineParser& parser, const QStringList& options)
{
    // Runs after CheckOutputs; a folder given to --xlsx passes, and any other option's target goes
    // to CReplacingFile::TargetProblem.
    for (const QString& option : options) {
        if (!parser.isSet(option))
            continue;
        const QString value = parser.value(option);
        if (option == QLatin1String("xlsx") && QFileInfo(value).isDir())
            continue;
        if (const QString problem = CReplacingFile::TargetProblem(value); !problem.isEmpty())
            return problem;
    }
    return {};
}

// Qt's parser tells its errors in English: the same in Russian.
QString ParseError(const QCommandLineParser& parser, const QStringList& args)
{
    // The argument is matched by its part before '=': that part must end with the parser's name
    // and have at most two dashes more than the name, so for foo-bar, --foo-bar=1 matches (three
    // dashes against one); with no match, two dashes are put before the name.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString unknown = parser.unknownOptionNames().first();
        // As the user wrote it (one or two dashes).
        for (const QString& a : args)
            if (a.startsWith(QLatin1Char('-')) && a.section(QLatin1Char('='), 0, 0).endsWith(unknown) &&
                a.section(QLatin1Char('='), 0, 0).count(QLatin1Char('-')) <= 2 + unknown.count(QLatin1Char('-')))
                return CliMessages::UnknownOption(a.section(QLatin1Char('='), 0, 0));
        return CliMessages::UnknownOption(QStringLiteral("--") + unknown);
    }
    // The first single-quoted text in Qt's message is taken as the option; only the missing-value
    // and unexpected-value texts are translated, and any other passes through as Qt wrote it.
    static const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString text = parser.errorText();
    const QString option = quoted.match(text).captured(1);
    if (text.startsWith(QLatin1String("Missing value")))
        return CliMessages::MissingValue(option);
    if (text.startsWith(QLatin1String("Unexpected value")))
        return CliMessages::UnexpectedValue(option);
    return text;
}

} // namespace

QString CCliApp::Version()
{
    return QStringLiteral(PRICEL_VERSION);
}

QString CCliApp::CommandUsage(const CCliCommand& command) const
{
    QString text = QStringLiteral("usage: pricel-cli [--config FILE] %1 %2\n\n%3\n")
                       .arg(command.Name(), command.Synopsis(), command.Summary());
    const QList<QCommandLineOption> options = command.Options();
    if (!options.isEmpty())
        text += QLatin1Char('\n');
    // Each option is listed by its first name and value name, left-aligned in 22 columns (a
    // negative field width in arg pads on the right), then its description.
    for (const QCommandLineOption& option : options) {
        QString left = QStringLiteral("--") + option.names().constFirst();
        if (!option.valueName().isEmpty())
            left += QLatin1Char(' ') + option.valueName();
        text += QStringLiteral("  %1  %2\n").arg(left, -22).arg(option.description());
    }
    return text;
}

// Database and lost-connection errors share kDbError; a file error gives kFileError, and bad input
// gives kUsage.
int CCliApp::ExitStatus(CError::Kind kind)
{
    switch (kind) {
    case CError::Kind::Database:
    case CError::Kind::ConnectionLost:
        return CCliContext::kDbError;
    case CError::Kind::File:
        return CCliContext::kFileError;
    case CError::Kind::BadInput:
        return CCliContext::kUsage;
    case CError::Kind::Cancelled:
        break;
    }
    // Cancelled, and any kind added later without a status of its own.
    return CCliContext::kFailure;
}

int CCliApp::Run(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream* progress)
{
    // Prints the problem, if any, and the whole usage to standard error, and gives kUsage.
    auto usage = [&](const QString& problem) {
        if (!problem.isEmpty())
            err << "pricel-cli: " << problem << "\n\n";
        err << Usage();
        err.flush();
        return CCliContext::kUsage;
    };

    // Help and the version are asked for, not mistakes: standard output, 0.
    const auto asked = [&args](std::initializer_list<const char*> names) {
        // Every argument after the program name is looked at, so --help counts wherever it stands,
        // before or after the command.
        for (int i = 1; i < args.size(); ++i)
            for (const char* n : names)
                if (args.at(i) == QLatin1String(n))
                    return true;
        return false;
    };
    const QString name = FindCommandName(args);
    // The version is printed only without a command; with one, --version is left to that command's
    // parse.
    if (asked({"--version", "-version"}) && name.isEmpty()) {
        out << "pricel-cli " << Version() << '\n';
        out.flush();
        return CCliContext::kOk;
    }
    const bool wantsHelp = asked({"--help", "-help", "-h"});
    // Help is answered when help is the command, or when --help comes with no command at all.
    if (name == QLatin1String("help") || (wantsHelp && name.isEmpty())) {
        // `help COMMAND`: that command's usage.
        const int at = args.indexOf(name);
        const QString about = name.isEmpty() ? QString() : FindCommandName(args.mid(at));
        if (about.isEmpty()) {
            out << Usage();
        } else if (const CCliCommand* command = Find(about)) {
            out << CommandUsage(*command);
        } else {
            // Help on an unknown command is a usage error, not status 0.
            return usage(CliMessages::UnknownCommand(about));
        }
        out.flush();
        return CCliContext::kOk;
    }
    if (name.isEmpty())
        return usage(CliMessages::NoCommand());
    CCliCommand* found = Find(name);
    if (!found)
        return usage(CliMessages::UnknownCommand(name));
    // calls --help prints before parsing, so the other options, even bad ones, are not looked at.
    if (wantsHelp) {
        out << CommandUsage(*found);
        out.flush();
        return CCliContext::kOk;
    }

    QCommandLineParser parser;
    // Single-dash words are taken as long options, so -config is --config, as FindCommandName
    // assumes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("configuration file"),
                                    QStringLiteral("FILE"));
    parser.addOption(config);
    for (const QCommandLineOption& option : found->Options())
        parser.addOption(option);
    if (!parser.parse(args))
        return usage(ParseError(parser, args));
    // The command's name is the only positional argument allowed: calls foo is refused, naming
    // foo.
    if (parser.positionalArguments() != QStringList{name}) {
        QStringList extra = parser.positionalArguments();
        extra.removeOne(name);
        return usage(CliMessages::UnexpectedArguments(extra.join(QLatin1Char(' '))));
    }
    // The command's own checks run before any file is looked at.
    if (const QString problem = found->Validate(parser); !problem.isEmpty())
        return usage(problem);

    // Without --config the file is looked for (CSettings::SearchPaths).
    const QString iniPath = parser.isSet(config) ? parser.value(config) : CAppCore::FoundIniPath();
    // iniPath is empty when no file was found, and the configuration then takes no part in this
    // clash check; a clash here is a usage error.
    if (const QString problem = CheckOutputs(parser, found->OutputOptions(), iniPath); !problem.isEmpty())
        return usage(problem);
    // A bad target is a file error, unlike the clashes above.
    if (const QString problem = CheckTargets(parser, found->OutputOptions()); !problem.isEmpty()) {
        err << "pricel-cli: " << problem << '\n';
        err.flush();
        return CCliContext::kFileError;
    }
    // Without its configuration, or with a value read wrongly, the tool would
    // run on defaults and fail later with a puzzling server message: name
    // the file, the key and what is wrong instead.
    CSettings settings = !iniPath.isEmpty() ? CSettings::Read(iniPath)
                                            : CSettings::ReadFound(QCoreApplication::applicationDirPath());
    // A given or found path was read as such; otherwise ReadFound searched from the program's
    // folder. Warnings are printed as well, but only problems stop the run, with kUsage.
    for (const QString& line : settings.problems + settings.warnings)
        err << "pricel-cli: " << TerminalText(line) << '\n';
    err.flush();
    if (!settings.problems.isEmpty())
        return CCliContext::kUsage;

    // Built only after every check has passed, so no core is started for a refused call.
    CCliContext context(out, err, std::move(settings), progress);
    int status = CCliContext::kOk;
    // The one place where a failure becomes an exit status: nothing a
    // command throws ends the tool any other way.
    try {
        // status keeps what the command returned; only kOk is afterwards checked against standard
        // output by FinishOutput.
        status = found->Run(context, parser);
    } catch (const CError& e) {
        err << TerminalText(e.Text()) << '\n';
        err.flush();
        context.LogFailure(e.Text());
        return ExitStatus(e.ErrorKind());
    } catch (const std::exception& e) {
        err << "pricel-cli: " << Messages::InternalError() << ": " << TerminalText(QString::fromUtf8(e.what())) << '\n';
        err.flush();
        context.LogFailure(Messages::InternalError() + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return CCliContext::kFailure;
    } catch (...) {
        err << "pricel-cli: " << Messages::InternalError() << '\n';
        err.flush();
        return CCliContext::kFailure;
    }
    // Done means every line reached standard output, whatever the command did.
    if (status == CCliContext::kOk)
        status = context.FinishOutput();
    return status;
}
