#pragma once

#include <QList>
#include <QStringList>

class QLocale;
class QVariant;

// Grid contents as text for the clipboard and for CSV files, and the order
// the grids sort their values in. No widgets here.
namespace GridText {

// A title "A|B" (A shown above B) as one line: "A B".
QString FlatTitle(const QString& title);

// Tab-separated lines, titles first, as spreadsheets take a paste; tabs and
// line breaks inside a value become spaces.
QString TabText(const QStringList& titles, const QList<QStringList>& rows);

// RFC 4180: comma separated, a field with a comma, quote or line break
// quoted, quotes doubled, CRLF line ends; UTF-8 without a byte-order mark.
QByteArray Csv(const QStringList& titles, const QList<QStringList>& rows);
// One field of such a file, quoted where it needs to be.
QString CsvField(const QString& text);
// One line of such a file, with its CRLF (for files written as they are read).
QByteArray CsvLine(const QStringList& fields);

// A number with a fractional part written with the locale's decimal sign
// ("12.50" as "12,50" in Russian), so that rows pasted into a spreadsheet of
// that locale are numbers; digits kept as given, no group separators.
// Anything else unchanged.
QString LocaleNumber(const QString& text, const QLocale& locale);
// A plain number ("1.5000", "12", "-0.125") written with `decimals` digits
// after the locale's decimal sign, rounded half away from zero on its
// digits ("1,50", "12,00", "-0,13" in Russian). The C locale (the machine
// form of files) and anything but a plain number are left as given.
QString FixedNumber(const QString& text, int decimals, const QLocale& locale);
// A field as a grid shows it in that locale: numbers as LocaleNumber, a
// floating-point value with all its digits (never in exponent form).
QString LocaleValue(const QVariant& value, const QLocale& locale);

// A field given as text ("yyyy-MM-dd HH:mm:ss" for a date-time, as the
// server sends it) as the grids show it in a locale: date-times as
// "dd.MM.yyyy HH:mm:ss", numbers as LocaleNumber. The C locale (the machine
// form of files) leaves it as it is.
QString LocaleField(const QString& text, const QLocale& locale);

// The order of a column's values: empty first, then numbers by value
// (also numbers held as text, as the server sends decimals), then dates and
// times, then text in the locale's order.
bool Less(const QVariant& left, const QVariant& right);

} // namespace GridText
