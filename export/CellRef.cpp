#include "export/CellRef.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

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
            // A ':' after it chains a further reference (A1:B2:C3, Sheet!A1:Sheet!B2).
            return !IsNameChar(c) && c != QLatin1Char('(') && c != QLatin1Char('!') && c != QLatin1Char('[') &&
                   c != QLatin1Char('$');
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

namespace {

    // A sheet prefix at `at` ("Sheet!", "'My sheet'!", "First:Last!",
    // "'First:Last'!"): its length, with the sheet names unquoted; 0 when none.
    int MatchSheetPrefix(const QString& text, int at, QString* sheet, QString* lastSheet)
    {
        const int n = int(text.size());
        if (at >= n)
            return 0;
        if (text.at(at) == QLatin1Char('\'')) {
            QString name;
            int j = at + 1;
            while (j < n) {
                if (text.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && text.at(j + 1) == QLatin1Char('\'')) {
                        name += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += text.at(j++);
            }
            if (j + 1 >= n || text.at(j + 1) != QLatin1Char('!'))
                return 0;
            // A sheet name holds no ':', so one inside the quotes spans sheets.
            const int colon = int(name.indexOf(QLatin1Char(':')));
            *sheet = colon < 0 ? name : name.left(colon);
            *lastSheet = colon < 0 ? QString() : name.mid(colon + 1);
            return j + 2 - at;
        }
        int j = at;
        while (j < n && IsNameChar(text.at(j)))
            ++j;
        if (j == at || j >= n)
            return 0;
        if (text.at(j) == QLatin1Char('!')) {
            *sheet = text.mid(at, j - at);
            lastSheet->clear();
            return j + 1 - at;
        }
        if (text.at(j) != QLatin1Char(':'))
            return 0;
        int k = j + 1;
        while (k < n && IsNameChar(text.at(k)))
            ++k;
        if (k == j + 1 || k >= n || text.at(k) != QLatin1Char('!'))
            return 0;
        // "A1:Sheet!B2" is a range, not sheets: a name that reads as a cell is quoted.
        Ref probe;
        if (MatchRef(text, at, &probe) > 0)
            return 0;
        *sheet = text.mid(at, j - at);
        *lastSheet = text.mid(j + 1, k - j - 1);
        return k + 1 - at;
    }

    // One operand of a range chain: an optional sheet prefix and a reference.
    struct Operand {
        Ref ref;
        QString prefix; // as written
        int length = 0;
    };

    bool MatchOperand(const QString& text, int at, bool external, Operand* op)
    {
        QString sheet, lastSheet;
        const int prefix = MatchSheetPrefix(text, at, &sheet, &lastSheet);
        Ref ref;
        ref.sheet = sheet;
        ref.lastSheet = lastSheet;
        ref.external = external;
        const int length = MatchRef(text, at + prefix, &ref);
        if (length == 0)
            return false;
        op->ref = ref;
        op->prefix = text.mid(at, prefix);
        op->length = prefix + length;
        return true;
    }

    // Rewrites every reference of a formula; a range written as a chain of
    // references ("A1:B2:C3", "Sheet!A1:Sheet!B2") is handed over whole.
    QString RewriteChains(const QString& formula, const std::function<void(std::vector<Ref>&)>& edit)
    {
        QString out;
        out.reserve(formula.size() + 8);
        const int n = int(formula.size());
        int i = 0;
        bool external = false; // a [n] workbook index came just before
        std::vector<Operand> chain;
        std::vector<Ref> refs;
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
            if (c != QLatin1Char('\'') && !IsNameChar(c) && c != QLatin1Char('$')) {
                out += c;
                ++i;
                external = false;
                continue;
            }
            Operand first;
            if (!MatchOperand(formula, i, external, &first)) {
                // A quoted name without '!', a name, number or function: copied
                // whole so no part of it is taken for a reference.
                int j = i + 1;
                if (c == QLatin1Char('\'')) {
                    while (j < n && formula.at(j) != QLatin1Char('\''))
                        ++j;
                    ++j;
                } else {
                    QString sheet, lastSheet;
                    j = std::max(j, i + MatchSheetPrefix(formula, i, &sheet, &lastSheet));
                    while (j < n && IsNameChar(formula.at(j)))
                        ++j;
                }
                out += formula.mid(i, std::min(j, n) - i);
                i = std::min(j, n);
                external = false;
                continue;
            }
            chain.clear();
            chain.push_back(first);
            int end = i + first.length;
            Operand next;
            while (end < n && formula.at(end) == QLatin1Char(':') && MatchOperand(formula, end + 1, external, &next)) {
                // An operand without a sheet of its own is on the sheet of the one before.
                if (next.prefix.isEmpty()) {
                    next.ref.sheet = chain.back().ref.sheet;
                    next.ref.lastSheet = chain.back().ref.lastSheet;
                }
                chain.push_back(next);
                end += 1 + next.length;
            }
            refs.clear();
            for (const Operand& op : chain)
                refs.push_back(op.ref);
            edit(refs);
            const bool whole = std::all_of(refs.cbegin(), refs.cend(), [](const Ref& r) { return InSheet(r); });
            if (!whole) {
                out += chain.front().prefix + QStringLiteral("#REF!");
            } else {
                for (std::size_t k = 0; k < chain.size(); ++k) {
                    if (k > 0)
                        out += QLatin1Char(':');
                    out += chain[k].prefix + RefText(refs[k]);
                }
            }
            i = end;
            external = false;
        }
        return out;
    }

} // namespace

QString RewriteFormula(const QString& formula, const std::function<void(Ref&)>& edit)
{
    return RewriteChains(formula, [&](std::vector<Ref>& refs) {
        for (Ref& r : refs)
            edit(r);
    });
}

QString ShiftFormula(const QString& formula, int atRow, int count, const QString& sheet, bool ownSheet)
{
    if (count <= 0)
        return formula;
    return RewriteChains(formula, [&](std::vector<Ref>& refs) {
        auto onSheet = [&](const Ref& r) {
            // A reference across sheets keeps its rows when only one of them gets rows (as Calc and Excel do).
            if (r.external || (!r.lastSheet.isEmpty() && r.lastSheet.compare(r.sheet, Qt::CaseInsensitive) != 0))
                return false;
            return r.sheet.isEmpty() ? ownSheet : r.sheet.compare(sheet, Qt::CaseInsensitive) == 0;
        };
        // The chain's rows move as one range: ends at or below the row move,
        // an end on the sheet's last row stays, a range over every row stays.
        std::vector<int*> ends;
        for (Ref& r : refs) {
            if (r.kind == Ref::Columns || !onSheet(r))
                continue;
            ends.push_back(&r.row1);
            if (r.kind != Ref::Cell)
                ends.push_back(&r.row2);
        }
        if (ends.empty())
            return;
        int low = kMaxRows, high = 1;
        for (const int* e : ends) {
            low = std::min(low, *e);
            high = std::max(high, *e);
        }
        const bool range = low < high;
        if (range && low == 1 && high == kMaxRows)
            return;
        for (int* e : ends) {
            if (range && *e == kMaxRows)
                continue;
            qint64 row = *e;
            if (row >= atRow)
                row += count;
            // Past the sheet: the range's far end stops there, its near end or a cell reads #REF!.
            if (row > kMaxRows)
                row = range && *e != low ? kMaxRows : qint64(kMaxRows) + 1;
            *e = int(row);
        }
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
