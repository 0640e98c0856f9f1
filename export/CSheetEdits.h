#pragma once

#include "export/CRowSource.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

// What the exporter was asked to do to the first worksheet, recorded in the
// order of the calls and applied in one pass when the workbook is saved.
// Where calls overlap the later one wins, as in a spreadsheet program: a
// block over an earlier block or cell, a cell over an earlier block; rows
// inserted later move what was written before and split a block they fall in.
class CSheetEdits {
public:
    struct Format {
        int alignment = 0;
        int fontSize = 0;
    };
    struct Cell {
        std::optional<QVariant> value;
        std::optional<Format> format;
        int order = 0; // when the value was written
    };
    // A run of rows of one block, where the inserts left them.
    struct BlockPart {
        int row = 0, column = 0, rows = 0, columns = 0;
        int order = 0; // when the block was written
        int source = 0; // index into Sources()
    };
    struct Insert {
        int row = 0, count = 0;
        int styleRow = 0; // template row whose formats the new rows take; 0 for none
    };

    void InsertRows(int row, int count);
    void SetBlock(int row, int column, std::shared_ptr<CRowSource> source, int columns, int rows);
    void SetValue(int row, int column, const QVariant& value);
    void SetFormat(int row, int column, int alignment, int fontSize);

    // Where a template row ends up after every insert.
    qint64 MapRow(int templateRow) const;
    // Rows inserted at output row r: the template row they copy formats from, or 0.
    int InsertedStyleRow(int outputRow) const;
    bool IsInserted(int outputRow) const;
    // The template row now at output row r, or 0 for an inserted row.
    int TemplateRowAt(int outputRow) const;
    const std::vector<Insert>& Inserts() const { return m_inserts; }

    const QMap<int, QMap<int, Cell>>& Cells() const { return m_cells; }
    // Block parts in row order (a part of a later block may come first).
    const std::vector<BlockPart>& BlockParts() const { return m_parts; }
    const std::vector<std::shared_ptr<CRowSource>>& Sources() const { return m_sources; }
    // The last row anything was written to or inserted at; may lie beyond the sheet.
    qint64 LastRow() const;
    int LastColumn() const;

private:
    std::vector<Insert> m_inserts;
    QMap<int, QMap<int, Cell>> m_cells; // output row -> column -> cell
    std::vector<BlockPart> m_parts;
    std::vector<std::shared_ptr<CRowSource>> m_sources;
    int m_order = 0;
    qint64 m_lastInserted = 0;
};
