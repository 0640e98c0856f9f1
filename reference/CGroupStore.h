#pragma once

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
        QString xr;     // "Тариф Х/Б" box
        QString gb;     // "Тариф Г/Б"
        QString impulses;
        QString name;
    };

    CGroupStore(QSqlDatabase tariff, CLogFile* log);

    // Empty when all four texts are filled (a blank counts as filled).
    static QString Validate(const Group& g);
    void Add(const Group& g);
    void Change(int id, const Group& g);
    int ZoneCount(int id) const;
    static QString DeleteQuestion(int zones);
    void Delete(int id, const Group& g);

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
    };
    // Empty when the period may be stored next to `others` (the group's other periods).
    static QString Check(const Period& period, const QList<Period>& others);
};
