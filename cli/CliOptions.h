#pragma once

#include "cli/CliMessages.h"

#include <QCommandLineParser>
#include <QDate>
#include <QRegularExpression>

// Checks shared by the batch tool's commands; each returns an error text or empty.
namespace CliOptions {

// The first yearly archive the program can have; the last is the current year.
constexpr int kFirstArchiveYear = 1990;

inline QDate ParseDate(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    return re.match(text).hasMatch() ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd")) : QDate();
}

inline QString CheckPeriod(const QCommandLineParser& args)
{
    for (const char* name : {"from", "to"}) {
        const QString option = QLatin1String(name);
        if (!args.isSet(option))
            return CliMessages::Required(option);
        if (!ParseDate(args.value(option)).isValid())
            return CliMessages::WantsDate(option, args.value(option));
    }
    // An inverted period selects nothing and would pass for an empty month.
    if (ParseDate(args.value(QStringLiteral("from"))) > ParseDate(args.value(QStringLiteral("to"))))
        return CliMessages::PeriodInverted(args.value(QStringLiteral("from")), args.value(QStringLiteral("to")));
    return {};
}

// Year 0 stands for the live table inside the program, so a year out of range
// must never get that far.
inline QString CheckArchive(const QCommandLineParser& args)
{
    static const QRegularExpression year(QStringLiteral("^[0-9]{4}$"));
    if (!args.isSet(QStringLiteral("archive")))
        return {};
    const QString text = args.value(QStringLiteral("archive"));
    const int last = QDate::currentDate().year();
    if (!year.match(text).hasMatch() || text.toInt() < kFirstArchiveYear || text.toInt() > last)
        return CliMessages::WantsYear(kFirstArchiveYear, last, text);
    return {};
}

// The first day of the month --month names (YYYY-MM); invalid when it names none.
inline QDate ParseMonth(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{2})$"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) : QDate();
}

inline QString CheckMonth(const QCommandLineParser& args)
{
    if (!args.isSet(QStringLiteral("month")))
        return CliMessages::Required(QStringLiteral("month"));
    if (!ParseMonth(args.value(QStringLiteral("month"))).isValid())
        return CliMessages::WantsMonth(args.value(QStringLiteral("month")));
    return {};
}

} // namespace CliOptions
