#pragma once

#include "shell/db/CStatement.h"

#include <QDate>
#include <QStringList>
#include <QVariant>

// The browser's choices. A key that is null stands for a lookup box without
// a choice.
struct CCallFilter {
    struct Side {
        bool useCountry = false;
        QVariant country;
        bool useZone = false;
        QVariant zone;
        bool useIndex = false;
        QVariant index;
    };
    Side in; // calling side
    Side out; // called side
    bool useReason = false;
    QVariant reason;
    bool usePeriod = false;
    QDate from, to; // whole days
};

// The call record browser's statements. Every chosen key and the period are
// bound values; the call-record database name is checked and quoted. The
// lookup lists keep the prefixes they always had: the close reasons, the
// countries and the calling side's indexes name `tivar` itself.
class CCallStatements {
public:
    // Russian titles of the 14 result fields, in order.
    static const QStringList kTitles;
    static constexpr int kColumns = 14;

    // Throws CDbError when the name is not a valid database name.
    explicit CCallStatements(const QString& callRecordDatabase);

    // The name files of the records of `filter` are given (without suffix):
    // "Звонки_2026-11_от_64-141101_на_64", as far as the filter chooses.
    static QString FileName(const CCallFilter& filter);

    static CStatement CloseReasons();
    static CStatement Countries();
    CStatement Zones(const QVariant& country) const;
    static CStatement CallingIndexes(const QVariant& country, const QVariant& zone);
    CStatement CalledIndexes(const QVariant& country, const QVariant& zone) const;

    // The conditions after "where id>?", nested: a zone only with its side's
    // country, an index only with its zone; a box without a choice adds nothing.
    static CStatement Conditions(const CCallFilter& filter);
    // Every matching record (no ordering, no limit), with id>0.
    CStatement Select(const CCallFilter& filter) const;
    // The number of matching records and the highest id among them, up to
    // id `last` (none when negative).
    CStatement Count(const CCallFilter& filter, qint64 last = -1) const;
    // The highest id of all call records: where a run's records end while
    // the switch goes on writing.
    CStatement Newest() const;
    // The last record of the previous page, as the pages are ordered: by the
    // incoming call's time, the NULL times first (as the server sorts them
    // ascending), then by id.
    struct PagePosition {
        bool started = false; // a record was read; the first page starts at the beginning
        bool timeIsNull = false; // its time is NULL
        // Else its time as the server writes it (cast to text), at the
        // column's full precision: fractions of a second a QDateTime would
        // round away tell records of one second apart.
        QString time;
        qint64 id = 0;
    };
    // Up to `limit` matching records after `after` and up to id `last` (none
    // when negative), in the order above, which the time indexes serve
    // directly; field 15 is the id, field 16 the time as text (the position).
    // `skip` records are passed over first (a page far from any read one).
    CStatement Page(const CCallFilter& filter, const PagePosition& after, qint64 last, int limit,
                    qint64 skip = 0) const;
    // Every matching record up to id `last` (none when negative) in the
    // pages' order, as one statement: the exports read it from end to end.
    CStatement Ordered(const CCallFilter& filter, qint64 last) const;
    static constexpr int kIdField = kColumns;
    static constexpr int kPositionTimeField = kColumns + 1;

private:
    QString Head() const;

    QString m_callRecords; // quoted
};
