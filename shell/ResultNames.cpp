/*
 * Builds file base names for results and finds an unused file name for them. Period picks the
 * whole-month or the from_to form; Statement, Summary, Titled and Calls put a kind and its inputs
 * in front of it.
 */
#include "shell/ResultNames.h"

#include <QDate>
#include <QDir>

namespace ResultNames {

QString Period(const QDate& from, const QDate& to)
{
    // The month form needs `from` on day 1 and `to` on that month's last day, so a 28-day February
    // qualifies too; an invalid `from` takes the range form.
    if (from.isValid() && from.day() == 1 && to == from.addMonths(1).addDays(-1))
        return from.toString(QStringLiteral("yyyy-MM"));
    return from.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') + to.toString(QStringLiteral("yyyy-MM-dd"));
}

QString Statement(const QString& abonent, const QDate& from, const QDate& to)
{
    return QStringLiteral("Выписка_%1_%2").arg(abonent, Period(from, to));
}

QString Summary(const QDate& from, const QDate& to)
{
    return QStringLiteral("Сводная_") + Period(from, to);
}

QString Titled(const QString& caption, const QDate& from, const QDate& to)
{
    return caption + QLatin1Char('_') + Period(from, to);
}

QString Calls(const QDate* from, const QDate* to, const QString& calling, const QString& called)
{
    QString name = QStringLiteral("Звонки");
    // The period is added only when both pointers are non-null.
    if (from && to)
        name += QLatin1Char('_') + Period(*from, *to);
    if (!calling.isEmpty())
        name += QStringLiteral("_от_") + calling;
    if (!called.isEmpty())
        name += QStringLiteral("_на_") + called;
    return name;
}

QString FreeFile(const QString& folder, const QString& name, const QString& suffix)
{
    const QDir dir(folder);
    QString file = name + QLatin1Char('.') + suffix;
    // Numbering starts at 2, because the bare name counts as the first; exists() matches a folder
    // of that name as well.
    for (int n = 2; dir.exists(file); ++n)
        file = QStringLiteral("%1_%2.%3").arg(name).arg(n).arg(suffix);
    return dir.filePath(file);
}

} // namespace ResultNames
