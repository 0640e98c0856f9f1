#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Another worksheet of a workbook whose first sheet had rows inserted. Its
// formulas may name the first sheet, so every formula is moved by `shift`
// (cells, validations, conditional formats and their limits, links);
// shared formulas are written out cell by cell, since the cells of one may
// now point on both sides of the new rows; and no formula keeps its stored
// result, so every reader works it out again (LibreOffice Calc does not
// recalculate on load as asked).
namespace CFormulaSheet {

// False when the part is not well-formed XML.
bool Rewrite(const QByteArray& in, QByteArray* out, const std::function<QString(const QString&)>& shift);

} // namespace CFormulaSheet
