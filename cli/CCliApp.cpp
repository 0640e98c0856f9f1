#include "CCliApp.h"

#include "CAppCore.h"
#include "CCheckCommand.h"
#include "CStatementCommand.h"
#include "CSummaryCommand.h"
#include "CSyncCountriesCommand.h"
#include "CConnectionSequence.h"
#include "CDbError.h"

#include <QCommandLineParser>
#include <QTextStream>

CCliContext::CCliContext(QTextStream& out, QTextStream& err, QString iniPath)
    : m_out(out)
    , m_err(err)
    , m_iniPath(std::move(iniPath))
{
}

CCliContext::~CCliContext() = default;

CAppCore& CCliContext::Core()
{
    if (!m_core) {
        m_core = std::make_unique<CAppCore>(QStringLiteral("cli"));
        m_core->Start(m_iniPath);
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
        m_err << outcome.tariffError << '\n' << CConnectionSequence::kTariffFailed << '\n';
        m_err.flush();
        return false;
    }
    if (!outcome.country) {
        // The program goes on without the call-record database too; say so.
        m_err << outcome.countryError << '\n';
        m_err.flush();
    }
    return true;
}

CCliApp::CCliApp()
{
    m_commands.push_back(std::make_unique<CCheckCommand>());
    m_commands.push_back(std::make_unique<CStatementCommand>());
    m_commands.push_back(std::make_unique<CSummaryCommand>());
    m_commands.push_back(std::make_unique<CSyncCountriesCommand>());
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
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(command->Name(), command->Synopsis(), command->Summary());
    }
    text += QStringLiteral("\n--config FILE  the configuration file (default: pricel.ini beside the program)\n");
    return text;
}

namespace {

// The command is the first argument that is neither an option nor the value
// of --config; everything else is parsed against that command's options.
QString FindCommandName(const QStringList& args)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--config")) {
            ++i;
            continue;
        }
        if (!a.startsWith(QLatin1Char('-')))
            return a;
    }
    return {};
}

} // namespace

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
    CCliContext context(out, err, iniPath);
    try {
        return found->Run(context, parser);
    } catch (const CDbError& e) {
        err << e.Text() << '\n';
        err.flush();
        return CCliContext::kDbError;
    }
}
