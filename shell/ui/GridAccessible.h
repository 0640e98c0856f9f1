#pragma once

class QTableView;

// What assistive technology reads of a grid: the columns and rows shown, in
// the order shown (hidden columns are not there), each cell's text as the
// grid draws it ("01.11.2026 08:51:42", "12,50"), and a current cell that
// reports focus only while the grid itself has it.
namespace GridAccessible {
// The grid is read so from now on (its reader is made on first use).
void Use(QTableView* view);
}
