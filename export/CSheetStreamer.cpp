#include "CSheetStreamer.h"

#include "CSheetEdits.h"
#include "CXlsxStyles.h"
#include "CellRef.h"

#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <map>

namespace {

QString Escape(const QString& text, bool attribute)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '&')
            out += QLatin1String("&amp;");
        else if (u == '<')
            out += QLatin1String("&lt;");
        else if (u == '>')
            out += QLatin1String("&gt;");
        else if (attribute && u == '"')
            out += QLatin1String("&quot;");
        else if (attribute && (u == '\n' || u == '\r' || u == '\t'))
            out += QStringLiteral("&#%1;").arg(u);
        else if (u < 0x20 && u != '\n' && u != '\r' && u != '\t')
            continue; // not allowed in XML at all
        else
            out += c;
    }
    return out;
}

QString Attributes(const QXmlStreamAttributes& attributes)
{
    QString out;
    for (const QXmlStreamAttribute& a : attributes)
        out += QLatin1Char(' ') + a.qualifiedName().toString() + QStringLiteral("=\"")
            + Escape(a.value().toString(), true) + QLatin1Char('"');
    return out;
}

// Serialises the reader's current element (already at its start) to its end.
QString CaptureElement(QXmlStreamReader& reader)
{
    QString out = QLatin1Char('<') + reader.qualifiedName().toString() + Attributes(reader.attributes())
        + QLatin1Char('>');
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            out += QLatin1Char('<') + reader.qualifiedName().toString() + Attributes(reader.attributes())
                + QLatin1Char('>');
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            out += QStringLiteral("</") + reader.qualifiedName().toString() + QLatin1Char('>');
            break;
        case QXmlStreamReader::Characters:
            out += Escape(reader.text().toString(), false);
            break;
        default:
            break;
        }
    }
    return out;
}

struct TemplateCell {
    QXmlStreamAttributes attributes; // without r
    QString inner;                   // the value, formula or inline string, as XML
    int style = 0;
};

struct TemplateRow {
    QXmlStreamAttributes attributes; // without r and spans
    std::map<int, TemplateCell> cells;
    int style = -1; // the row's own format, when it has one
};

struct OutCell {
    int style = -1;
    QXmlStreamAttributes attributes;
    QString inner;
    bool keepTemplate = false;
};

// What a spreadsheet program makes of a value put into a cell: numbers
// become numbers, dates become dates where the cell shows dates, the rest
// stays text. Digit strings with a leading zero or more than 15 digits stay
// text so nothing is lost.
// -?(0|[1-9][0-9]{0,14})(\.[0-9]+)? written out: this runs for every cell.
bool IsPlainNumber(const QString& text)
{
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    if (p != end && *p == QLatin1Char('-'))
        ++p;
    const QChar* digits = p;
    while (p != end && p->isDigit() && p->unicode() < 128)
        ++p;
    const qsizetype whole = p - digits;
    if (whole == 0 || whole > 15 || (whole > 1 && *digits == QLatin1Char('0')))
        return false;
    if (p == end)
        return true;
    if (*p != QLatin1Char('.') || ++p == end)
        return false;
    while (p != end && p->isDigit() && p->unicode() < 128)
        ++p;
    return p == end;
}

void PutValue(OutCell& cell, const QVariant& value, bool dateCell)
{
    static const QRegularExpression dateTime(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[ T]([0-9]{2}):([0-9]{2}):([0-9]{2}))?$"));
    cell.keepTemplate = false;
    cell.attributes.clear();
    cell.inner.clear();
    if (!value.isValid() || value.isNull())
        return;
    const int type = value.typeId();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
        || type == QMetaType::ULongLong) {
        cell.inner = QStringLiteral("<v>") + value.toString() + QStringLiteral("</v>");
        return;
    }
    if (type == QMetaType::Double || type == QMetaType::Float) {
        cell.inner = QStringLiteral("<v>") + QString::number(value.toDouble(), 'g', 15) + QStringLiteral("</v>");
        return;
    }
    const QString text = value.toString();
    if (text.isEmpty())
        return;
    if (IsPlainNumber(text)) {
        cell.inner = QStringLiteral("<v>") + text + QStringLiteral("</v>");
        return;
    }
    if (dateCell) {
        const auto m = dateTime.match(text);
        if (m.hasMatch()) {
            const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            if (date.isValid()) {
                const double seconds = m.captured(4).isEmpty()
                    ? 0.0
                    : m.captured(4).toInt() * 3600.0 + m.captured(5).toInt() * 60.0 + m.captured(6).toInt();
                const double serial = QDate(1899, 12, 30).daysTo(date) + seconds / 86400.0;
                cell.inner = QStringLiteral("<v>") + QString::number(serial, 'g', 15) + QStringLiteral("</v>");
                return;
            }
        }
    }
    cell.attributes.append(QStringLiteral("t"), QStringLiteral("inlineStr"));
    cell.inner = QStringLiteral("<is><t xml:space=\"preserve\">") + Escape(text, false) + QStringLiteral("</t></is>");
}

} // namespace

CSheetStreamer::CSheetStreamer(const CSheetEdits& edits, CXlsxStyles& styles)
    : m_edits(edits)
    , m_styles(styles)
{
}

bool CSheetStreamer::Write(const QByteArray& templateSheet, QIODevice& out)
{
    QXmlStreamReader reader(templateSheet);
    reader.setNamespaceProcessing(false);

    std::map<int, TemplateRow> templateRows; // by template row number
    std::map<int, int> columnStyles;         // column -> style, from <cols>
    QString head;                            // everything before <sheetData>
    QString tail;                            // everything after it
    QString* part = &head;
    bool sawSheetData = false;
    bool inRowBreaks = false;
    int maxTemplateColumn = 0;

    auto shiftRefs = [this](QString refs) {
        for (const auto& insert : m_edits.Inserts())
            refs = CellRef::ShiftRows(refs, insert.row, insert.count);
        return refs;
    };

    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartDocument || token == QXmlStreamReader::EndDocument)
            continue;
        if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("sheetData")) {
            sawSheetData = true;
            // Read the template's rows whole.
            while (!reader.atEnd()) {
                const auto t = reader.readNext();
                if (t == QXmlStreamReader::EndElement && reader.name() == QLatin1String("sheetData"))
                    break;
                if (t != QXmlStreamReader::StartElement || reader.name() != QLatin1String("row"))
                    continue;
                TemplateRow row;
                int number = 0;
                for (const QXmlStreamAttribute& a : reader.attributes()) {
                    if (a.name() == QLatin1String("r"))
                        number = a.value().toInt();
                    else if (a.name() != QLatin1String("spans"))
                        row.attributes.append(a);
                }
                if (reader.attributes().value(QLatin1String("customFormat")) == QLatin1String("1"))
                    row.style = reader.attributes().value(QLatin1String("s")).toInt();
                int nextColumn = 1;
                while (!reader.atEnd()) {
                    const auto c = reader.readNext();
                    if (c == QXmlStreamReader::EndElement && reader.name() == QLatin1String("row"))
                        break;
                    if (c != QXmlStreamReader::StartElement || reader.name() != QLatin1String("c"))
                        continue;
                    TemplateCell cell;
                    int column = nextColumn, ignoredRow = 0;
                    for (const QXmlStreamAttribute& a : reader.attributes()) {
                        if (a.name() == QLatin1String("r"))
                            CellRef::Parse(a.value().toString(), &ignoredRow, &column);
                        else
                            cell.attributes.append(a);
                        if (a.name() == QLatin1String("s"))
                            cell.style = a.value().toInt();
                    }
                    const QString whole = CaptureElement(reader);
                    const int open = whole.indexOf(QLatin1Char('>'));
                    cell.inner = whole.mid(open + 1, whole.size() - open - 1 - 4); // strip <c ...> and </c>
                    row.cells[column] = cell;
                    maxTemplateColumn = std::max(maxTemplateColumn, column);
                    nextColumn = column + 1;
                }
                if (number == 0)
                    number = templateRows.empty() ? 1 : templateRows.rbegin()->first + 1;
                templateRows[number] = std::move(row);
            }
            part = &tail;
            continue;
        }
        if (reader.name() == QLatin1String("rowBreaks"))
            inRowBreaks = token == QXmlStreamReader::StartElement;
        switch (token) {
        case QXmlStreamReader::StartElement: {
            QXmlStreamAttributes attributes = reader.attributes();
            const auto name = reader.name();
            QXmlStreamAttributes changed;
            for (const QXmlStreamAttribute& a : attributes) {
                QString value = a.value().toString();
                const auto an = a.name();
                if ((name == QLatin1String("mergeCell") && an == QLatin1String("ref"))
                    || (name == QLatin1String("hyperlink") && an == QLatin1String("ref"))
                    || ((name == QLatin1String("conditionalFormatting") || name == QLatin1String("dataValidation"))
                        && an == QLatin1String("sqref"))) {
                    value = shiftRefs(value);
                } else if (name == QLatin1String("brk") && an == QLatin1String("id") && inRowBreaks) {
                    int id = value.toInt();
                    for (const auto& insert : m_edits.Inserts())
                        if (id >= insert.row)
                            id += insert.count;
                    value = QString::number(id);
                }
                changed.append(a.qualifiedName().toString(), value);
            }
            if (name == QLatin1String("col")) {
                const int min = attributes.value(QLatin1String("min")).toInt();
                const int max = attributes.value(QLatin1String("max")).toInt();
                if (attributes.hasAttribute(QLatin1String("style")))
                    for (int c = min; c <= max && c <= 16384; ++c)
                        columnStyles[c] = attributes.value(QLatin1String("style")).toInt();
            }
            if (name == QLatin1String("dimension")) {
                *part += QStringLiteral("<dimension ref=\"@DIMENSION@\">");
                break;
            }
            *part += QLatin1Char('<') + reader.qualifiedName().toString() + Attributes(changed) + QLatin1Char('>');
            break;
        }
        case QXmlStreamReader::EndElement:
            *part += QStringLiteral("</") + reader.qualifiedName().toString() + QLatin1Char('>');
            break;
        case QXmlStreamReader::Characters:
            *part += Escape(reader.text().toString(), false);
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !sawSheetData) {
        m_error = reader.hasError() ? reader.errorString() : QStringLiteral("no sheet data");
        return false;
    }

    // Output rows: template rows where the inserts moved them, plus inserted,
    // block and written rows.
    std::map<int, int> templateAt; // output row -> template row
    int lastRow = m_edits.LastRow();
    for (const auto& [number, row] : templateRows) {
        const int mapped = m_edits.MapRow(number);
        templateAt[mapped] = number;
        lastRow = std::max(lastRow, mapped);
    }
    const int lastColumn = std::max(maxTemplateColumn, m_edits.LastColumn());
    // The dimension covers every row and column that can hold something.
    const QString dimension = QStringLiteral("A1:") + CellRef::Name(std::max(1, lastRow), std::max(1, lastColumn));
    head.replace(QLatin1String("@DIMENSION@"), dimension);
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    out.write(head.toUtf8());
    out.write("<sheetData>");

    const auto& block = m_edits.BlockEdit();
    const auto& cellEdits = m_edits.Cells();
    QStringList blockRow;
    QString line;
    for (int r = 1; r <= lastRow; ++r) {
        const TemplateRow* source = nullptr;
        bool fromInsert = false;
        if (const auto it = templateAt.find(r); it != templateAt.end()) {
            source = &templateRows[it->second];
        } else if (m_edits.IsInserted(r)) {
            const int styleRow = m_edits.InsertedStyleRow(r);
            if (const auto s = templateRows.find(styleRow); s != templateRows.end())
                source = &s->second;
            fromInsert = true;
        }
        const bool inBlock = block && r >= block->row && r < block->row + block->rows;
        const auto edits = cellEdits.constFind(r);
        const bool hasEdits = edits != cellEdits.cend();
        if (!source && !inBlock && !hasEdits)
            continue;

        std::map<int, OutCell> cells;
        if (source) {
            for (const auto& [column, tc] : source->cells) {
                OutCell oc;
                oc.style = tc.style;
                if (fromInsert) {
                    // An inserted row takes the formats, not the contents.
                } else {
                    oc.attributes = tc.attributes;
                    oc.inner = tc.inner;
                    oc.keepTemplate = true;
                }
                cells[column] = oc;
            }
        }
        auto styleFor = [&](int column) {
            if (const auto it = cells.find(column); it != cells.end() && it->second.style >= 0)
                return it->second.style;
            if (source && source->style >= 0)
                return source->style;
            if (const auto it = columnStyles.find(column); it != columnStyles.end())
                return it->second;
            return 0;
        };
        auto put = [&](int column, const QVariant& value) {
            const int style = styleFor(column);
            OutCell& oc = cells[column];
            oc.style = style;
            PutValue(oc, value, m_styles.IsDateFormat(style));
        };
        if (inBlock) {
            blockRow.clear();
            block->source->Next(blockRow);
            for (int i = 0; i < block->columns; ++i)
                put(block->column + i, i < blockRow.size() ? QVariant(blockRow.at(i)) : QVariant());
        }
        if (hasEdits) {
            for (auto it = edits->cbegin(); it != edits->cend(); ++it) {
                if (it->value)
                    put(it.key(), *it->value);
            }
            for (auto it = edits->cbegin(); it != edits->cend(); ++it) {
                if (!it->format)
                    continue;
                const int style = styleFor(it.key());
                OutCell& oc = cells[it.key()];
                oc.style = m_styles.Derive(style, it->format->alignment, it->format->fontSize);
            }
        }

        line.clear();
        line += QStringLiteral("<row r=\"%1\"").arg(r);
        if (source)
            line += Attributes(source->attributes);
        line += QLatin1Char('>');
        for (auto& [column, oc] : cells) {
            line += QStringLiteral("<c r=\"") + CellRef::Name(r, column) + QLatin1Char('"');
            if (oc.keepTemplate) {
                QXmlStreamAttributes attributes;
                for (const QXmlStreamAttribute& a : oc.attributes)
                    if (a.name() != QLatin1String("s"))
                        attributes.append(a);
                if (oc.style > 0)
                    line += QStringLiteral(" s=\"%1\"").arg(oc.style);
                line += Attributes(attributes);
            } else {
                if (oc.style > 0)
                    line += QStringLiteral(" s=\"%1\"").arg(oc.style);
                line += Attributes(oc.attributes);
            }
            line += QLatin1Char('>') + oc.inner + QStringLiteral("</c>");
        }
        line += QStringLiteral("</row>");
        if (out.write(line.toUtf8()) < 0) {
            m_error = out.errorString();
            return false;
        }
    }
    out.write("</sheetData>");
    out.write(tail.toUtf8());
    return true;
}
