/*
 * Rewrites a drawing part in two passes over the same XML. ReadAnchors collects each anchor's
 * corner rows and offsets in document order. Rewrite then works out new corners from the row
 * mapping of CSheetEdits and the row heights of RowHeights. A CXmlRewriter pass writes those
 * numbers into the row and rowOff elements, pairing anchors by how many have begun so far. Lengths
 * are EMU throughout, 12700 per point, and every element's attributes also pass through
 * MoveCellLinks.
 */
#include "export/CDrawingAnchors.h"

#include "export/CSheetEdits.h"
#include "export/CXmlRewriter.h"
#include "export/CellRef.h"

#include <QXmlStreamReader>

#include <cmath>
#include <map>
#include <vector>

namespace CDrawingAnchors {

namespace {

    constexpr double kEmuPerPoint = 12700.0;

    // Row heights in EMU of the template and of the filled sheet; rows are 0-based here, as drawings count them.
    class RowHeights {
    public:
        // A row without r, or with one not above the last seen, counts as the row after it. A
        // hidden row gets height 0 whatever its ht says; rows with neither keep the default, which
        // is the sheetFormatPr value or else 15 points.
        RowHeights(const QByteArray& sheet, const CSheetEdits& edits)
            : m_edits(edits)
        {
            QXmlStreamReader reader(sheet);
            reader.setNamespaceProcessing(false);
            int last = 0;
            while (!reader.atEnd()) {
                if (reader.readNext() != QXmlStreamReader::StartElement)
                    continue;
                const auto a = reader.attributes();
                if (reader.name() == QLatin1String("sheetFormatPr") &&
                    a.hasAttribute(QLatin1String("defaultRowHeight"))) {
                    m_default = Emu(a.value(QLatin1String("defaultRowHeight")).toDouble());
                } else if (reader.name() == QLatin1String("row")) {
                    const int number = a.value(QLatin1String("r")).toInt();
                    last = number > last ? number : last + 1;
                    const QStringView hidden = a.value(QLatin1String("hidden"));
                    if (hidden == QLatin1String("1") || hidden == QLatin1String("true"))
                        m_heights[last] = 0;
                    else if (a.hasAttribute(QLatin1String("ht")))
                        m_heights[last] = Emu(a.value(QLatin1String("ht")).toDouble());
                }
            }
        }

        // Where the top of a template row lies.
        qint64 TemplateTop(qint64 row0) const
        {
            // Counts every row above at the default, then corrects for each row with its own
            // height. The map is 1-based, so rows 1..row0 lie above 0-based row0. Example: default
            // 15 pt (190500 EMU) and row 2 at 30 pt (381000) give TemplateTop(3) = 571500 + 190500
            // = 762000.
            qint64 y = row0 * m_default;
            for (const auto& [row, height] : m_heights) {
                if (row > row0)
                    break;
                y += height - m_default;
            }
            return y;
        }
        qint64 OutputTop(qint64 row0) const
        {
            // Summed row by row, because each filled row's height depends on the template row it
            // came from.
            qint64 y = 0;
            for (qint64 r = 0; r < row0; ++r)
                y += OutputHeight(r);
            return y;
        }
        // The row of the filled sheet at `y`, and how far into it.
        void Locate(qint64 y, qint64* row0, qint64* offset) const
        {
            qint64 r = 0, top = 0;
            // Walks down while the whole next row still lies above y. So a y on a row boundary
            // falls into the lower row with offset 0, and rows of height 0 are passed over. At the
            // last allowed row the walk stops, and the offset may exceed that row's height.
            while (r < CellRef::kMaxRows - 1 && top + OutputHeight(r) <= y) {
                top += OutputHeight(r);
                ++r;
            }
            *row0 = r;
            *offset = y - top;
        }

    private:
        static qint64 Emu(double points) { return std::llround(points * kEmuPerPoint); }
        qint64 TemplateHeight(int row1) const
        {
            const auto it = m_heights.find(row1);
            return it == m_heights.end() ? m_default : it->second;
        }
        // An inserted row is as high as the template row it takes its formats from.
        qint64 OutputHeight(qint64 row0) const
        {
            const int row1 = int(row0 + 1);
            // A source of 0 or less, as CSheetEdits reports it, takes the default height.
            const int source = m_edits.IsInserted(row1) ? m_edits.InsertedStyleRow(row1) : m_edits.TemplateRowAt(row1);
            return source > 0 ? TemplateHeight(source) : m_default;
        }

        const CSheetEdits& m_edits;
        qint64 m_default = Emu(15);
        std::map<int, qint64> m_heights; // template row (1-based) -> height, where it has its own
    };

    struct Corner {
        qint64 row = 0, offset = 0;
    };

    struct Anchor {
        // The kind comes from the element name and editAs. A oneCellAnchor or editAs="oneCell"
        // gives OneCell, editAs="absolute" gives Absolute, and any other twoCellAnchor gives
        // TwoCell. An absoluteAnchor element without editAs stays Other and keeps its content as
        // read.
        enum Kind { TwoCell, OneCell, Absolute, Other } kind = Other;
        Corner from, to;
        // Set once a to corner is read; a one-cell anchor without one has only its top corner
        // moved.
        bool hasTo = false;
    };

    // The anchors in their order, with their corners' rows.
    bool ReadAnchors(const QByteArray& in, std::vector<Anchor>* anchors)
    {
        QXmlStreamReader reader(in);
        reader.setNamespaceProcessing(false);
        Anchor* anchor = nullptr;
        Corner* corner = nullptr;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            const auto name = reader.name();
            if (token == QXmlStreamReader::EndElement) {
                if (name == QLatin1String("from") || name == QLatin1String("to"))
                    corner = nullptr;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (name == QLatin1String("twoCellAnchor") || name == QLatin1String("oneCellAnchor") ||
                name == QLatin1String("absoluteAnchor")) {
                Anchor a;
                const QStringView editAs = reader.attributes().value(QLatin1String("editAs"));
                if (name == QLatin1String("oneCellAnchor") || editAs == QLatin1String("oneCell"))
                    a.kind = Anchor::OneCell;
                else if (editAs == QLatin1String("absolute"))
                    a.kind = Anchor::Absolute;
                else if (name == QLatin1String("twoCellAnchor"))
                    a.kind = Anchor::TwoCell;
                anchors->push_back(a);
                // Taken again after each push_back, which may move the vector's elements; corner
                // is set only from this pointer.
                anchor = &anchors->back();
            } else if (anchor && (name == QLatin1String("from") || name == QLatin1String("to"))) {
                corner = name == QLatin1String("from") ? &anchor->from : &anchor->to;
                anchor->hasTo = anchor->hasTo || name == QLatin1String("to");
            } else if (corner && name == QLatin1String("row")) {
                corner->row = reader.readElementText().trimmed().toLongLong();
            } else if (corner && name == QLatin1String("rowOff")) {
                corner->offset = reader.readElementText().trimmed().toLongLong();
            }
        }
        return !reader.hasError();
    }

} // namespace

void MoveCellLinks(QXmlStreamAttributes& attributes, const std::function<QString(const QString&)>& shift)
{
    // A text box's text, a linked picture's cells (a14:cameraTool), a form control's cell, list and text.
    auto isLink = [](QStringView name) {
        // Matched by local name, whatever the prefix. fmlaMacro is excluded and keeps its value.
        return name == QLatin1String("textlink") || name == QLatin1String("cellRange") ||
               (name.startsWith(QLatin1String("fmla")) && name != QLatin1String("fmlaMacro"));
    };
    bool any = false;
    for (const QXmlStreamAttribute& a : attributes)
        any = any || isLink(a.name());
    if (!any)
        return;
    QXmlStreamAttributes changed;
    for (const QXmlStreamAttribute& a : attributes) {
        const bool link = isLink(a.name()) && !a.value().isEmpty();
        // Rebuilt in the original order under the qualified name, so prefixes stay; empty link
        // values are not passed to shift.
        changed.append(a.qualifiedName().toString(), link ? shift(a.value().toString()) : a.value().toString());
    }
    attributes = changed;
}

bool Rewrite(const QByteArray& in, QByteArray* out, const QByteArray& sheet, const CSheetEdits& edits,
             const std::function<QString(const QString&)>& shift)
{
    std::vector<Anchor> anchors;
    if (!ReadAnchors(in, &anchors))
        return false;
    const RowHeights heights(sheet, edits);
    // Turns the 0-based drawing row into the 1-based row CSheetEdits maps, clamped to the last
    // sheet row, and back.
    auto moved = [&](qint64 row0) { return edits.MapRow(int(std::min<qint64>(row0 + 1, CellRef::kMaxRows))) - 1; };
    for (Anchor& a : anchors) {
        const Anchor was = a;
        switch (a.kind) {
        case Anchor::TwoCell:
            // A two-cell anchor keeps both offsets; only its corner rows follow the mapping.
            a.from.row = moved(was.from.row);
            // A bottom edge on the top of a row is the end of the row above:
            // rows inserted right there are not inside the object, which keeps its size.
            if (was.to.offset == 0 && was.to.row > was.from.row)
                a.to.row = moved(was.to.row - 1) + 1;
            else
                a.to.row = moved(was.to.row);
            break;
        case Anchor::OneCell: {
            a.from.row = moved(was.from.row);
            if (a.hasTo) {
                // The height is measured over the template's rows between the corners, then laid
                // down from the moved top corner over the filled sheet's rows. The bottom corner
                // therefore lands wherever that many EMU end, even when the rows below differ in
                // height.
                const qint64 height = heights.TemplateTop(was.to.row) + was.to.offset -
                                      heights.TemplateTop(was.from.row) - was.from.offset;
                heights.Locate(heights.OutputTop(a.from.row) + a.from.offset + height, &a.to.row, &a.to.offset);
            }
            break;
        }
        case Anchor::Absolute:
            // Each corner keeps its distance from the top of the sheet: its template y is located
            // again among the filled rows.
            heights.Locate(heights.TemplateTop(was.from.row) + was.from.offset, &a.from.row, &a.from.offset);
            heights.Locate(heights.TemplateTop(was.to.row) + was.to.offset, &a.to.row, &a.to.offset);
            break;
        case Anchor::Other:
            break;
        }
    }

    CXmlRewriter w;
    // Both passes meet the anchors in the same order, so the n-th anchor begun here takes the n-th
    // result; an anchor beyond the list gets nothing rewritten.
    int next = 0; // anchors begun so far
    Anchor* anchor = nullptr;
    Corner* corner = nullptr;
    w.start = [&](QStringView name, QXmlStreamAttributes& attributes) {
        MoveCellLinks(attributes, shift);
        if (name == QLatin1String("twoCellAnchor") || name == QLatin1String("oneCellAnchor") ||
            name == QLatin1String("absoluteAnchor"))
            anchor = next < int(anchors.size()) ? &anchors[std::size_t(next++)] : nullptr;
        else if (anchor && (name == QLatin1String("from") || name == QLatin1String("to")))
            corner = name == QLatin1String("from") ? &anchor->from : &anchor->to;
        return true;
    };
    w.before = [&](QStringView name, bool end, int, const QString&) {
        // Cleared when from or to ends, so row elements elsewhere keep their text.
        if (end && (name == QLatin1String("from") || name == QLatin1String("to")))
            corner = nullptr;
        return QString();
    };
    w.text = [&](QStringView element, const QString& text) {
        if (!corner)
            return text;
        if (element == QLatin1String("row"))
            return QString::number(corner->row);
        if (element == QLatin1String("rowOff"))
            return QString::number(corner->offset);
        return text;
    };
    return w.Rewrite(in, out);
}

} // namespace CDrawingAnchors
