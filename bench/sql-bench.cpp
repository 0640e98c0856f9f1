// Prints, as a script for the `mariadb` client, the statements a job sends,
// taken from the program's own classes so the reference never drifts from
// them. Bound values stay bound: each statement is prepared on the server
// and executed with the same values.
//
//   pricel-bench-sql statement ABONENT FROM TO
//   pricel-bench-sql summary FROM TO [split]
//   pricel-bench-sql directions station|down FROM TO
//   pricel-bench-sql calls
//
// The call-record database is `tivar` unless PRICEL_BENCH_CALLS_DB names another.

#include "stats/CCallStatements.h"
#include "stats/CDirectionStatistics.h"
#include "billing/CRatingStatements.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>

namespace {

// Backslashes are doubled before quotes are escaped; the other order would double the backslash
// just put before each quote. Example: it's becomes 'it\'s', and a\b becomes 'a\\b'.
QString Literal(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("'"), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Renders a bound value as a SQL expression for a SET line. Null gives NULL, numbers stay bare, a
// bool gives 1 or 0, and anything else is quoted text.
QString Value(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDate:
        return Literal(value.toDate().toString(Qt::ISODate));
    // Without this format, Qt::ISODate would put a T between date and time; this form uses a space
    // and drops milliseconds.
    case QMetaType::QDateTime:
        return Literal(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    default:
        return Literal(value.toString());
    }
}

// A statement without values is printed as it is. With values, each one becomes a user variable,
// and the text is prepared on the server, executed USING those variables in order, then
// deallocated so the next statement can reuse the name bench_statement.
void Print(const CStatement& statement)
{
    QString script;
    // Only positional values fit the USING list, so a statement with named values ends the tool
    // with status 1 before anything of it is printed.
    if (!statement.named.isEmpty()) {
        std::fprintf(stderr, "named values are not supported here\n");
        std::exit(1);
    }
    if (!statement.HasValues()) {
        script = statement.text + QStringLiteral(";\n");
    } else {
        QStringList names;
        for (int i = 0; i < statement.values.size(); ++i) {
            // Example: two values give SET @b0 = …; SET @b1 = …; and then USING @b0, @b1.
            const QString name = QStringLiteral("@b%1").arg(i);
            script += QStringLiteral("SET %1 = %2;\n").arg(name, Value(statement.values.at(i)));
            names << name;
        }
        script += QStringLiteral("PREPARE bench_statement FROM %1;\n").arg(Literal(statement.text));
        script += QStringLiteral("EXECUTE bench_statement USING %1;\n").arg(names.join(QStringLiteral(", ")));
        script += QStringLiteral("DEALLOCATE PREPARE bench_statement;\n");
    }
    std::fputs(script.toUtf8().constData(), stdout);
}

// Takes only ISO dates such as 2024-03-01. Any other text ends the tool with status 2, so no
// statement is printed with an invalid date.
QDate Date(const QString& text)
{
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) {
        std::fprintf(stderr, "not a date: %s\n", qPrintable(text));
        std::exit(2);
    }
    return date;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString database = qEnvironmentVariableIsSet("PRICEL_BENCH_CALLS_DB")
                                 ? qEnvironmentVariable("PRICEL_BENCH_CALLS_DB")
                                 : QStringLiteral("tivar");
    const QString job = args.value(0);
    // Each job checks its own argument count; a wrong count falls through to the usage text and
    // status 2.
    if (job == QLatin1String("statement") && args.size() == 4) {
        CRatingStatements::Request request;
        request.abonent = args.at(1);
        request.from = Date(args.at(2));
        request.to = Date(args.at(3));
        Print(CRatingStatements(database).SubscriberStatement(request));
    } else if (job == QLatin1String("summary") && args.size() >= 3) {
        const QList<CStatement> steps =
            CRatingStatements(database).SummaryPreparation(Date(args.at(1)), Date(args.at(2)), 0);
        for (int i = 0; i < steps.size(); ++i) {
            // Only the step at kMinuteSumIndex is wrapped in session settings; every other step is
            // printed as it comes.
            if (i != CRatingStatements::kMinuteSumIndex) {
                Print(steps[i]);
                continue;
            }
            // The minute sums run with the program's session settings, put back after.
            const auto& settings = CRatingStatements::kMinuteSumSettings;
            // Each setting's session value is saved in @bench_keptN before it is replaced, and the
            // loop after the step restores them by the same index. Example: two settings give
            // @bench_kept0 and @bench_kept1.
            for (int k = 0; k < settings.size(); ++k)
                std::printf("SET @bench_kept%d = @@session.%s;\nSET SESSION %s = %s;\n", k,
                            qPrintable(settings[k].name), qPrintable(settings[k].name),
                            qPrintable(Value(settings[k].value)));
            Print(steps[i]);
            for (int k = 0; k < settings.size(); ++k)
                std::printf("SET SESSION %s = @bench_kept%d;\n", qPrintable(settings[k].name), k);
        }
        // The split form is chosen only when the fourth argument is exactly split.
        Print(CRatingStatements::SummarySelect(args.value(3) == QLatin1String("split")));
    } else if (job == QLatin1String("directions") && args.size() == 4) {
        const CDirectionKind* kind = CDirectionKind::ByName(args.at(1));
        // An unknown kind name ends with status 2, without the usage text.
        if (!kind)
            return 2;
        // Here the object is only asked for statement texts, which are printed.
        const CDirectionStatistics statistics(QSqlDatabase(), database, nullptr);
        for (const CStatement& s : statistics.Preparation(*kind, Date(args.at(2)), Date(args.at(3))))
            Print(s);
        Print(CDirectionStatistics::FinalSelect(*kind));
    } else if (job == QLatin1String("calls")) {
        // The calls job uses an empty filter and ignores any further arguments.
        Print(CCallStatements(database).Select({}));
    } else {
        std::fprintf(stderr, "usage: pricel-bench-sql statement ABONENT FROM TO | summary FROM TO [split] | "
                             "directions station|down FROM TO | calls\n");
        return 2;
    }
    return 0;
}
