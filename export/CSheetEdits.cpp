/*
 * Keeps every edit in output-row coordinates: cells in a map by row and then column, block runs as
 * parts sorted by row, and the inserts in call order. Each InsertRows call rewrites what is
 * already recorded, so edits take effect in the order they were called. MapRow replays the inserts
 * forward, while TemplateRowAt and InsertedStyleRow undo them backward. SetBlock and SetValue both
 * raise one shared order counter, which the streamer later compares to decide which of two
 * overlapping writes wins.
 */
#include "export/CSheetEdits.h"

#include <algorithm>
#include <climits>

namespace {

// Rows pushed beyond what an int holds stay at its end: the sheet's limit
// refuses them anyway, and nothing wraps round to the top.
int Moved(int row, int count)
{
    // The sum is taken in qint64 so it cannot overflow; for example row INT_MAX - 1 moved by 5
    // stays at INT_MAX.
    return int(std::min<qint64>(qint64(row) + count, INT_MAX));
}

} // namespace

void CSheetEdits::InsertRows(int row, int count)
{
    // Rows are 1-based, so row 0 or below, and a count of zero or less, change nothing.
    if (count <= 0 || row <= 0)
        return;
    // Cells already written at or below the row move down with it.
    QMap<int, QMap<int, Cell>> moved;
    // The shift keeps the rows in order. Insert 2 at row 5: row 5 becomes 7 and row 4 stays where
    // it is.
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        moved.insert(it.key() >= row ? Moved(it.key(), count) : it.key(), it.value());
    m_cells = std::move(moved);
    // Block rows move too; a block the row falls in is split around the new rows.
    std::vector<BlockPart> parts;
    for (BlockPart part : m_parts) {
        if (part.row >= row) {
            part.row = Moved(part.row, count);
            parts.push_back(part);
        } else if (qint64(part.row) + part.rows > row) {
            BlockPart lower = part;
            part.rows = row - part.row;
            lower.row = Moved(row, count);
            lower.rows -= part.rows;
            parts.push_back(part);
            parts.push_back(lower);
        } else {
            parts.push_back(part);
        }
    }
    // A split can put parts out of order: with A at 3..7, B at 4 and a split at 5, the list reads
    // A(3), A'(7), B(4). The stable sort keeps parts that start on one row in their earlier order.
    std::stable_sort(parts.begin(), parts.end(), [](const BlockPart& a, const BlockPart& b) { return a.row < b.row; });
    m_parts = std::move(parts);
    // The old last inserted row moves when it lies at or below the insert, and the new rows end at
    // row + count - 1. Last 10, insert 3 at 5: max(13, 7) = 13.
    m_lastInserted = std::max(m_lastInserted + (m_lastInserted >= row ? count : 0), qint64(row) + count - 1);
    // The style row is looked up before this insert is recorded, so it is the template row now at
    // that output row; it is 0 if that row was itself inserted.
    m_inserts.push_back({row, count, TemplateRowAt(row)});
}

void CSheetEdits::SetBlock(int row, int column, std::shared_ptr<CRowSource> source, int columns, int rows)
{
    // The counter rises even for an empty block, so order numbers count calls, not written blocks.
    ++m_order;
    if (rows <= 0 || columns <= 0 || !source)
        return; // an empty result writes no block
    m_sources.push_back(std::move(source));
    // The part refers to its source by its position in m_sources.
    m_parts.push_back({row, column, rows, columns, m_order, int(m_sources.size()) - 1});
    std::stable_sort(m_parts.begin(), m_parts.end(),
                     [](const BlockPart& a, const BlockPart& b) { return a.row < b.row; });
}

void CSheetEdits::SetValue(int row, int column, const QVariant& value)
{
    // operator[] creates the row and the cell when they are missing; a format set earlier stays.
    Cell& cell = m_cells[row][column];
    cell.value = value;
    // Only value writes take an order; the streamer applies recorded formats after all values and
    // blocks, whatever their order.
    cell.order = ++m_order;
}

void CSheetEdits::SetFormat(int row, int column, int alignment, int fontSize)
{
    // A later format replaces an earlier one for the cell, and the cell's order is left alone.
    m_cells[row][column].format = Format{alignment, fontSize};
}

qint64 CSheetEdits::MapRow(int templateRow) const
{
    // Each insert at or above the row pushes it down, in call order. Inserts (5,2) then (3,1):
    // template row 6 becomes 8, then 9.
    qint64 row = templateRow;
    for (const Insert& insert : m_inserts)
        if (row >= insert.row)
            row += insert.count;
    return row;
}

int CSheetEdits::TemplateRowAt(int outputRow) const
{
    qint64 row = outputRow;
    // The inserts are undone in reverse. With (5,2),(3,1): output row 9 becomes 8, then 6; output
    // row 3 falls inside the (3,1) rows and gives 0.
    for (auto it = m_inserts.rbegin(); it != m_inserts.rend(); ++it) {
        if (row >= qint64(it->row) + it->count)
            row -= it->count;
        else if (row >= it->row)
            return 0;
    }
    return int(row);
}

bool CSheetEdits::IsInserted(int outputRow) const
{
    // Template rows start at 1, so 0 marks a row created by an insert.
    return TemplateRowAt(outputRow) == 0;
}

int CSheetEdits::InsertedStyleRow(int outputRow) const
{
    qint64 row = outputRow;
    // This is the same backward walk as TemplateRowAt, but it returns the style row of the insert
    // that made the row.
    for (auto it = m_inserts.rbegin(); it != m_inserts.rend(); ++it) {
        if (row >= qint64(it->row) + it->count)
            row -= it->count;
        else if (row >= it->row)
            return it->styleRow;
    }
    return 0;
}

qint64 CSheetEdits::LastRow() const
{
    // lastKey is the largest written row.
    qint64 last = m_cells.isEmpty() ? 0 : m_cells.lastKey();
    for (const BlockPart& part : m_parts)
        last = std::max(last, qint64(part.row) + part.rows - 1);
    // Inserted rows count even when nothing is written into them.
    return std::max(last, m_lastInserted);
}

int CSheetEdits::LastColumn() const
{
    // 0 when nothing was written.
    int last = 0;
    for (const auto& row : m_cells)
        if (!row.isEmpty())
            last = std::max(last, row.lastKey());
    for (const BlockPart& part : m_parts)
        last = std::max(last, part.column + part.columns - 1);
    return last;
}
