/*
 * Builds the month-over-month bill comparison. MonthRows reads one month's plain summary rows. It
 * tries a supplied call copy first, then the current call records, then the archive table of the
 * month's year when the current records hold no chargeable minute. Run reads the previous and the
 * current month that way. PreviousNote explains where the previous month's figures came from, and
 * Compare merges both row lists per subscriber into the comparison lines. Compare uses only the
 * rows' first three columns (subscriber, minutes, amount) and needs no database.
 */
#include "billing/CBillComparison.h"

#include "shell/jobs/CJobContext.h"
#include "shell/db/CQueryRows.h"
#include "billing/CSummaryStatement.h"
#include "billing/CArchiveYears.h"
#include "shell/db/CDbError.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

const QString CBillComparison::kTitle = QStringLiteral("Сравнение с прошлым месяцем");
const QString CBillComparison::kJump = QStringLiteral("скачок");
const QString CBillComparison::kAppears = QStringLiteral("новый");
const QString CBillComparison::kVanishes = QStringLiteral("пропал");
const QStringList CBillComparison::kFields{
    QStringLiteral("abonent"), QStringLiteral("prev_minutes"), QStringLiteral("prev_xr_price"),
    QStringLiteral("minutes"), QStringLiteral("xr_price"),     QStringLiteral("change_percent"),
    QStringLiteral("mark"),
};

namespace {

struct Bill {
    qint64 minutes = 0;
    double amount = 0; // no price counts as 0
};

// Several summary rows of one subscriber add up into one Bill: rows of 10 and 5 minutes give 15. A
// missing or non-numeric amount converts to 0 and adds nothing.
QHash<QString, Bill> ByAbonent(const QList<QStringList>& rows)
{
    QHash<QString, Bill> bills;
    for (const QStringList& row : rows) {
        Bill& b = bills[row.value(0)];
        b.minutes += row.value(1).toLongLong();
        b.amount += row.value(2).toDouble();
    }
    return bills;
}

QString Money(double amount)
{
    return QString::number(amount, 'f', 2);
}

} // namespace

QList<QStringList> CBillComparison::Compare(const QList<QStringList>& previous, const QList<QStringList>& current,
                                            int thresholdPercent, int dropPercent)
{
    const QHash<QString, Bill> before = ByAbonent(previous);
    const QHash<QString, Bill> now = ByAbonent(current);
    // The subscribers of both months together. std::unique removes only adjacent duplicates, so
    // the sort must come first for a subscriber present in both months to appear once.
    QStringList abonents = before.keys() + now.keys();
    std::sort(abonents.begin(), abonents.end());
    abonents.erase(std::unique(abonents.begin(), abonents.end()), abonents.end());

    struct Line {
        QStringList fields;
        double change; // of the amount, for the order
        qint64 minuteChange;
    };
    QList<Line> lines;
    for (const QString& abonent : abonents) {
        const Bill b = before.value(abonent);
        const Bill n = now.value(abonent);
        // A subscriber without minutes in either month is left out even if it has an amount.
        if (b.minutes == 0 && n.minutes == 0)
            continue;
        const double was = b.amount;
        const double is = n.amount;
        QString percent, mark;
        // A per cent is shown only when the previous amount is positive. From 200.00 to 260.00:
        // (260-200)/200*100 = 30.0, a jump when the threshold is below 30. From 200.00 to 40.00:
        // -80.0, and 80 passes the default drop threshold of 75.
        if (was > 0) {
            const double change = (is - was) / was * 100.0;
            percent = QString::number(change, 'f', 1);
            if (change > thresholdPercent || -change > dropPercent)
                mark = kJump;
        } else if (is > 0 && b.minutes > 0) {
            mark = kJump; // from nothing to an amount: no per cent, but a change
        }
        // Appearing or vanishing overrides any jump mark set above. Previous minutes of 0 always
        // give "новый", whatever the amounts.
        if (b.minutes == 0)
            mark = kAppears;
        else if (n.minutes == 0)
            mark = kVanishes;
        // The sort keys are the absolute differences: the amount first, then the minutes as
        // tie-break.
        lines.append({{abonent, QString::number(b.minutes), Money(b.amount), QString::number(n.minutes),
                       Money(n.amount), percent, mark},
                      std::fabs(is - was),
                      std::llabs(n.minutes - b.minutes)});
    }
    // The largest amount change comes first. stable_sort keeps the alphabetical order of
    // `abonents` for lines equal on both keys.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        if (a.change != b.change)
            return a.change > b.change;
        return a.minuteChange > b.minuteChange;
    });
    QList<QStringList> rows;
    for (const Line& l : lines)
        rows.append(l.fields);
    return rows;
}

QList<QStringList> CBillComparison::MonthRows(QSqlDatabase tariff, const QString& callRecordDatabase,
                                              CLogFile* log, const QDate& monthStart, CJobContext* job,
                                              int* archiveYear, const QString& copy, int copyYear)
{
    // The month's last day, e.g. 2024-02-01 gives 2024-02-29.
    const QDate last = monthStart.addMonths(1).addDays(-1);
    CSummaryStatement summary(tariff, callRecordDatabase, log);
    // Each read runs the unsplit summary of the whole month. `year` selects the archive table, and
    // 0 selects the summary's current source. The query is replaced by an empty one once read,
    // before the next statement on the connection.
    auto read = [&](int year) {
        QSqlQuery query = summary.Run(monthStart, last, year, false);
        QList<QStringList> rows = CQueryTexts::Read(query, job).rows;
        query = QSqlQuery();
        return rows;
    };
    // A month counts as found only when its rows hold minutes above 0, not merely when rows exist.
    auto minutes = [](const QList<QStringList>& rows) {
        qint64 sum = 0;
        for (const QStringList& row : rows)
            sum += row.value(1).toLongLong();
        return sum;
    };
    // With a copy, the summary reads from it with year 0, because the copy already came from the
    // right table. The summary is then pointed back at its usual source, so the fallback reads
    // below use the call records.
    if (!copy.isEmpty()) {
        summary.ReadCallsFrom(copy);
        QList<QStringList> copied = read(0);
        summary.ReadCallsFrom({});
        if (minutes(copied) > 0) {
            summary.DropWorkTables();
            if (archiveYear)
                *archiveYear = copyYear;
            return copied;
        }
    }
    // Reset here so a copy that held no minutes does not leave copyYear behind.
    if (archiveYear)
        *archiveYear = 0;
    QList<QStringList> rows = read(0);
    if (minutes(rows) == 0) {
        // A month moved to the archive lives in its year's table.
        QList<int> years;
        // Only a Database-kind error from listing the archive years is absorbed, and the current
        // records' rows then stand. Any other kind of error propagates.
        try {
            years = CArchiveYears::List(tariff, log);
        } catch (const CDbError& e) {
            if (e.ErrorKind() != CError::Kind::Database)
                throw;
            years.clear(); // no archive to look in: the current records stand
        }
        const int year = monthStart.year();
        // Only the archive of the month's own starting year is tried, and only when the server
        // lists it and it holds calls of the month. The archived rows replace the current ones
        // only if they have minutes.
        if (years.contains(year) && CArchiveYears::HasCalls(tariff, log, year, monthStart, last)) {
            QList<QStringList> archived = read(year);
            if (minutes(archived) > 0) {
                rows = std::move(archived);
                if (archiveYear)
                    *archiveYear = year;
            }
        }
    }
    summary.DropWorkTables();
    return rows;
}

// A previous month without minutes takes precedence over the archive note, because every row is
// then "новый" whichever source was read.
QString CBillComparison::PreviousNote(const QList<QStringList>& previous, const QDate& previousStart, int archiveYear)
{
    const QString month = previousStart.toString(QStringLiteral("yyyy-MM"));
    qint64 minutes = 0;
    for (const QStringList& row : previous)
        minutes += row.value(1).toLongLong();
    if (minutes == 0)
        return QStringLiteral("В прошлом месяце (%1) нет ни одной тарифицируемой минуты ни в записях вызовов, ни в "
                              "архиве: сравнивать не с чем, все абоненты с минутами отмечены «%2»")
            .arg(month, kAppears);
    if (archiveYear > 0)
        return QStringLiteral("Прошлый месяц (%1) прочитан из архива %2 года").arg(month).arg(archiveYear);
    return {};
}

// The previous month is read first and reports its archive year for the note. The current month's
// archive year is not needed, and neither read uses a copy.
QList<QStringList> CBillComparison::Run(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                        const QDate& monthStart, int thresholdPercent, CJobContext* job,
                                        int dropPercent, QString* note)
{
    int archiveYear = 0;
    const QDate previousStart = monthStart.addMonths(-1);
    const QList<QStringList> previous =
        MonthRows(tariff, callRecordDatabase, log, previousStart, job, &archiveYear);
    const QList<QStringList> current = MonthRows(tariff, callRecordDatabase, log, monthStart, job);
    if (note)
        *note = PreviousNote(previous, previousStart, archiveYear);
    return Compare(previous, current, thresholdPercent, dropPercent);
}
