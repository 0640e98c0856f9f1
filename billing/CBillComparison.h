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

    // Falls are judged by a threshold of their own: a change can never fall
    // below -100 %, so the rise's threshold would never mark one.
    static constexpr int kDefaultDropThreshold = 75;

    // Joins two plain summaries (summary rows: abonent, duration_min,
    // xr_price, ...). The change is (this - previous) / previous in per cent
    // with one decimal, empty when the previous amount is 0. Marked as a
    // jump: a rise beyond `thresholdPercent`, a fall beyond `dropPercent`, an
    // amount where there was none (with minutes then too).
    static QList<QStringList> Compare(const QList<QStringList>& previous, const QList<QStringList>& current,
                                      int thresholdPercent, int dropPercent = kDefaultDropThreshold);

    // A month's plain summary rows, from the current call records or, when
    // these hold no chargeable minute of it, from the archive table of its
    // year where the server has one with its calls (`archiveYear` says which;
    // 0: the current records). Throws CDbError. With `copy` (a copy of calls
    // on the tariff connection, taken from the archive of `copyYear` or, 0,
    // the current records) the month is read from the copy first.
    static QList<QStringList> MonthRows(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                        const QDate& monthStart, CJobContext* job, int* archiveYear = nullptr,
                                        const QString& copy = {}, int copyYear = 0);
    // What the comparison says about the previous month's rows: it was read
    // from an archive, or it has no chargeable minute, so every subscriber is
    // "новый". Empty when there is nothing to say.
    static QString PreviousNote(const QList<QStringList>& previous, const QDate& previousStart, int archiveYear);

    // The month's first and last day.
    static QDate MonthStart(int year, int month) { return QDate(year, month, 1); }

    // Runs both summaries on the tariff connection (throws CDbError); `note`
    // gets PreviousNote's text.
    static QList<QStringList> Run(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                  const QDate& monthStart, int thresholdPercent, CJobContext* job = nullptr,
                                  int dropPercent = kDefaultDropThreshold, QString* note = nullptr);
};
