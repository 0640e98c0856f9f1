#include "export/CellRef.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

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

namespace {

    int ColumnNumber(QStringView letters)
    {
        int col = 0;
        for (const QChar c : letters)
            col = col * 26 + (c.toUpper().unicode() - 'A' + 1);
        return col;
    }

} // namespace

bool Parse(const QString& ref, int* row, int* column)
{
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]+)$"));
    const auto m = re.match(ref);
    if (!m.hasMatch())
        return false;
    *column = ColumnNumber(m.capturedView(1));
    *row = m.captured(2).toInt();
    return true;
}

namespace {

    // What inserting `count` rows above `atRow` does to the rows of a reference
    // from `row1` to `row2` (equal for a cell), as a spreadsheet program does it:
    // a range over whole columns stays, the end of a range that reaches the
    // sheet's last row stays there, the end of a range pushed past it stops
    // there (LibreOffice Calc's rule). Rows past the sheet mean the reference is gone.
    void MoveRows(qint64* row1, qint64* row2, int atRow, int count)
    {
        const bool range = *row1 < *row2;
        if (range && *row1 == 1 && *row2 == kMaxRows)
            return;
        if (*row1 >= atRow)
            *row1 += count;
        if (range && *row2 == kMaxRows)
            return;
        if (*row2 >= atRow)
            *row2 += count;
        if (range && *row2 > kMaxRows)
            *row2 = kMaxRows;
    }

    bool IsNameChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('\\');
    }

    QString RefText(const Ref& r)
    {
        auto row = [](bool abs, int n) { return (abs ? QStringLiteral("$") : QString()) + QString::number(n); };
        auto col = [](bool abs, int n) { return (abs ? QStringLiteral("$") : QString()) + ColumnName(n); };
        switch (r.kind) {
        case Ref::Cell:
            return col(r.absColumn1, r.column1) + row(r.absRow1, r.row1);
        case Ref::Area:
            return col(r.absColumn1, r.column1) + row(r.absRow1, r.row1) + QLatin1Char(':') +
                   col(r.absColumn2, r.column2) + row(r.absRow2, r.row2);
        case Ref::Rows:
            return row(r.absRow1, r.row1) + QLatin1Char(':') + row(r.absRow2, r.row2);
        case Ref::Columns:
            return col(r.absColumn1, r.column1) + QLatin1Char(':') + col(r.absColumn2, r.column2);
        }
        return {};
    }

    bool InSheet(const Ref& r)
    {
        auto rowOk = [](int n) { return n >= 1 && n <= kMaxRows; };
        auto colOk = [](int n) { return n >= 1 && n <= kMaxColumns; };
        switch (r.kind) {
        case Ref::Cell:
            return rowOk(r.row1) && colOk(r.column1);
        case Ref::Area:
            return rowOk(r.row1) && colOk(r.column1) && rowOk(r.row2) && colOk(r.column2);
        case Ref::Rows:
            return rowOk(r.row1) && rowOk(r.row2);
        case Ref::Columns:
            return colOk(r.column1) && colOk(r.column2);
        }
        return false;
    }

    // A reference starting at `at`: its length, or 0 when there is none.
    int MatchRef(const QString& text, int at, Ref* ref)
    {
        static const QRegularExpression area(
            QStringLiteral("(\\$?)([A-Za-z]{1,3})(\\$?)([0-9]{1,7})(?::(\\$?)([A-Za-z]{1,3})(\\$?)([0-9]{1,7}))?"));
        static const QRegularExpression rows(QStringLiteral("(\\$?)([0-9]{1,7}):(\\$?)([0-9]{1,7})"));
        static const QRegularExpression columns(QStringLiteral("(\\$?)([A-Za-z]{1,3}):(\\$?)([A-Za-z]{1,3})"));
        auto followedWell = [&](int end) {
            if (end >= text.size())
                return true;
            const QChar c = text.at(end);
            return !IsNameChar(c) && c != QLatin1Char('(') && c != QLatin1Char('!') && c != QLatin1Char('[') &&
                   c != QLatin1Char(':') && c != QLatin1Char('$');
        };
        const auto anchored = QRegularExpression::AnchorAtOffsetMatchOption;
        auto m = rows.match(text, at, QRegularExpression::NormalMatch, anchored);
        if (m.hasMatch() && followedWell(m.capturedEnd())) {
            ref->kind = Ref::Rows;
            ref->absRow1 = !m.capturedView(1).isEmpty();
            ref->row1 = m.capturedView(2).toInt();
            ref->absRow2 = !m.capturedView(3).isEmpty();
            ref->row2 = m.capturedView(4).toInt();
            return m.capturedLength();
        }
        m = columns.match(text, at, QRegularExpression::NormalMatch, anchored);
        if (m.hasMatch() && followedWell(m.capturedEnd())) {
            ref->kind = Ref::Columns;
            ref->absColumn1 = !m.capturedView(1).isEmpty();
            ref->column1 = ColumnNumber(m.capturedView(2));
            ref->absColumn2 = !m.capturedView(3).isEmpty();
            ref->column2 = ColumnNumber(m.capturedView(4));
            return ref->column1 <= kMaxColumns && ref->column2 <= kMaxColumns ? int(m.capturedLength()) : 0;
        }
        m = area.match(text, at, QRegularExpression::NormalMatch, anchored);
        if (m.hasMatch() && followedWell(m.capturedEnd())) {
            ref->absColumn1 = !m.capturedView(1).isEmpty();
            ref->column1 = ColumnNumber(m.capturedView(2));
            ref->absRow1 = !m.capturedView(3).isEmpty();
            ref->row1 = m.capturedView(4).toInt();
            ref->kind = Ref::Cell;
            if (m.capturedLength(6) > 0) {
                ref->kind = Ref::Area;
                ref->absColumn2 = !m.capturedView(5).isEmpty();
                ref->column2 = ColumnNumber(m.capturedView(6));
                ref->absRow2 = !m.capturedView(7).isEmpty();
                ref->row2 = m.capturedView(8).toInt();
            }
            if (ref->column1 > kMaxColumns || (ref->kind == Ref::Area && ref->column2 > kMaxColumns))
                return 0;
            return m.capturedLength();
        }
        return 0;
    }

} // namespace

QString ShiftRows(const QString& refs, int atRow, int count)
{
    static const QRegularExpression cell(QStringLiteral("^(\\$?[A-Za-z]{1,3}\\$?)([0-9]+)$"));
    QStringList out;
    for (const QString& range : refs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = range.split(QLatin1Char(':'));
        QList<QRegularExpressionMatch> matches;
        for (const QString& end : ends)
            matches << cell.match(end);
        if (ends.size() > 2 ||
            !std::all_of(matches.cbegin(), matches.cend(), [](const auto& m) { return m.hasMatch(); })) {
            out << range; // whole columns and the like do not move
            continue;
        }
        qint64 row1 = matches.first().captured(2).toLongLong();
        qint64 row2 = matches.last().captured(2).toLongLong();
        if (row1 > row2) {
            out << ShiftRows(ends.last() + QLatin1Char(':') + ends.first(), atRow, count);
            continue;
        }
        MoveRows(&row1, &row2, atRow, count);
        if (row1 > kMaxRows)
            continue; // pushed off the sheet
        QString moved = matches.first().captured(1) + QString::number(row1);
        if (ends.size() == 2)
            moved += QLatin1Char(':') + matches.last().captured(1) + QString::number(row2);
        out << moved;
    }
    return out.join(QLatin1Char(' '));
}

QString RewriteFormula(const QString& formula, const std::function<void(Ref&)>& edit)
{
    QString out;
    out.reserve(formula.size() + 8);
    const int n = int(formula.size());
    int i = 0;
    bool external = false; // a [n] workbook index came just before
    while (i < n) {
        const QChar c = formula.at(i);
        if (c == QLatin1Char('"')) {
            // A text constant, with "" for a quote inside.
            int j = i + 1;
            while (j < n) {
                if (formula.at(j) == QLatin1Char('"')) {
                    if (j + 1 < n && formula.at(j + 1) == QLatin1Char('"')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += formula.mid(i, j + 1 - i);
            i = j + 1;
            external = false;
            continue;
        }
        if (c == QLatin1Char('[')) {
            // A structured reference or a workbook index: nothing to move inside.
            int depth = 0, j = i;
            for (; j < n; ++j) {
                if (formula.at(j) == QLatin1Char('['))
                    ++depth;
                else if (formula.at(j) == QLatin1Char(']') && --depth == 0)
                    break;
            }
            out += formula.mid(i, j + 1 - i);
            i = j + 1;
            external = true;
            continue;
        }
        if (c == QLatin1Char('#')) {
            // Error constants such as #REF! and #DIV/0!.
            int j = i + 1;
            while (j < n && (formula.at(j).isLetterOrNumber() || formula.at(j) == QLatin1Char('/')))
                ++j;
            if (j < n && (formula.at(j) == QLatin1Char('!') || formula.at(j) == QLatin1Char('?')))
                ++j;
            out += formula.mid(i, j - i);
            i = j;
            external = false;
            continue;
        }
        QString sheet;
        int refAt = -1;
        if (c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n) {
                if (formula.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && formula.at(j + 1) == QLatin1Char('\'')) {
                        sheet += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                sheet += formula.at(j++);
            }
            if (j + 1 < n && formula.at(j + 1) == QLatin1Char('!')) {
                refAt = j + 2;
            } else {
                out += formula.mid(i, j + 1 - i);
                i = j + 1;
                external = false;
                continue;
            }
        } else if (IsNameChar(c) || c == QLatin1Char('$')) {
            int j = i;
            while (j < n && IsNameChar(formula.at(j)))
                ++j;
            if (j > i && j < n && formula.at(j) == QLatin1Char('!')) {
                sheet = formula.mid(i, j - i);
                refAt = j + 1;
            } else {
                refAt = i;
            }
        } else {
            out += c;
            ++i;
            external = false;
            continue;
        }
        Ref ref;
        ref.sheet = sheet;
        ref.external = external;
        const int length = MatchRef(formula, refAt, &ref);
        if (length > 0) {
            out += formula.mid(i, refAt - i);
            edit(ref);
            out += InSheet(ref) ? RefText(ref) : QStringLiteral("#REF!");
            i = refAt + length;
        } else {
            // A name, number or function: copied whole so no part of it is taken for a reference.
            int j = std::max(refAt, i + 1);
            while (j < n && IsNameChar(formula.at(j)))
                ++j;
            out += formula.mid(i, j - i);
            i = j;
        }
        external = false;
    }
    return out;
}

QString ShiftFormula(const QString& formula, int atRow, int count, const QString& sheet, bool ownSheet)
{
    if (count <= 0)
        return formula;
    return RewriteFormula(formula, [&](Ref& r) {
        if (r.external || r.kind == Ref::Columns)
            return;
        if (r.sheet.isEmpty() ? !ownSheet : r.sheet.compare(sheet, Qt::CaseInsensitive) != 0)
            return;
        qint64 row1 = r.row1;
        qint64 row2 = r.kind == Ref::Cell ? r.row1 : r.row2;
        MoveRows(&row1, &row2, atRow, count);
        // Past the sheet: left out of range so the reference reads #REF!.
        r.row1 = int(std::min<qint64>(row1, qint64(kMaxRows) + 1));
        if (r.kind != Ref::Cell)
            r.row2 = int(std::min<qint64>(row2, qint64(kMaxRows) + 1));
    });
}

QString TranslateFormula(const QString& formula, int rows, int columns)
{
    if (rows == 0 && columns == 0)
        return formula;
    return RewriteFormula(formula, [&](Ref& r) {
        if (r.kind != Ref::Columns) {
            if (!r.absRow1)
                r.row1 += rows;
            if (r.kind != Ref::Cell && !r.absRow2)
                r.row2 += rows;
        }
        if (r.kind != Ref::Rows) {
            if (!r.absColumn1)
                r.column1 += columns;
            if (r.kind != Ref::Cell && !r.absColumn2)
                r.column2 += columns;
        }
    });
}

} // namespace CellRef
