/*
 * Rewrites a worksheet so each cell formula is written whole and moved through shift. ReadCells
 * first records, in document order, every cell's place and formula and the master cell of each
 * shared formula. A CXmlRewriter pass then pairs the cells it meets with that list by count and
 * replaces their formula text. Shared formulas are spelled out per cell from their master and lose
 * their sharing attributes, and formula cells lose their stored result. Hyperlink locations, cfvo
 * formulas and formula, formula1, formula2 and f text outside cells also go through shift.
 */
#include "export/CFormulaSheet.h"

#include "export/CXmlRewriter.h"
#include "export/CellRef.h"

#include <QXmlStreamReader>

#include <map>
#include <vector>

namespace CFormulaSheet {

namespace {

    // A cell of the sheet, in the order the cells come.
    struct Cell {
        int row = 0, column = 0;
        bool hasFormula = false;
        QString formula; // its text as written in the cell
        QString sharedIndex; // si of a shared formula; empty for others
    };

    struct Master {
        int row = 0, column = 0;
        QString formula;
    };

    // The cells, with where each one lies: rows and cells without a number
    // follow the one before. False when the XML is not well-formed.
    bool ReadCells(const QByteArray& in, std::vector<Cell>* cells, std::map<QString, Master>* masters)
    {
        QXmlStreamReader reader(in);
        reader.setNamespaceProcessing(false);
        bool inData = false;
        // nextColumn restarts at 1 on each row, so a cell without r takes the column after the
        // previous cell in that row.
        int row = 0, nextColumn = 1;
        Cell* cell = nullptr;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::EndElement) {
                if (reader.name() == QLatin1String("sheetData"))
                    inData = false;
                else if (reader.name() == QLatin1String("c"))
                    cell = nullptr;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const auto name = reader.name();
            const auto a = reader.attributes();
            if (name == QLatin1String("sheetData")) {
                inData = true;
            } else if (inData && name == QLatin1String("row")) {
                const int number = a.value(QLatin1String("r")).toInt();
                row = number > row ? number : row + 1;
                nextColumn = 1;
            } else if (inData && name == QLatin1String("c")) {
                int column = nextColumn, ignored = 0;
                if (a.hasAttribute(QLatin1String("r")))
                    CellRef::Parse(a.value(QLatin1String("r")).toString(), &ignored, &column);
                nextColumn = column + 1;
                cells->push_back({row, column, false, {}, {}});
                cell = &cells->back();
            } else if (cell && name == QLatin1String("f")) {
                cell->hasFormula = true;
                if (a.value(QLatin1String("t")) == QLatin1String("shared"))
                    cell->sharedIndex = a.value(QLatin1String("si")).toString();
                cell->formula = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                // Only the f that carries text is a master; the other cells of its group hold an
                // empty shared f and take their formula from it. A later master with the same si
                // replaces an earlier one.
                if (!cell->sharedIndex.isEmpty() && !cell->formula.isEmpty())
                    (*masters)[cell->sharedIndex] = {cell->row, cell->column, cell->formula};
            }
        }
        return !reader.hasError();
    }

} // namespace

bool Rewrite(const QByteArray& in, QByteArray* out, const std::function<QString(const QString&)>& shift)
{
    std::vector<Cell> cells;
    std::map<QString, Master> masters;
    if (!ReadCells(in, &cells, &masters))
        return false;

    // The formula each cell holds now, in full.
    auto formulaOf = [&](const Cell& c) {
        QString formula = c.formula;
        // Example: for a master at B2 (row 2, column 2) and a cell of its group at B4, the call is
        // TranslateFormula(master text, 2, 0). A cell whose si has no master keeps its own text,
        // which may be empty.
        if (!c.sharedIndex.isEmpty()) {
            const auto m = masters.find(c.sharedIndex);
            if (m != masters.end())
                formula =
                    CellRef::TranslateFormula(m->second.formula, c.row - m->second.row, c.column - m->second.column);
        }
        return shift(formula);
    };

    CXmlRewriter w;
    bool inData = false;
    std::size_t next = 0; // the next cell to come
    const Cell* current = nullptr; // the cell being copied
    bool inCellFormula = false;
    w.start = [&](QStringView name, QXmlStreamAttributes& a) {
        if (name == QLatin1String("sheetData")) {
            inData = true;
        } else if (inData && name == QLatin1String("c") && next < cells.size()) {
            // Pairing by position holds because the first pass read the same bytes in the same
            // order.
            current = &cells[next++];
            if (current->hasFormula) {
                // The type told what the stored result was; the result is left out.
                QXmlStreamAttributes kept;
                for (const QXmlStreamAttribute& x : a)
                    if (x.qualifiedName() != QLatin1String("t"))
                        kept.append(x);
                a = kept;
            }
        } else if (current && current->hasFormula && name == QLatin1String("v")) {
            // As the comment above says, returning false here is how a formula cell's v is left
            // out.
            return false;
        } else if (current && name == QLatin1String("f")) {
            inCellFormula = true;
            // Each cell now carries its full formula, so the t, si and ref attributes that tied it
            // to a shared group are removed.
            if (!current->sharedIndex.isEmpty()) {
                QXmlStreamAttributes kept;
                for (const QXmlStreamAttribute& x : a)
                    if (x.qualifiedName() != QLatin1String("t") && x.qualifiedName() != QLatin1String("si") &&
                        x.qualifiedName() != QLatin1String("ref"))
                        kept.append(x);
                a = kept;
            }
        } else if ((name == QLatin1String("hyperlink") && a.hasAttribute(QLatin1String("location"))) ||
                   (name == QLatin1String("cfvo") && a.value(QLatin1String("type")) == QLatin1String("formula"))) {
            const QString which =
                name == QLatin1String("hyperlink") ? QStringLiteral("location") : QStringLiteral("val");
            QXmlStreamAttributes changed;
            for (const QXmlStreamAttribute& x : a)
                changed.append(x.qualifiedName().toString(),
                               x.qualifiedName() == which ? shift(x.value().toString()) : x.value().toString());
            a = changed;
        }
        return true;
    };
    w.text = [&](QStringView element, const QString& text) {
        if (inCellFormula)
            return QString(); // written whole as the element ends
        if (element == QLatin1String("formula") || element == QLatin1String("formula1") ||
            element == QLatin1String("formula2") || element == QLatin1String("f"))
            return shift(text);
        return text;
    };
    w.before = [&](QStringView name, bool end, int, const QString&) {
        if (!end)
            return QString();
        if (name == QLatin1String("sheetData")) {
            inData = false;
        } else if (inCellFormula && name == QLatin1String("f")) {
            inCellFormula = false;
            // Written just before the end tag, escaped, in place of the text dropped above.
            return CXmlRewriter::Escape(formulaOf(*current), false);
        } else if (current && name == QLatin1String("c")) {
            // Pairing ends with the cell, so a later f or v is not taken for this cell's.
            current = nullptr;
        }
        return QString();
    };
    return w.Rewrite(in, out);
}

} // namespace CFormulaSheet
