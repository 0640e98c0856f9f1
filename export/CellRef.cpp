#include "CellRef.h"

#include <QRegularExpression>
#include <QStringList>

namespace CellRef {

QString ColumnName(int column)
{
    QString name;
    while (column > 0) {
        const int rem = (column - 1) % 26;
        name.prepend(QChar('A' + rem));
        column = (column - 1) / 26;
    }
    return name;
}

QString Name(int row, int column)
{
    return ColumnName(column) + QString::number(row);
}

bool Parse(const QString& ref, int* row, int* column)
{
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]+)$"));
    const auto m = re.match(ref);
    if (!m.hasMatch())
        return false;
    int col = 0;
    for (const QChar c : m.captured(1).toUpper())
        col = col * 26 + (c.unicode() - 'A' + 1);
    *column = col;
    *row = m.captured(2).toInt();
    return true;
}

namespace {

QString ShiftOne(const QString& cell, int atRow, int count)
{
    static const QRegularExpression re(QStringLiteral("^(\\$?[A-Za-z]{1,3}\\$?)([0-9]+)$"));
    const auto m = re.match(cell);
    if (!m.hasMatch())
        return cell; // whole columns and the like do not move
    const int row = m.captured(2).toInt();
    return row >= atRow ? m.captured(1) + QString::number(row + count) : cell;
}

} // namespace

QString ShiftRows(const QString& refs, int atRow, int count)
{
    QStringList out;
    for (const QString& range : refs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(QLatin1Char(':'));
        QStringList moved;
        for (const QString& end : ends)
            moved << ShiftOne(end, atRow, count);
        out << moved.join(QLatin1Char(':'));
    }
    return out.join(QLatin1Char(' '));
}

} // namespace CellRef
