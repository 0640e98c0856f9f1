#include "billing/CRatingIndexes.h"

#include "shell/db/CDbError.h"
#include "shell/db/CSqlRunner.h"
#include "shell/db/DbName.h"

#include <QMap>
#include <QSqlQuery>

namespace {

const char* const kTariffDatabase = "tivar_tarif"; // the statements name it so
const char* const kArchiveDatabase = "tivar_archive";

// What the summary's minute sums read of a call, in the order of time then
// id (the order the browser pages in and a statement lists calls of one second).
const QStringList kRatingColumns{"incomingCallTime", "id",       "duration", "in_zone",     "in_ind",
                                 "out_country",      "out_zone", "out_ind",  "calledNumber"};
// Both zone look-ups probe by country and zone; the entry has the rest.
const QStringList kZoneColumns{"country", "zone", "id_tariff", "ind"};

QString Quoted(const QString& name)
{
    return QLatin1Char('`') + name + QLatin1Char('`');
}

} // namespace

QString CRatingIndexes::Index::CreateStatement() const
{
    QStringList quoted;
    for (const QString& c : columns)
        quoted << Quoted(c);
    return QStringLiteral("ALTER TABLE ") + DbName::Quoted(database) + QLatin1Char('.') + Quoted(table) +
           QStringLiteral(" ADD INDEX IF NOT EXISTS ") + Quoted(name) + QStringLiteral(" (") +
           quoted.join(QStringLiteral(", ")) + QStringLiteral("), ALGORITHM=INPLACE, LOCK=NONE");
}

CRatingIndexes::CRatingIndexes(const QString& callRecordDatabase)
    : m_callRecords(callRecordDatabase)
{
    DbName::Quoted(m_callRecords); // throws for a name that is not one
}

bool CRatingIndexes::IsDenied(const QString& nativeErrorCode)
{
    // table, database, global and command access denied
    static const QStringList kDenied{"1142", "1044", "1045", "1227", "1143"};
    return kDenied.contains(nativeErrorCode);
}

QList<CRatingIndexes::Index> CRatingIndexes::Survey(QSqlDatabase db) const
{
    QList<Index> wanted{
        {m_callRecords, QStringLiteral("connection"), QStringLiteral("ix_rating"), kRatingColumns, false, {}},
        // The direction statistics and the browser's counts read a period
        // through this one; with only the wide index above the server scans
        // the whole table for them.
        {m_callRecords,
         QStringLiteral("connection"),
         QStringLiteral("ix_time"),
         {QStringLiteral("incomingCallTime")},
         false,
         {},
         true},
        {QLatin1String(kTariffDatabase),
         QStringLiteral("zone"),
         QStringLiteral("ix_zone_rating"),
         kZoneColumns,
         false,
         {}},
    };
    CSqlRunner runner(db, nullptr);
    QSqlQuery archives = runner.Open(CStatement(
        QStringLiteral("select table_name from information_schema.tables where table_schema = ? and table_name "
                       "regexp '^connection_[0-9]{4}$' order by table_name"),
        {QLatin1String(kArchiveDatabase)}));
    while (archives.next())
        wanted.append({QLatin1String(kArchiveDatabase),
                       archives.value(0).toString(),
                       QStringLiteral("ix_rating"),
                       kRatingColumns,
                       false,
                       {}});

    for (Index& index : wanted) {
        QSqlQuery q = runner.Open(CStatement(
            QStringLiteral("select index_name, column_name from information_schema.statistics where table_schema = ? "
                           "and table_name = ? order by index_name, seq_in_index"),
            {index.database, index.table}));
        QMap<QString, QStringList> existing; // index name → its columns
        QStringList order;
        while (q.next()) {
            const QString name = q.value(0).toString();
            if (!existing.contains(name))
                order << name;
            existing[name] << q.value(1).toString();
        }
        auto leads = [&](const QStringList& columns) {
            if (columns.size() < index.columns.size() || (index.exact && columns.size() != index.columns.size()))
                return false;
            for (int i = 0; i < index.columns.size(); ++i) {
                if (columns[i].compare(index.columns[i], Qt::CaseInsensitive) != 0)
                    return false;
            }
            return true;
        };
        // Our own name first, then any other with the same leading columns.
        if (existing.contains(index.name) && leads(existing[index.name])) {
            index.present = true;
            index.presentAs = index.name;
            continue;
        }
        for (const QString& name : order) {
            if (leads(existing[name])) {
                index.present = true;
                index.presentAs = name;
                break;
            }
        }
    }
    return wanted;
}
