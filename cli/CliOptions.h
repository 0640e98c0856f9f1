#pragma once

#include <QCommandLineParser>
#include <QDate>
#include <QRegularExpression>

// Checks shared by the batch tool's commands; each returns an error text or empty.
namespace CliOptions {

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
            return QStringLiteral("--%1 is required").arg(option);
        if (!ParseDate(args.value(option)).isValid())
            return QStringLiteral("--%1 wants a date YYYY-MM-DD, not \"%2\"").arg(option, args.value(option));
    }
    return {};
}

inline QString CheckArchive(const QCommandLineParser& args)
{
    static const QRegularExpression year(QStringLiteral("^[0-9]{4}$"));
    if (args.isSet(QStringLiteral("archive")) && !year.match(args.value(QStringLiteral("archive"))).hasMatch())
        return QStringLiteral("--archive wants a year YYYY");
    return {};
}

} // namespace CliOptions
