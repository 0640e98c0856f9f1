#pragma once

#include <QString>

#include <functional>

// A1-style cell references, 1-based rows and columns.
namespace CellRef {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

QString ColumnName(int column); // 1 -> "A", 27 -> "AA"
QString Name(int row, int column);
// Splits "B12" into column 2 and row 12; false when it is no cell reference.
bool Parse(const QString& ref, int* row, int* column);

// Moves every row reference of a range list ("A1:C3 E5", "$A$4", "A:C"
// kept) that lies at or below `atRow` down by `count`. A range that starts
// above and ends at or below grows, as in a spreadsheet program; the end of
// a range at the sheet's last row stays there. What is pushed off the sheet
// is left out, so the list may come back empty.
QString ShiftRows(const QString& refs, int atRow, int count);

// One reference found in a formula: a cell, an area, whole rows or whole columns.
struct Ref {
    enum Kind { Cell, Area, Rows, Columns } kind = Cell;
    QString sheet; // as named before '!', unquoted; empty when none
    QString lastSheet; // the last sheet of a reference across sheets (First:Last!A1); empty when none
    bool external = false; // in another workbook ([1]Sheet!A1)
    int row1 = 0, column1 = 0, row2 = 0, column2 = 0;
    bool absRow1 = false, absColumn1 = false, absRow2 = false, absColumn2 = false;
};

// Calls `edit` for each reference of a formula (strings, structured
// references and function names are left alone) and writes the references
// back as edited. A reference edited to a row outside the sheet becomes #REF!
// (a range chain such as A1:B2:C3 as a whole).
QString RewriteFormula(const QString& formula, const std::function<void(Ref&)>& edit);

// What inserting `count` rows above `atRow` of sheet `sheet` does to a
// formula. Unqualified references point into that sheet when `ownSheet`.
// Ranges keep an end at the sheet's last row; what is pushed off becomes #REF!.
// A range written as a chain (Sheet!A1:Sheet!B2, A1:B2:C3) moves as one
// range; a reference across sheets (First:Last!A1) does not move.
QString ShiftFormula(const QString& formula, int atRow, int count, const QString& sheet, bool ownSheet);

// A shared formula as it reads in a cell `rows` down and `columns` right of
// the cell that holds its text: the relative parts move with the cell.
QString TranslateFormula(const QString& formula, int rows, int columns);

} // namespace CellRef
