/*
 * Turns grid values into text for the clipboard, CSV files and display in a locale, and orders
 * them for sorting. LocaleNumber and FixedNumber work on the decimal digits as a string and never
 * through a double, so no digit is lost. LocaleValue and LocaleField pass their result through
 * LocaleNumber. TabText and Csv build whole tables one line at a time, and Less ranks values by
 * the Kind that KindOf derives.
 */
#include "shell/GridText.h"

#include <QDateTime>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace GridText {

QString FlatTitle(const QString& title)
{
    QString flat = title;
    flat.replace(QLatin1Char('|'), QLatin1Char(' '));
    return flat.simplified();
}

QString LocaleNumber(const QString& text, const QLocale& locale)
{
    // Text without a point, such as an integer, is returned at once. A second point fails the
    // digit check below, so at most one point is ever replaced.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return text;
    const QString sign = locale.decimalPoint();
    if (sign == QLatin1String("."))
        return text;
    // Only a plain number: optional sign, digits, a point, digits.
    const qsizetype start = (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    // A point with no digit before it or after it, as in "-.5" or "5.", leaves the text as given.
    if (point == start || point == text.size() - 1)
        return text;
    for (qsizetype i = start; i < text.size(); ++i)
        if (i != point && !text.at(i).isDigit())
            return text;
    // With a comma as the decimal sign, "-12.50" becomes "-12,50".
    return text.left(point) + sign + text.mid(point + 1);
}

QString FixedNumber(const QString& text, int decimals, const QLocale& locale)
{
    if (decimals < 0 || locale.language() == QLocale::C)
        return text;
    const bool negative = text.startsWith(QLatin1Char('-'));
    const qsizetype start = (negative || text.startsWith(QLatin1Char('+'))) ? 1 : 0;
    qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        point = text.size();
    // An empty text, a lone sign, or a leading point such as ".5" has no whole part and is
    // returned as given.
    if (point == start)
        return text;
    for (qsizetype i = start; i < text.size(); ++i)
        if (i != point && !text.at(i).isDigit())
            return text;
    // The digits with `decimals` of them after the point, rounded on the next.
    QString digits =
        text.mid(start, point - start) + text.mid(point + 1).leftJustified(decimals + 1, QLatin1Char('0'), true);
    const bool up = digits.back() >= QLatin1Char('5');
    digits.chop(1);
    if (up) {
        qsizetype i = digits.size() - 1;
        // The carry runs through nines. For "9.996" to 2 decimals, "999" becomes "000" and then
        // "1000", which gives "10,00".
        for (; i >= 0 && digits.at(i) == QLatin1Char('9'); --i)
            digits[i] = QLatin1Char('0');
        if (i < 0)
            digits.prepend(QLatin1Char('1'));
        else
            digits[i] = QChar(digits.at(i).unicode() + 1);
    }
    QString whole = digits.left(digits.size() - decimals);
    // Leading zeros are dropped, but one always stays, so "00" gives "0".
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    const QString fraction = digits.right(decimals);
    // A value that rounds to all zeros loses its sign: "-0.001" to 2 decimals gives "0,00".
    const bool zero = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    QString result = (negative && !zero ? QStringLiteral("-") : QString()) + whole;
    // With 0 decimals there is no decimal sign, so "2.5" gives "3".
    if (decimals > 0)
        result += locale.decimalPoint() + fraction;
    return result;
}

QString LocaleValue(const QVariant& value, const QLocale& locale)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return LocaleNumber(QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest), locale);
    return LocaleNumber(value.toString(), locale);
}

QString LocaleField(const QString& text, const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return text;
    // "yyyy-MM-dd" with an optional " HH:mm:ss" (fractions kept).
    const auto digits = [&text](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i)
            if (!text.at(i).isDigit())
                return false;
        return true;
    };
    // The length is checked first, so the digit checks never read past the end. Only the shape is
    // tested, not whether the month and day are in range, and anything after the blank is kept as
    // it is.
    if (text.size() >= 10 && digits(0, 4) && text.at(4) == QLatin1Char('-') && digits(5, 2) &&
        text.at(7) == QLatin1Char('-') && digits(8, 2) && (text.size() == 10 || text.at(10) == QLatin1Char(' '))) {
        return text.mid(8, 2) + QLatin1Char('.') + text.mid(5, 2) + QLatin1Char('.') + text.left(4) + text.mid(10);
    }
    return LocaleNumber(text, locale);
}

namespace {

    QString TabField(QString text)
    {
        for (QChar& c : text)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                c = QLatin1Char(' ');
        return text;
    }

    // The order of these enumerators is the order of the kinds in Less: empty, then numbers, then
    // times, then text.
    enum class Kind { Empty, Number, Time, Text };

    Kind KindOf(const QVariant& value, double* number)
    {
        if (value.isNull() || !value.isValid())
            return Kind::Empty;
        switch (value.typeId()) {
        case QMetaType::QDateTime:
        case QMetaType::QDate:
        case QMetaType::QTime:
            return Kind::Time;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            *number = value.toDouble();
            return Kind::Number;
        default:
            break;
        }
        // Other types are trimmed and tried as a double, so a decimal sent as text sorts as a
        // number and a blank string counts as empty. A parse that gives NaN stays text, because
        // NaN compares false with everything and would break the sort order.
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return Kind::Empty;
        bool ok = false;
        *number = text.toDouble(&ok);
        return ok && !std::isnan(*number) ? Kind::Number : Kind::Text;
    }

    QDateTime TimeOf(const QVariant& value)
    {
        // A date is taken at the start of its day and a time on one fixed day, so values of all
        // three types compare on one time line.
        if (value.typeId() == QMetaType::QDate)
            return value.toDate().startOfDay();
        if (value.typeId() == QMetaType::QTime)
            return QDateTime(QDate(2000, 1, 1), value.toTime());
        return value.toDateTime();
    }

} // namespace

QString TabText(const QStringList& titles, const QList<QStringList>& rows)
{
    QStringList lines;
    lines.reserve(rows.size() + 1);
    const auto line = [](const QStringList& fields) {
        QStringList clean;
        clean.reserve(fields.size());
        for (const QString& field : fields)
            clean << TabField(field);
        return clean.join(QLatin1Char('\t'));
    };
    lines << line(titles);
    for (const QStringList& row : rows)
        lines << line(row);
    // Every line ends with a line feed, the last one included.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QByteArray Csv(const QStringList& titles, const QList<QStringList>& rows)
{
    QByteArray text = CsvLine(titles);
    for (const QStringList& row : rows)
        text += CsvLine(row);
    return text;
}

QByteArray CsvLine(const QStringList& fields)
{
    QString text;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += CsvField(fields.at(i));
    }
    text += QLatin1String("\r\n");
    return text.toUtf8();
}

bool Less(const QVariant& left, const QVariant& right)
{
    double leftNumber = 0, rightNumber = 0;
    const Kind leftKind = KindOf(left, &leftNumber);
    const Kind rightKind = KindOf(right, &rightNumber);
    if (leftKind != rightKind)
        return leftKind < rightKind;
    switch (leftKind) {
    case Kind::Empty:
        // Two empty values are equal: neither is less than the other.
        return false;
    case Kind::Number:
        return leftNumber < rightNumber;
    case Kind::Time:
        return TimeOf(left) < TimeOf(right);
    case Kind::Text:
        return QString::localeAwareCompare(left.toString(), right.toString()) < 0;
    }
    return false;
}

QString CsvField(const QString& text)
{
    // One look at each character: this runs for every field of a large result.
    bool quote = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The scan stops at the first comma, quote, CR or LF. For example, a"b becomes "a""b".
        if (u == u',' || u == u'"' || u == u'\n' || u == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace GridText
