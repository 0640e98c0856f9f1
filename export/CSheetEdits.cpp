#include "CSheetEdits.h"

void CSheetEdits::InsertRows(int row, int count)
{
    if (count <= 0 || row <= 0)
        return;
    // Cells already written at or below the row move down with it.
    QMap<int, QMap<int, Cell>> moved;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        moved.insert(it.key() >= row ? it.key() + count : it.key(), it.value());
    m_cells = std::move(moved);
    if (m_block && m_block->row >= row)
        m_block->row += count;
    m_inserts.push_back({row, count, TemplateRowAt(row)});
}

void CSheetEdits::SetBlock(int row, int column, std::shared_ptr<CRowSource> source, int columns, int rows)
{
    if (rows <= 0 || columns <= 0) {
        m_block.reset(); // an empty result writes no block
        return;
    }
    m_block = Block {row, column, rows, columns, std::move(source)};
}

void CSheetEdits::SetValue(int row, int column, const QVariant& value)
{
    m_cells[row][column].value = value;
}

void CSheetEdits::SetFormat(int row, int column, int alignment, int fontSize)
{
    m_cells[row][column].format = Format {alignment, fontSize};
}

int CSheetEdits::MapRow(int templateRow) const
{
    int row = templateRow;
    for (const Insert& insert : m_inserts)
        if (row >= insert.row)
            row += insert.count;
    return row;
}

int CSheetEdits::TemplateRowAt(int outputRow) const
{
    int row = outputRow;
    for (auto it = m_inserts.rbegin(); it != m_inserts.rend(); ++it) {
        if (row >= it->row + it->count)
            row -= it->count;
        else if (row >= it->row)
            return 0;
    }
    return row;
}

bool CSheetEdits::IsInserted(int outputRow) const
{
    return TemplateRowAt(outputRow) == 0;
}

int CSheetEdits::InsertedStyleRow(int outputRow) const
{
    int row = outputRow;
    for (auto it = m_inserts.rbegin(); it != m_inserts.rend(); ++it) {
        if (row >= it->row + it->count)
            row -= it->count;
        else if (row >= it->row)
            return it->styleRow;
    }
    return 0;
}

int CSheetEdits::LastRow() const
{
    int last = m_cells.isEmpty() ? 0 : m_cells.lastKey();
    if (m_block)
        last = std::max(last, m_block->row + m_block->rows - 1);
    for (const Insert& insert : m_inserts)
        last = std::max(last, insert.row + insert.count - 1);
    return last;
}

int CSheetEdits::LastColumn() const
{
    int last = 0;
    for (const auto& row : m_cells)
        if (!row.isEmpty())
            last = std::max(last, row.lastKey());
    if (m_block)
        last = std::max(last, m_block->column + m_block->columns - 1);
    return last;
}
