/*
 * Brings the tariff database's country list into line with the call-record database's list, then
 * prints each change as one CSV row of action, country code and name. Run connects first and stops
 * before touching anything when the call-record database is closed. CCountrySync then makes and
 * logs the changes, and only after that is the table written to standard output.
 */
#include "cli/CSyncCountriesCommand.h"

#include "shell/CAppCore.h"
#include "reference/CCountrySync.h"
#include "cli/CCsv.h"

#include <QTextStream>

int CSyncCountriesCommand::Run(CCliContext& context, const QCommandLineParser&)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    if (!core.Db().DBCountry().isOpen()) {
        // Without the switch's list every tariff country would look extra.
        context.Err() << "the call-record database is not connected; nothing changed\n";
        return CCliContext::kDbError;
    }
    // Run both applies and returns the changes, so by the time the CSV is written the databases
    // have already changed.
    const QList<CCountrySync::Change> changes =
        CCountrySync(core.Db().DBTariff(), core.Db().DBCountry(), &core.Log()).Run();
    QList<QStringList> rows;
    for (const CCountrySync::Change& c : changes)
        rows.append({c.kind == CCountrySync::Change::Added     ? QStringLiteral("added")
                     : c.kind == CCountrySync::Change::Deleted ? QStringLiteral("deleted")
                                                               : QStringLiteral("duplicate"),
                     QString::number(c.country), c.name});
    // A failed write cannot undo the sync. FinishOutput supplies the exit status, and the message
    // points to the log as the full record of the changes.
    if (!Csv::WriteTable(context.Out(), {QStringLiteral("action"), QStringLiteral("country"), QStringLiteral("name")},
                         rows)) {
        const int status = context.FinishOutput();
        context.Err() << "pricel-cli: the countries were synchronised all the same; Log.txt lists every change\n";
        return status;
    }
    return CCliContext::kOk;
}
