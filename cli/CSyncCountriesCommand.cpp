#include "CSyncCountriesCommand.h"

#include "CAppCore.h"
#include "CCountrySync.h"
#include "CCsv.h"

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
    const QList<CCountrySync::Change> changes
        = CCountrySync(core.Db().DBTariff(), core.Db().DBCountry(), &core.Log()).Run();
    QTextStream& out = context.Out();
    Csv::WriteRow(out, {QStringLiteral("action"), QStringLiteral("country"), QStringLiteral("name")});
    for (const CCountrySync::Change& c : changes)
        Csv::WriteRow(out, {c.added ? QStringLiteral("added") : QStringLiteral("deleted"), QString::number(c.country), c.name});
    out.flush();
    return CCliContext::kOk;
}
