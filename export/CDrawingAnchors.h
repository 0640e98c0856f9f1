#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamAttributes>

#include <functional>

class CSheetEdits;

// The drawing part of the first sheet after rows went in, each object as
// its anchor says, as a spreadsheet program does: "move and size with
// cells" (the default) moves both corners with their rows, so rows inserted
// inside stretch it; "move but don't size" (editAs="oneCell", and a
// one-cell anchor) moves its top corner with its row and keeps its height;
// an object whose bottom edge lies on the top of the insertion row has no
// inserted row inside and keeps its size;
// "don't move or size" (editAs="absolute") keeps its place on the page.
// Heights and places are measured over the rows as the filled sheet has them.
namespace CDrawingAnchors {

// `sheet` is the template's sheet, for its row heights; `shift` moves the
// cells objects are linked to (a text box's text, a control's cell and list).
// False when the part is not well-formed XML.
bool Rewrite(const QByteArray& in, QByteArray* out, const QByteArray& sheet, const CSheetEdits& edits,
             const std::function<QString(const QString&)>& shift);

// Moves the cell links among an element's attributes (a text box's textlink,
// a linked picture's cellRange, a form control's fmlaLink, fmlaRange and the
// like) through `shift`.
void MoveCellLinks(QXmlStreamAttributes& attributes, const std::function<QString(const QString&)>& shift);

} // namespace CDrawingAnchors
