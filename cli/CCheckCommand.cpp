#include "CCheckCommand.h"

#include "CAppCore.h"

#include <QTextStream>

int CCheckCommand::Run(CCliContext& context, const QCommandLineParser&)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    // The program starts without the call records too, but then only the
    // reference windows work: for a script that is not "ok".
    if (!context.Core().Db().DBCountry().isOpen()) {
        context.Err() << "pricel-cli: the call-record database " << context.Core().Db().CountryDatabaseName()
                      << " is not connected; statements, summaries and statistics cannot run\n";
        context.Err().flush();
        return CCliContext::kDbError;
    }
    context.Out() << "ok\n";
    return CCliContext::kOk;
}
