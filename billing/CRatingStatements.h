#pragma once

#include "shell/db/CSessionSettings.h"
#include "shell/db/CStatement.h"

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

    // The calls read from a copy of them (a temporary table of the
    // connection that runs the statements, with the call table's columns)
    // instead of the call records; the archive year is not used then. Throws
    // CDbError for anything but a plain name.
    CRatingStatements& ReadCallsFrom(const QString& copy);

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
    // look-up per call, and a read of the calls that locks none of them
    // (READ COMMITTED: one consistent snapshot per statement). Set around it
    // and put back, so the final select and every other statement keep their
    // plans, row order and isolation.
    static const QList<CSessionSettings::Setting> kMinuteSumSettings;
    static CStatement SummarySelect(bool splitByZone);

    // Which minute-sum statements the summary sends: the literal joins per
    // call (default) or the calls grouped by caller and destination first
    // (`[Application] ratingStatements=destinations`). Both give the same
    // work tables, row for row.
    enum class Kind { Destinations, Literal };
    // The kind a summary takes when its caller does not choose (the
    // program's setting, applied once at start-up).
    static Kind DefaultKind();
    static void SetDefaultKind(Kind kind);

    // The grouped form of the minute sums. The chosen dates are cut at every
    // price-period boundary inside them into slices in which each group has
    // the same periods; a call's slice is the number of boundaries it lies
    // past. The calls are read once, into a private table with one row per
    // caller, destination (country, dialled zone and index, routed zone and
    // index, by their exact bytes) and slice; the literal look-ups and period
    // rule then rate those rows at one of their calls' times. A row that
    // matches several zone rows or periods counts as often as in the joins.
    struct Boundary {
        QString at; // "yyyy-MM-dd HH:mm:ss" as the server writes it
        bool afterEnd = false; // a period ends at `at`: the slice changes just after it
    };
    // The starts and ends of price periods that cut the chosen dates, in
    // time order; rows (at, after_end).
    static CStatement PriceBoundaries(const QDate& from, const QDate& to);
    // More boundaries than this: the literal statements are sent instead
    // (the slice number would outgrow the benefit).
    static constexpr int kMaxBoundaries = 400;
    // The temporary table of the grouped calls (dropped with the work tables).
    static const QString kDestinationMap;
    // The statements after the subscriber list, in their order: the empty
    // `duration` with the literal statement's columns, the one read of the
    // calls into the grouped table, the minute sums into `duration`.
    QList<CStatement> DestinationMinuteSums(const QDate& from, const QDate& to, int archiveYear,
                                            const QList<Boundary>& boundaries) const;

    // The chargeable calls of the summary's subscribers that count in its
    // minutes but carry no price: no tariff zone, or no price period of the
    // group at the call's time. One row per destination (country, zone,
    // index as the switch routed it, country name) and cause (`no_zone` 1 or
    // 0, the group's name), with calls, minutes (rounded as the summary
    // rounds), subscribers, first and last call; most minutes first.
    CStatement UnpricedCalls(const QDate& from, const QDate& to, int archiveYear) const;
    // One row per chargeable call of the period, joined as the literal minute
    // sums join it: how many rows the joins give it (`counted`: the summary
    // counts its minutes that often), how many carry a price, the amounts,
    // the amounts at the latest-starting price alone, and whether the caller
    // is in the summary's subscriber list. For the month's reconciliation.
    CStatement ReconciliationCalls(const QDate& from, const QDate& to, int archiveYear) const;
    // After the summary's work tables are built: the minutes of its
    // subscribers without a price period, and how many subscribers have them.
    static CStatement SummaryUnpriced();

    // The calls' table: the current call records, or an archive year's table
    // (or the copy of ReadCallsFrom) under the alias connection. Throws
    // CDbError for anything but a four-digit year.
    QString SourceTable(int archiveYear) const;

private:
    // The literal minute sums' select (bound: the first and last second).
    QString MinuteSumSelect(int archiveYear) const;

    QString m_callRecords; // quoted database name
    QString m_copy; // the calls' copy, empty: the call records
};
