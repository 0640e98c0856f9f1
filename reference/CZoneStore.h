#pragma once

#include "reference/CFieldRules.h"
#include "shell/db/CStatement.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// Bindings of destinations to tariff groups. A row is taken as its four
// values, compared NULL-safely, so rows with an empty or NULL index or a
// NULL group can be changed and deleted too, and only rows with exactly the
// selected values are touched (the table's own key is invisible: an older
// site's table may still hold repeated rows, which go together). The unique
// key on the destination (an empty and a NULL index alike) is what keeps a
// second binding out when two nodes of a cluster add it at once.
class CZoneStore {
public:
    struct Row {
        QVariant country, zone, ind, idTariff; // as read; NULL stays NULL
    };

    explicit CZoneStore(QSqlDatabase tariff);

    static const char* const kListStatement;
    enum FieldIndex { kCountry, kZone, kInd, kTariff };
    static const CField& Field(FieldIndex index);
    // Empty when the texts fit their columns and a tariff group is chosen;
    // otherwise the message naming the field, whose index goes to `bad`.
    static QString Validate(const QString& country, const QString& zone, const QString& ind, const QVariant& idTariff,
                            FieldIndex* bad = nullptr);
    // A destination (country, zone, index; an empty and a NULL index are
    // alike) that a row has already is refused before anything is written:
    // the text naming that row goes back (empty: written). The check and the
    // write hold against other processes (CLockedTransaction).
    QString Add(const QString& country, const QString& zone, const QString& ind, const QVariant& idTariff);
    // The writes themselves, also for a trial inside a transaction (what an
    // edit would change in closed months).
    static CStatement InsertStatement(const QString& country, const QString& zone, const QString& ind,
                                      const QVariant& idTariff);
    static CStatement UpdateStatement(const Row& old, const QString& country, const QString& zone, const QString& ind,
                                      const QVariant& idTariff);
    static CStatement DeleteStatement(const Row& old);
    // False, with nothing written, when no row has the old values any more
    // (another operator changed or deleted it), or when another row has the
    // new destination: `refused` then names it (empty when the row is gone).
    bool Change(const Row& old, const QString& country, const QString& zone, const QString& ind,
                const QVariant& idTariff, QString* refused = nullptr);
    bool Delete(const Row& old);
    bool Exists(const Row& row) const;

private:
    QSqlDatabase m_db;
};
