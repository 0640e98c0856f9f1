#pragma once

#include <QString>

// A1-style cell references, 1-based rows and columns.
namespace CellRef {

QString ColumnName(int column); // 1 -> "A", 27 -> "AA"
QString Name(int row, int column);
// Splits "B12" into column 2 and row 12; false when it is no cell reference.
bool Parse(const QString& ref, int* row, int* column);

// Moves every row reference of a range list ("A1:C3 E5", "$A$4", "A:C"
// kept) that lies at or below `atRow` down by `count`. A range that starts
// above and ends at or below grows, as in a spreadsheet program.
QString ShiftRows(const QString& refs, int atRow, int count);

} // namespace CellRef
