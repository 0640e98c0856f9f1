#pragma once

#include "CSessionSettings.h"
#include "CStatement.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The rating statements: the server joins the call records with the zones,
// tariff groups and price periods and returns rated rows; nothing is priced
// here. Typed and chosen values are bound; the call-record database name is
// checked and quoted, the archive year is a checked number.
class CRatingStatements {
public:
    // Throws CDbError when the call-record database name is not a valid name.
    explicit CRatingStatements(const QString& callRecordDatabase);

    // Local subscriber numbers for the statement window, ascending.
    CStatement SubscriberList() const;

    struct Request {
        QString abonent; // six characters: zone then index
        QDate from;
        QDate to;
        int archiveYear = 0; // 0: the current call records
        bool successfulOnly = false;
    };
    // One rated row per call of the subscriber in the period.
    CStatement SubscriberStatement(const Request& request) const;

    // The summary's work tables (temporary tables of the tariff connection).
    static const QStringList kSummaryWorkTables;
    // The summary's work-table statements: the drops, the subscriber list and
    // the minute sums, in the order they are executed.
    QList<CStatement> SummaryPreparation(const QDate& from, const QDate& to, int archiveYear) const;
    // The index in SummaryPreparation() of the minute-sum statement.
    static constexpr int kMinuteSumIndex = 3;
    // Session settings for the minute-sum statement only (see db/INDEXES.md):
    // hash joins against the small zone and price-period tables instead of a
    // look-up per call. Set around it and put back, so the final select and
    // every other statement keep their plans and row order.
    static const QList<CSessionSettings::Setting> kMinuteSumSettings;
    static CStatement SummarySelect(bool splitByZone);

    // The chargeable calls of the summary's subscribers that count in its
    // minutes but carry no price: no tariff zone, or no price period of the
    // group at the call's time. One row per destination (country, zone,
    // index as the switch routed it, country name) and cause (`no_zone` 1 or
    // 0, the group's name), with calls, minutes (rounded as the summary
    // rounds), subscribers, first and last call; most minutes first.
    CStatement UnpricedCalls(const QDate& from, const QDate& to, int archiveYear) const;
    // After the summary's work tables are built: the minutes of its
    // subscribers without a price period, and how many subscribers have them.
    static CStatement SummaryUnpriced();

    // The calls' table: the current call records, or an archive year's table
    // under the alias connection. Throws CDbError for anything but a four-digit year.
    QString SourceTable(int archiveYear) const;

private:
    QString m_callRecords; // quoted database name
};
