/*
 * Keeps one process-wide table from command names to openers. Register fills it, and Open looks up
 * a name and runs its opener on the frame.
 */
#include "CWindowCommands.h"

#include <QHash>

namespace {

QHash<QString, CWindowCommands::Opener>& Table()
{
    static QHash<QString, CWindowCommands::Opener> table;
    return table;
}

} // namespace

void CWindowCommands::Register(const QString& command, Opener open)
{
    Table().insert(command, std::move(open));
}

bool CWindowCommands::Open(const QString& command, TfrmMain& main)
{
    const auto it = Table().constFind(command);
    // An empty std::function counts as nothing registered here, although IsRegistered still
    // reports it.
    if (it == Table().constEnd() || !*it)
        return false;
    const Opener open = *it; // a copy: the opener may register again
    open(main);
    return true;
}

bool CWindowCommands::IsRegistered(const QString& command)
{
    return Table().contains(command);
}
