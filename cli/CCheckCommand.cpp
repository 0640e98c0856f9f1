#include "CCheckCommand.h"

#include <QTextStream>

int CCheckCommand::Run(CCliContext& context, const QCommandLineParser&)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    context.Out() << "ok\n";
    return CCliContext::kOk;
}
