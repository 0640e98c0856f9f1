#pragma once

#include "reference/CFieldRules.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class CLogFile;

// Tariff groups: add, change and delete, each written to the event log
// before its statement runs. Typed texts are bound, never pasted.
class CGroupStore {
public:
    static const QString kMissingFields; // "Не заполнены все необходимые поля!"

    struct Group {
        QString xr; // "Тариф Х/Б" box
        QString gb; // "Тариф Г/Б"
        QString impulses;
        QString name;
    };
    // The dialog's fields in the order of the boxes on screen: Х/Р, Г/Б, impulses, name.
    enum FieldIndex { kXr, kGb, kImpulses, kName };
    static const CField& Field(FieldIndex index);

    CGroupStore(QSqlDatabase tariff, CLogFile* log);

    // Empty when the group may be written; otherwise the message naming the
    // field, whose index goes to `bad`. Empty boxes are tested first, in the
    // dialog's order (a blank name counts as filled), then what each holds.
    static QString Validate(const Group& g, FieldIndex* bad = nullptr);
    // Decimal commas as points, as the group is stored.
    static Group Normalized(const Group& g);
    void Add(const Group& g);
    // False, with nothing written or logged, when the group is gone.
    bool Change(int id, const Group& g);
    int ZoneCount(int id) const;
    static QString DeleteQuestion(int zones);
    // False when the group is already gone.
    bool Delete(int id, const Group& g);

private:
    static QString Describe(const Group& g);

    QSqlDatabase m_db;
    CLogFile* m_log;
};

// A price period must end after it starts and must not share a moment with
// another period of its group, or the rating would bill a call twice or never.
class CPeriodRules {
public:
    struct Period {
        int id = 0; // 0 for a row not yet stored
        QDateTime start, end;
        qlonglong xr = 0, gb = 0; // prices of a tariff minute
    };
    // Empty when the period may be stored next to `others` (the group's other periods).
    static QString Check(const Period& period, const QList<Period>& others);
};
