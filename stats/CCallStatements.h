#pragma once

#include "CStatement.h"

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
    // The number of matching records and the highest id among them.
    CStatement Count(const CCallFilter& filter) const;
    // Where the previous page ended: the time of its last incoming call and
    // that record's id; an empty time for the first page.
    struct PagePosition {
        QString time; // "yyyy-MM-dd HH:mm:ss"
        qint64 id = 0;
    };
    // Up to `limit` matching records after `after` and up to id `last` (none
    // when negative), in the order of the incoming call's time and then the
    // id, which the time indexes serve directly; the 15th field is the id.
    CStatement Page(const CCallFilter& filter, const PagePosition& after, qint64 last, int limit) const;

private:
    QString Head() const;

    QString m_callRecords; // quoted
};
