#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class CJobContext;
class CLogFile;

// "Сравнение с прошлым месяцем": per subscriber, the minutes and the "Х/Р"
// amount of a month and of the month before (each the plain summary of its
// month, so the figures are the summary's own), the change in per cent, and
// a mark where the change passes the threshold or the subscriber appears or
// vanishes. Subscribers without chargeable minutes in both months are left
// out. Largest change of the amount first.
class CBillComparison {
public:
    static const QString kTitle;
    static const QString kJump; // "скачок"
    static const QString kAppears; // "новый"
    static const QString kVanishes; // "пропал"
    static const QStringList kFields;
    enum Column { Abonent, PrevMinutes, PrevAmount, Minutes, Amount, ChangePercent, Mark };

    // Joins two plain summaries (summary rows: abonent, duration_min,
    // xr_price, ...). The change is (this - previous) / previous in per cent
    // with one decimal, empty when the previous amount is 0.
    static QList<QStringList> Compare(const QList<QStringList>& previous, const QList<QStringList>& current,
                                      int thresholdPercent);

    // The month's first and last day.
    static QDate MonthStart(int year, int month) { return QDate(year, month, 1); }

    // Runs both summaries on the tariff connection (throws CDbError).
    static QList<QStringList> Run(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                  const QDate& monthStart, int thresholdPercent, CJobContext* job = nullptr);
};
