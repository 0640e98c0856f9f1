#include "cli/CCliApp.h"

#include "shell/CAppCore.h"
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
#include "shell/EscapedText.h"
#include "shell/Messages.h"
#include "cli/CliOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

CCliContext::CCliContext(QTextStream& out, QTextStream& err, CSettings settings)
    : m_out(out)
    , m_err(err)
    , m_settings(std::move(settings))
{
}

CCliContext::~CCliContext() = default;

CAppCore& CCliContext::Core()
{
    if (!m_core) {
        m_core = std::make_unique<CAppCore>(QStringLiteral("cli"));
        m_core->Start(m_settings);
        m_core->LogIniRead();
    }
    return *m_core;
}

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

int CCliContext::FinishOutput()
{
    if (m_outputFailed)
        return kFileError;
    m_out.flush();
    if (m_out.status() == QTextStream::Ok)
        return kOk;
    m_outputFailed = true;
    const QString reason = m_out.device() ? m_out.device()->errorString() : QString();
    m_err << "pricel-cli: standard output could not be written completely"
          << (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) << '\n';
    m_err.flush();
    return kFileError;
}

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

CCliCommand* CCliApp::Find(const QString& name) const
{
    for (const auto& command : m_commands)
        if (command->Name() == name)
            return command.get();
    return nullptr;
}

QString CCliApp::Usage() const
{
    QString text = QStringLiteral("usage: pricel-cli [--config FILE] COMMAND [OPTIONS]\n\ncommands:\n");
    for (const auto& command : m_commands) {
        text += QStringLiteral("  %1 %2\n      %3\n").arg(command->Name(), command->Synopsis(), command->Summary());
    }
    text += QStringLiteral("\n--config FILE  the configuration file (default: pricel.ini beside the program);\n"
                           "               it must exist, be readable and hold valid values\n"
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
                           "minutes or marked jumps, 1 any other failure (the reason on standard error)\n")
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
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
}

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
    QList<QPair<QString, QString>> seen{{QStringLiteral("the configuration file"), ResolvedPath(iniPath)}};
    for (const QString& option : options) {
        if (!parser.isSet(option))
            continue;
        const QString value = parser.value(option);
        if (value.isEmpty())
            return QStringLiteral("--%1 wants a file name").arg(option);
        // A workbook may go into a folder, under a name of its own there.
        if (QFileInfo(value).isDir()) {
            if (option == QLatin1String("xlsx"))
                continue;
            return QStringLiteral("--%1 names a folder, not a file: %2").arg(option, value);
        }
        const QString resolved = ResolvedPath(value);
        for (const auto& [what, path] : seen) {
            if (path == resolved)
                return QStringLiteral("--%1 names the same file as %2: %3").arg(option, what, resolved);
        }
        if (SameAsStandardOutput(value))
            return QStringLiteral("--%1 names the file that standard output goes to: %2").arg(option, resolved);
        seen.append({QStringLiteral("--") + option, resolved});
    }
    return {};
}

} // namespace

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

int CCliApp::Run(const QStringList& args, QTextStream& out, QTextStream& err)
{
    auto usage = [&](const QString& problem) {
        if (!problem.isEmpty())
            err << "pricel-cli: " << problem << "\n\n";
        err << Usage();
        err.flush();
        return CCliContext::kUsage;
    };

    const QString name = FindCommandName(args);
    if (name.isEmpty())
        return usage(QStringLiteral("no command given"));
    CCliCommand* found = Find(name);
    if (!found)
        return usage(QStringLiteral("unknown command: %1").arg(name));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("configuration file"),
                                    QStringLiteral("FILE"));
    parser.addOption(config);
    for (const QCommandLineOption& option : found->Options())
        parser.addOption(option);
    if (!parser.parse(args))
        return usage(parser.errorText());
    if (parser.positionalArguments() != QStringList{name})
        return usage(QStringLiteral("unexpected arguments: %1").arg(parser.positionalArguments().join(' ')));
    if (const QString problem = found->Validate(parser); !problem.isEmpty())
        return usage(problem);

    const QString iniPath = parser.isSet(config) ? parser.value(config) : CAppCore::DefaultIniPath();
    if (const QString problem = CheckOutputs(parser, found->OutputOptions(), iniPath); !problem.isEmpty())
        return usage(problem);
    // Without its configuration, or with a value read wrongly, the tool would
    // run on defaults and fail later with a puzzling server message: name
    // the file, the key and what is wrong instead.
    CSettings settings = CSettings::Read(iniPath);
    for (const QString& line : settings.problems + settings.warnings)
        err << "pricel-cli: " << line << '\n';
    err.flush();
    if (!settings.problems.isEmpty())
        return CCliContext::kUsage;

    CCliContext context(out, err, std::move(settings));
    int status = CCliContext::kOk;
    // The one place where a failure becomes an exit status: nothing a
    // command throws ends the tool any other way.
    try {
        status = found->Run(context, parser);
    } catch (const CError& e) {
        err << TerminalText(e.Text()) << '\n';
        err.flush();
        return ExitStatus(e.ErrorKind());
    } catch (const std::exception& e) {
        err << "pricel-cli: " << Messages::InternalError() << ": " << TerminalText(QString::fromUtf8(e.what())) << '\n';
        err.flush();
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
