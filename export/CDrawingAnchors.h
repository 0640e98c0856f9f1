#pragma once

#include <QByteArray>

class CSheetEdits;

// The drawing part of the first sheet after rows went in, each object as
// its anchor says, as a spreadsheet program does: "move and size with
// cells" (the default) moves both corners with their rows, so rows inserted
// inside stretch it; "move but don't size" (editAs="oneCell", and a
// one-cell anchor) moves its top corner with its row and keeps its height;
// "don't move or size" (editAs="absolute") keeps its place on the page.
// Heights and places are measured over the rows as the filled sheet has them.
namespace CDrawingAnchors {

// `sheet` is the template's sheet, for its row heights. False when the part
// is not well-formed XML.
bool Rewrite(const QByteArray& in, QByteArray* out, const QByteArray& sheet, const CSheetEdits& edits);

} // namespace CDrawingAnchors
