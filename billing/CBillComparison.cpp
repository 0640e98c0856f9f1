#include "billing/CBillComparison.h"

#include "shell/jobs/CJobContext.h"
#include "shell/db/CQueryRows.h"
#include "billing/CSummaryStatement.h"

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
                                            int thresholdPercent)
{
    const QHash<QString, Bill> before = ByAbonent(previous);
    const QHash<QString, Bill> now = ByAbonent(current);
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
        if (b.minutes == 0 && n.minutes == 0)
            continue;
        const double was = b.amount;
        const double is = n.amount;
        QString percent, mark;
        if (was > 0) {
            const double change = (is - was) / was * 100.0;
            percent = QString::number(change, 'f', 1);
            if (std::fabs(change) > thresholdPercent)
                mark = kJump;
        }
        if (b.minutes == 0)
            mark = kAppears;
        else if (n.minutes == 0)
            mark = kVanishes;
        lines.append({{abonent, QString::number(b.minutes), Money(b.amount), QString::number(n.minutes),
                       Money(n.amount), percent, mark},
                      std::fabs(is - was),
                      std::llabs(n.minutes - b.minutes)});
    }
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

QList<QStringList> CBillComparison::Run(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                        const QDate& monthStart, int thresholdPercent, CJobContext* job)
{
    CSummaryStatement summary(tariff, callRecordDatabase, log);
    auto month = [&](const QDate& first) {
        QSqlQuery query = summary.Run(first, first.addMonths(1).addDays(-1), 0, false);
        QList<QStringList> rows = CQueryTexts::Read(query, job).rows;
        query = QSqlQuery();
        return rows;
    };
    const QList<QStringList> previous = month(monthStart.addMonths(-1));
    const QList<QStringList> current = month(monthStart);
    summary.DropWorkTables();
    return Compare(previous, current, thresholdPercent);
}
