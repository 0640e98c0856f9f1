/*
 * Produces the first worksheet's XML part from the template sheet and the recorded CSheetEdits.
 * Load parses the template once. Text before sheetData becomes head and text after it becomes
 * tail, with cell ranges, formulas, link locations and row breaks moved by each insert. The rows
 * and cells of sheetData are kept in Parsed. Write needs a successful Load first: it maps template
 * rows to output rows, then walks every output row from 1 to the last. On each row it layers
 * template cells, table column formulas, block rows pulled from their CRowSources and written
 * cells, in that order, and streams the row as UTF-8 bytes. Styles come from CXlsxStyles, which
 * Derive may extend; failures end in m_error.
 */
#include "export/CSheetStreamer.h"

#include "export/CSheetEdits.h"
#include "export/CXlsxStyles.h"
#include "export/CXmlRewriter.h"
#include "export/CellRef.h"

#include <QDate>
#include <QIODevice>
#include <QMap>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// The longest text a cell may hold in a spreadsheet program.
constexpr int kMaxCellText = 32767;

QString Escape(const QString& text, bool attribute)
{
    return CXmlRewriter::Escape(text, attribute);
}

// A byte string with its appends inlined: a sheet's cell takes a dozen small
// appends, and a library call for each shows in a large export.
class Bytes {
public:
    Q_ALWAYS_INLINE void append(const char* s, std::size_t n)
    {
        // Comparing n with the free space, rather than m_size + n with the capacity, keeps the sum
        // from overflowing; m_size never exceeds m_capacity.
        if (n > m_capacity - m_size)
            Grow(n);
        std::memcpy(m_data.get() + m_size, s, n);
        m_size += n;
    }
    Q_ALWAYS_INLINE void push_back(char c)
    {
        if (m_size == m_capacity)
            Grow(1);
        m_data[m_size++] = c;
    }
    Bytes& operator+=(const std::string& s) { return append(s.data(), s.size()), *this; }
    Bytes& operator+=(const Bytes& b) { return append(b.data(), b.size()), *this; }
    Bytes& operator+=(char c) { return push_back(c), *this; }
    // Clearing first keeps the buffer, so assigning over a reused cell does not allocate.
    Bytes& operator=(const std::string& s) { return clear(), append(s.data(), s.size()), *this; }
    // The capacity stays, so buffers reused from row to row stop allocating once they have held
    // their largest row.
    void clear() { m_size = 0; }
    void reserve(std::size_t n)
    {
        // Asking for n - m_size more makes the capacity at least n.
        if (n > m_capacity)
            Grow(n - m_size);
    }
    bool empty() const { return m_size == 0; }
    const char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    void Grow(std::size_t more)
    {
        // The capacity at least doubles. Capacity 64 with 60 used, appending 10: max(128, 70, 64)
        // = 128. The first growth gives 64 bytes.
        const std::size_t capacity = std::max({m_capacity * 2, m_size + more, std::size_t(64)});
        std::unique_ptr<char[]> data(new char[capacity]);
        if (m_size)
            std::memcpy(data.get(), m_data.get(), m_size);
        m_data = std::move(data);
        m_capacity = capacity;
    }

    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0, m_capacity = 0;
};

bool IsHex(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

void AppendHexEscape(Bytes& out, ushort u)
{
    // Four upper-case hex digits of one UTF-16 unit, high nibble first: 0x0B becomes _x000B_.
    static const char digits[] = "0123456789ABCDEF";
    const char escape[] = {
        '_', 'x', digits[(u >> 12) & 0xF], digits[(u >> 8) & 0xF], digits[(u >> 4) & 0xF], digits[u & 0xF], '_'};
    out.append(escape, sizeof escape);
}

// A cell's text in the spreadsheet form, straight into the sheet's UTF-8
// bytes: characters XML cannot carry (most controls, CR, U+FFFE, U+FFFF,
// unpaired surrogates) as _xHHHH_, and a text that already reads like that
// escape with its '_' escaped as _x005F_, so every reader gets back exactly
// what was written.
void AppendCellText(Bytes& out, const QString& text)
{
    // The UTF-16 units are read directly and encoded as UTF-8 by hand, with no QString conversion
    // per cell.
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
            // Of the controls below 0x20, only line feed and tab pass through; CR becomes _x000D_.
            if (u >= 0x20 || u == '\n' || u == '\t') {
                if (u == '&')
                    out.append("&amp;", 5);
                else if (u == '<')
                    out.append("&lt;", 4);
                else if (u == '>')
                    out.append("&gt;", 4);
                else if (u == '_' && i + 6 < n && s[i + 1] == 'x' && IsHex(QChar(s[i + 2])) && IsHex(QChar(s[i + 3])) &&
                         IsHex(QChar(s[i + 4])) && IsHex(QChar(s[i + 5])) && s[i + 6] == '_')
                    out.append("_x005F_", 7);
                else
                    out.push_back(char(u));
            } else {
                AppendHexEscape(out, u);
            }
        } else if (u < 0x800) {
            // Two bytes for U+0080..U+07FF: 0xE9 becomes C3 A9.
            const char bytes[] = {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
            out.append(bytes, 2);
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate followed by a low one makes one code point: D83D DE00 gives
            // 0x1F600, written F0 9F 98 80. ++i consumes the low unit.
            if (i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[++i]) - 0xDC00);
                const char bytes[] = {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
                                      char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
                out.append(bytes, 4);
            } else {
                // A high surrogate with no low unit after it cannot be written as UTF-8 and is
                // escaped.
                AppendHexEscape(out, u);
            }
        } else if ((u >= 0xDC00 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) {
            AppendHexEscape(out, u);
        } else {
            // The rest of the Basic Multilingual Plane takes three bytes.
            const char bytes[] = {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
            out.append(bytes, 3);
        }
    }
}

// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss" (also with 'T'), and a date written
// like that only: the parts as numbers; seconds stay 0 for a date. As
// before, one line end after the text does not count.
bool ParseDateTime(const QString& text, int parts[6])
{
    qsizetype n = text.size();
    // Only one line feed is dropped; after that the length must be exactly 10 (date) or 19 (date
    // and time).
    if (n > 0 && text.at(n - 1) == QLatin1Char('\n'))
        --n;
    if (n != 10 && n != 19)
        return false;
    const QChar* s = text.constData();
    // It reads a fixed number of ASCII digits from a fixed position and fails on anything else,
    // signs included.
    auto number = [s](int from, int digits, int* value) {
        int v = 0;
        for (int i = from; i < from + digits; ++i) {
            const ushort u = s[i].unicode();
            if (u < '0' || u > '9')
                return false;
            v = v * 10 + (u - '0');
        }
        *value = v;
        return true;
    };
    if (!number(0, 4, &parts[0]) || s[4] != QLatin1Char('-') || !number(5, 2, &parts[1]) || s[7] != QLatin1Char('-') ||
        !number(8, 2, &parts[2]))
        return false;
    // -1 marks a missing time; the caller reads it as midnight. Month, day and time ranges are not
    // checked here.
    parts[3] = parts[4] = parts[5] = -1;
    if (n == 10)
        return true;
    // For the 19-character form, the separator sits at index 10 and the colons at 13 and 16.
    return (s[10] == QLatin1Char(' ') || s[10] == QLatin1Char('T')) && number(11, 2, &parts[3]) &&
           s[13] == QLatin1Char(':') && number(14, 2, &parts[4]) && s[16] == QLatin1Char(':') &&
           number(17, 2, &parts[5]);
}

QString Attributes(const QXmlStreamAttributes& attributes)
{
    return CXmlRewriter::Attributes(attributes);
}

// Serialises the reader's current element (already at its start) to its end.
QString CaptureElement(QXmlStreamReader& reader)
{
    // An empty element comes back from the reader as a start and an end, so it is written as an
    // open and close pair.
    QString out =
        QLatin1Char('<') + reader.qualifiedName().toString() + Attributes(reader.attributes()) + QLatin1Char('>');
    int depth = 1;
    while (depth > 0 && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            out += QLatin1Char('<') + reader.qualifiedName().toString() + Attributes(reader.attributes()) +
                   QLatin1Char('>');
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            out += QStringLiteral("</") + reader.qualifiedName().toString() + QLatin1Char('>');
            break;
        case QXmlStreamReader::Characters:
            out += Escape(reader.text().toString(), false);
            break;
        // Comments, processing instructions and other tokens are dropped from the capture.
        default:
            break;
        }
    }
    return out;
}

struct TemplateCell {
    QXmlStreamAttributes attributes; // without r
    QXmlStreamAttributes formulaAttributes;
    QString formula;
    bool hasFormula = false;
    QString value; // the <v> element, as XML
    QString other; // inline string and the rest, as XML
    int style = 0;
    bool explicitStyle = false; // s="0" written out: a reader may take the column's format otherwise
};

// A cell of the row being written, as the bytes that go into the sheet.
struct OutCell {
    bool used = false;
    // -1 means no style chosen yet; styleFor then falls back to the row, column or default style.
    int style = -1;
    bool explicitStyle = false;
    Bytes attributes; // serialised, without r and s
    Bytes inner;
};

// What a spreadsheet program makes of a value put into a cell: numbers
// become numbers, dates become dates where the cell shows dates, the rest
// stays text. Digit strings with a leading zero or more than 15 digits stay
// text so nothing is lost; so does everything in a cell formatted as text ("@").
// -?(0|[1-9][0-9]{0,14})(\.[0-9]+)? written out: this runs for every cell.
bool IsPlainNumber(const QString& text)
{
    // Examples: "0.5" and "-12" are numbers; "007", "-12.", "1e5" and "" are not.
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    if (p != end && *p == QLatin1Char('-'))
        ++p;
    const QChar* digits = p;
    // isDigit alone also accepts non-ASCII digits; the < 128 check limits it to 0..9.
    while (p != end && p->isDigit() && p->unicode() < 128)
        ++p;
    const qsizetype whole = p - digits;
    // Sixteen digits or more is too many to keep exactly, so such a string stays text.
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

// Whether a text needs xml:space="preserve" to reach a spreadsheet program
// whole: blanks at either end, line ends, tabs, or blanks in a row, which a
// reader may otherwise trim or fold. Most texts have none and go without it.
bool NeedsPreserve(const QString& text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    if (n == 0)
        return false;
    // A tab or CR at either end is caught by the loop below.
    if (s[0] == ' ' || s[n - 1] == ' ')
        return true;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u == '\n' || u == '\t' || u == '\r' || (u == ' ' && i + 1 < n && s[i + 1] == ' '))
            return true;
    }
    return false;
}

} // namespace

struct CSheetStreamer::Parsed {
    std::map<int, std::map<int, TemplateCell>> cells; // template row -> column -> cell
    std::map<int, QXmlStreamAttributes> rowAttributes; // without r and spans
    std::map<int, int> rowStyles; // the row's own format, when it has one
    std::map<int, int> columnStyles; // column -> style, from <cols>
    struct Master {
        int row = 0, column = 0;
        QString formula;
    };
    // The master for an si is the last cell read with that si and non-empty formula text.
    std::map<QString, Master> sharedFormulas; // by si
    std::set<int> contentRows; // rows with a value or formula, not only formats
    // prefix is the namespace prefix with its colon, such as "x:" when the sheet writes
    // x:sheetData, and empty when it has none.
    QString head, tail, prefix, sheetDataAttributes;
    int maxColumn = 0;
    int maxRow = 0;
};

CSheetStreamer::CSheetStreamer(const CSheetEdits& edits, CXlsxStyles& styles, const QString& sheetName)
    : m_edits(edits)
    , m_styles(styles)
    , m_sheetName(sheetName)
{
}

CSheetStreamer::~CSheetStreamer() = default;

bool CSheetStreamer::Load(const QByteArray& templateSheet)
{
    auto p = std::make_unique<Parsed>();
    QXmlStreamReader reader(templateSheet);
    // With namespace processing off, qualified names come back as written, which lets the prefix
    // be recovered and repeated on every written element.
    reader.setNamespaceProcessing(false);

    const auto& inserts = m_edits.Inserts();
    // The inserts are applied in call order, the same sequence MapRow uses. An empty result from a
    // non-empty range means every cell it named left the sheet.
    auto shiftRefs = [&inserts](QString refs) {
        for (const auto& insert : inserts)
            refs = CellRef::ShiftRows(refs, insert.row, insert.count);
        return refs;
    };
    // Each insert is applied in turn, passing the sheet's own name to ShiftFormula.
    auto shiftFormula = [&inserts, this](QString formula) {
        for (const auto& insert : inserts)
            formula = CellRef::ShiftFormula(formula, insert.row, insert.count, m_sheetName, true);
        return formula;
    };

    // Text is collected into head until sheetData and into tail after it.
    QString* part = &p->head;
    bool sawSheetData = false;
    bool inRowBreaks = false;
    int skipping = 0; // depth inside a left-out element
    QStringList open; // local names of the open elements

    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartDocument || token == QXmlStreamReader::EndDocument)
            continue;
        if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("sheetData")) {
            sawSheetData = true;
            const QString q = reader.qualifiedName().toString();
            // "x:sheetData" minus "sheetData" leaves "x:".
            p->prefix = q.left(q.size() - int(reader.name().size()));
            p->sheetDataAttributes = Attributes(reader.attributes());
            // Read the template's rows whole; rows and cells without a
            // number follow the one before.
            int lastRow = 0;
            while (!reader.atEnd()) {
                const auto t = reader.readNext();
                if (t == QXmlStreamReader::EndElement && reader.name() == QLatin1String("sheetData"))
                    break;
                if (t != QXmlStreamReader::StartElement || reader.name() != QLatin1String("row"))
                    continue;
                // A missing or unreadable r reads as 0. A number not above the previous row's
                // follows it: r="3", none, r="2" become 3, 4, 5.
                int number = reader.attributes().value(QLatin1String("r")).toInt();
                if (number <= lastRow)
                    number = lastRow + 1;
                lastRow = number;
                QXmlStreamAttributes rowAttributes;
                for (const QXmlStreamAttribute& a : reader.attributes())
                    if (a.qualifiedName() != QLatin1String("r") && a.qualifiedName() != QLatin1String("spans"))
                        rowAttributes.append(a);
                // Every template row is recorded here, even one without cells; in Write this is
                // what makes a row have a source.
                p->rowAttributes[number] = rowAttributes;
                // The row's s counts only when customFormat is set.
                if (reader.attributes().value(QLatin1String("customFormat")) == QLatin1String("1") ||
                    reader.attributes().value(QLatin1String("customFormat")) == QLatin1String("true"))
                    p->rowStyles[number] = reader.attributes().value(QLatin1String("s")).toInt();
                auto& rowCells = p->cells[number];
                int nextColumn = 1;
                while (!reader.atEnd()) {
                    const auto c = reader.readNext();
                    if (c == QXmlStreamReader::EndElement && reader.name() == QLatin1String("row"))
                        break;
                    if (c != QXmlStreamReader::StartElement || reader.name() != QLatin1String("c"))
                        continue;
                    TemplateCell cell;
                    // Without r a cell takes the column after the previous cell. The row part of r
                    // is ignored, and the enclosing row's number is used.
                    int column = nextColumn, ignoredRow = 0;
                    for (const QXmlStreamAttribute& a : reader.attributes()) {
                        if (a.qualifiedName() == QLatin1String("r"))
                            CellRef::Parse(a.value().toString(), &ignoredRow, &column);
                        else if (a.qualifiedName() == QLatin1String("s")) {
                            cell.style = a.value().toInt();
                            cell.explicitStyle = true;
                        } else
                            cell.attributes.append(a);
                    }
                    while (!reader.atEnd()) {
                        const auto e = reader.readNext();
                        if (e == QXmlStreamReader::EndElement && reader.name() == QLatin1String("c"))
                            break;
                        if (e != QXmlStreamReader::StartElement)
                            continue;
                        if (reader.name() == QLatin1String("f")) {
                            cell.hasFormula = true;
                            cell.formulaAttributes = reader.attributes();
                            // Child elements' text is included.
                            cell.formula = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                        } else if (reader.name() == QLatin1String("v")) {
                            cell.value = CaptureElement(reader);
                        } else {
                            cell.other += CaptureElement(reader);
                        }
                    }
                    // Cells with only a style do not make a content row, so LastRow can let
                    // format-only rows fall off the end.
                    if (cell.hasFormula || !cell.value.isEmpty() || !cell.other.isEmpty())
                        p->contentRows.insert(number);
                    if (cell.hasFormula &&
                        cell.formulaAttributes.value(QLatin1String("t")) == QLatin1String("shared") &&
                        !cell.formula.isEmpty()) {
                        p->sharedFormulas[cell.formulaAttributes.value(QLatin1String("si")).toString()] = {
                            number, column, cell.formula};
                    }
                    rowCells[column] = std::move(cell);
                    p->maxColumn = std::max(p->maxColumn, column);
                    nextColumn = column + 1;
                }
            }
            // maxRow is the last row number read, even for a trailing row with no cells.
            p->maxRow = lastRow;
            part = &p->tail;
            continue;
        }
        // The flag is updated before the skipping check so the end of rowBreaks is always seen.
        if (reader.name() == QLatin1String("rowBreaks"))
            inRowBreaks = token == QXmlStreamReader::StartElement;
        if (skipping > 0) {
            // An element whose cells were all pushed off the sheet, with its content.
            if (token == QXmlStreamReader::StartElement)
                ++skipping;
            else if (token == QXmlStreamReader::EndElement)
                --skipping;
            continue;
        }
        switch (token) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            const auto name = reader.name();
            // The placeholder is filled in by Write once the last row and column are known. The
            // dimension's other attributes are dropped; its end tag is written by the EndElement
            // case.
            if (name == QLatin1String("dimension")) {
                open << name.toString();
                *part += QLatin1Char('<') + reader.qualifiedName().toString() + QStringLiteral(" ref=\"@DIMENSION@\">");
                break;
            }
            QXmlStreamAttributes changed;
            bool gone = false; // every cell it names was pushed off the sheet
            for (const QXmlStreamAttribute& a : attributes) {
                QString value = a.value().toString();
                const QStringView an = a.qualifiedName();
                if (an == QLatin1String("ref") || an == QLatin1String("sqref") ||
                    (name == QLatin1String("selection") && an == QLatin1String("activeCell"))) {
                    value = shiftRefs(value);
                    // A range counts as gone when the shift empties it; a range that only shrinks
                    // stays.
                    gone = gone || (value.isEmpty() && !a.value().isEmpty());
                } else if (name == QLatin1String("hyperlink") && an == QLatin1String("location")) {
                    value = shiftFormula(value);
                } else if (name == QLatin1String("cfvo") && an == QLatin1String("val") &&
                           attributes.value(QLatin1String("type")) == QLatin1String("formula")) {
                    value = shiftFormula(value);
                } else if (name == QLatin1String("brk") && an == QLatin1String("id") && inRowBreaks) {
                    // The break lies above row id + 1 and moves with that row.
                    qint64 id = value.toLongLong();
                    for (const auto& insert : inserts)
                        if (id + 1 >= insert.row)
                            id += insert.count;
                    // A break pushed to the row limit or beyond is dropped together with its
                    // element.
                    if (id >= CellRef::kMaxRows)
                        gone = true;
                    value = QString::number(id);
                }
                changed.append(a.qualifiedName().toString(), value);
            }
            if (gone) {
                // The element is neither written nor put in open; its end tag brings skipping back
                // to 0 and is swallowed by the continue above.
                skipping = 1;
                break;
            }
            open << name.toString();
            if (name == QLatin1String("col")) {
                // Column styles are kept only up to the sheet's column limit.
                const int min = attributes.value(QLatin1String("min")).toInt();
                const int max = attributes.value(QLatin1String("max")).toInt();
                if (attributes.hasAttribute(QLatin1String("style")))
                    for (int c = min; c <= max && c <= CellRef::kMaxColumns; ++c)
                        p->columnStyles[c] = attributes.value(QLatin1String("style")).toInt();
            }
            *part += QLatin1Char('<') + reader.qualifiedName().toString() + Attributes(changed) + QLatin1Char('>');
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty())
                open.removeLast();
            *part += QStringLiteral("</") + reader.qualifiedName().toString() + QLatin1Char('>');
            break;
        case QXmlStreamReader::Characters: {
            QString text = reader.text().toString();
            // Text is shifted according to the innermost open element.
            const QString element = open.isEmpty() ? QString() : open.last();
            // Formulas of validations and conditional formats, also in their newer form.
            if (element == QLatin1String("formula") || element == QLatin1String("formula1") ||
                element == QLatin1String("formula2") || element == QLatin1String("f"))
                text = shiftFormula(text);
            else if (element == QLatin1String("sqref"))
                text = shiftRefs(text);
            *part += Escape(text, false);
            break;
        }
        default:
            break;
        }
    }
    // A parse error leaves the earlier state as it was, since m_parsed is only replaced on
    // success.
    if (reader.hasError() || !sawSheetData) {
        m_error = reader.hasError() ? reader.errorString() : QStringLiteral("no sheet data");
        return false;
    }
    m_parsed = std::move(p);
    return true;
}

qint64 CSheetStreamer::LastRow() const
{
    // Rows with formats only fall off the sheet's end, as in a spreadsheet program.
    qint64 last = m_edits.LastRow();
    // Template rows with a value or formula keep their place even when no edit reaches them.
    if (m_parsed)
        for (const int number : m_parsed->contentRows)
            last = std::max(last, m_edits.MapRow(number));
    return last;
}

bool CSheetStreamer::Write(QIODevice& out)
{
    // Write needs a successful Load first.
    if (!m_parsed) {
        m_error = QStringLiteral("no sheet data");
        return false;
    }
    Parsed& p = *m_parsed;
    const QString& px = p.prefix;
    const QByteArray pxBytes = px.toUtf8();
    const auto& inserts = m_edits.Inserts();
    // Rows are put together in plain byte strings: Qt's appends cost more
    // than the rest of a cell.
    const std::string px8 = pxBytes.toStdString();
    // Every tag a cell needs is built once, with the template's prefix, and appended as bytes.
    const std::string vOpen = '<' + px8 + "v>";
    const std::string vClose = "</" + px8 + "v>";
    const std::string isOpen = '<' + px8 + "is><" + px8 + "t>";
    const std::string isOpenPreserve = '<' + px8 + "is><" + px8 + "t xml:space=\"preserve\">";
    const std::string isClose = "</" + px8 + "t></" + px8 + "is>";
    const std::string inlineString = " t=\"inlineStr\"";
    const std::string rowOpen = '<' + px8 + "row r=\"";
    const std::string rowClose = "</" + px8 + "row>";
    const std::string cellOpen = '<' + px8 + "c r=\"";
    const std::string cellClose = "</" + px8 + "c>";

    // A template cell as it stands after the inserts: formulas moved, shared
    // ones written out in full (their cells may now lie on both sides of new rows).
    auto templateCell = [&](int row, int column, const TemplateCell& tc, OutCell& oc) {
        oc.style = tc.style;
        oc.explicitStyle = tc.explicitStyle;
        // A cell without a formula is copied whole, its stored value and the rest included.
        if (!tc.hasFormula) {
            oc.attributes = Attributes(tc.attributes).toStdString();
            oc.inner = (tc.value + tc.other).toStdString();
            return;
        }
        QString formula = tc.formula;
        QXmlStreamAttributes fAttributes;
        const QString type = tc.formulaAttributes.value(QLatin1String("t")).toString();
        // Each cell sharing a formula gets the master's text moved by its offset from the master,
        // such as 3 rows for a cell three rows below it. It is written as a plain formula, because
        // fAttributes stays empty and drops t, ref and si.
        if (type == QLatin1String("shared")) {
            const auto m = p.sharedFormulas.find(tc.formulaAttributes.value(QLatin1String("si")).toString());
            // When no master is known, the cell keeps its own formula text.
            if (m != p.sharedFormulas.end())
                formula = CellRef::TranslateFormula(m->second.formula, row - m->second.row, column - m->second.column);
        } else {
            for (const QXmlStreamAttribute& a : tc.formulaAttributes) {
                QString value = a.value().toString();
                // The range of a formula that is not shared (such as an array's range) moves with
                // the inserts.
                if (a.qualifiedName() == QLatin1String("ref"))
                    for (const auto& insert : inserts)
                        value = CellRef::ShiftRows(value, insert.row, insert.count);
                fAttributes.append(a.qualifiedName().toString(), value);
            }
        }
        // The insert shift comes after the shared translation, because the translation works in
        // template rows.
        for (const auto& insert : inserts)
            formula = CellRef::ShiftFormula(formula, insert.row, insert.count, m_sheetName, true);
        // The stored result is left out: it is worked out again when the book opens.
        QXmlStreamAttributes attributes;
        // The cell's t goes along with its cached value, and tc.value is not written.
        for (const QXmlStreamAttribute& a : tc.attributes)
            if (a.qualifiedName() != QLatin1String("t"))
                attributes.append(a);
        oc.attributes = Attributes(attributes).toStdString();
        oc.inner = (QLatin1Char('<') + px + QLatin1Char('f') + Attributes(fAttributes) + QLatin1Char('>') +
                    Escape(formula, false) + QStringLiteral("</") + px + QStringLiteral("f>") + tc.other)
                       .toStdString();
    };

    // Asked once per style: a code column (format "@") keeps its digits as text.
    QMap<int, bool> textStyles;
    auto textColumn = [&](int style) {
        const auto it = textStyles.constFind(style);
        return it != textStyles.cend() ? it.value() : textStyles.insert(style, m_styles.IsTextFormat(style)).value();
    };
    auto putText = [&](OutCell& cell, int row, int column, QString text) {
        if (text.isEmpty())
            return;
        // A plain number becomes a numeric <v>, except in a style whose format is text.
        if (IsPlainNumber(text) && !textColumn(cell.style)) {
            cell.inner += vOpen;
            for (const QChar c : text)
                cell.inner.push_back(char(c.unicode())); // digits, '-' and '.' only
            cell.inner += vClose;
            return;
        }
        int parts[6];
        if (m_styles.IsDateFormat(cell.style) && ParseDateTime(text, parts)) {
            const QDate date(parts[0], parts[1], parts[2]);
            if (date.isValid()) {
                // The time becomes a fraction of the day: 12:00:00 gives 43200 / 86400 = 0.5.
                const double seconds = parts[3] < 0 ? 0.0 : parts[3] * 3600.0 + parts[4] * 60.0 + parts[5];
                // The serial is the whole days from the base date in the code plus that fraction.
                const double serial = QDate(1899, 12, 30).daysTo(date) + seconds / 86400.0;
                cell.inner += vOpen;
                // As QByteArray::number(serial, 'g', 15) writes it, without a string per cell.
                char number[32];
                const char* end =
                    std::to_chars(number, number + sizeof number, serial, std::chars_format::general, 15).ptr;
                cell.inner.append(number, std::size_t(end - number));
                cell.inner += vClose;
                return;
            }
        }
        // A 40000-unit text keeps 32767 units, or 32766 when unit 32767 would split a surrogate
        // pair. A note naming the cell goes to m_notes.
        if (text.size() > kMaxCellText) {
            qsizetype keep = kMaxCellText;
            if (text.at(keep - 1).isHighSurrogate() && text.at(keep).isLowSurrogate())
                --keep; // not half a character
            m_notes << QStringLiteral("Текст ячейки %1 длиннее %2 знаков (%3) и обрезан до %2")
                           .arg(CellRef::Name(row, column))
                           .arg(kMaxCellText)
                           .arg(text.size());
            text.truncate(keep);
        }
        // Everything else becomes an inline string, so no shared string table is needed.
        cell.attributes += inlineString;
        cell.inner += NeedsPreserve(text) ? isOpenPreserve : isOpen;
        AppendCellText(cell.inner, text);
        cell.inner += isClose;
    };
    auto putValue = [&](OutCell& cell, int row, int column, const QVariant& value) {
        // Any template content is dropped first; the style is kept. A null or invalid value leaves
        // the cell empty but styled.
        cell.attributes.clear();
        cell.inner.clear();
        if (!value.isValid() || value.isNull())
            return;
        const int type = value.typeId();
        // Integer types are written through their text.
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
            type == QMetaType::ULongLong) {
            cell.inner = vOpen + value.toString().toStdString() + vClose;
            return;
        }
        if (type == QMetaType::Double || type == QMetaType::Float) {
            // Doubles are written with 15 significant digits; other types go through putText as
            // their text.
            cell.inner = vOpen + QByteArray::number(value.toDouble(), 'g', 15).toStdString() + vClose;
            return;
        }
        putText(cell, row, column, value.toString());
    };

    // Output rows: template rows where the inserts moved them, plus inserted,
    // block and written rows.
    std::map<qint64, int> templateAt; // output row -> template row
    // If two template rows map to one output row, the later row number wins.
    for (const auto& [number, attributes] : p.rowAttributes)
        templateAt[m_edits.MapRow(number)] = number;
    // Each template row's attributes are serialised once, not for every output row that uses them.
    std::map<int, std::string> rowAttributeBytes;
    for (const auto& [number, attributes] : p.rowAttributes)
        rowAttributeBytes[number] = Attributes(attributes).toStdString();
    // Content beyond the last sheet row fails the save.
    if (LastRow() > CellRef::kMaxRows) {
        m_error = QStringLiteral("too many rows");
        return false;
    }
    qint64 lastRow = LastRow();
    if (!templateAt.empty())
        lastRow = std::min<qint64>(std::max(lastRow, templateAt.rbegin()->first), CellRef::kMaxRows);
    const int lastColumn = std::max(p.maxColumn, m_edits.LastColumn());
    // The dimension covers every row and column that can hold something.
    const QString dimension = QStringLiteral("A1:") + CellRef::Name(std::max(1, int(lastRow)), std::max(1, lastColumn));
    p.head.replace(QLatin1String("@DIMENSION@"), dimension);
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    out.write(p.head.toUtf8());
    out.write(
        (QLatin1Char('<') + px + QStringLiteral("sheetData") + p.sheetDataAttributes + QLatin1Char('>')).toUtf8());

    const auto& parts = m_edits.BlockParts();
    const auto& sources = m_edits.Sources();
    const auto& cellEdits = m_edits.Cells();
    std::vector<const CSheetEdits::BlockPart*> covering;
    // The row's cells by column, reused from row to row so a large block
    // allocates next to nothing per row.
    std::vector<OutCell> cells(std::size_t(std::max(1, lastColumn)) + 1);
    std::vector<int> usedColumns;
    std::vector<std::string> columnNames;
    // The first use in a row records the column, so the reset touches only the cells used in the
    // row before.
    auto cellAt = [&](int column) -> OutCell& {
        if (std::size_t(column) >= cells.size())
            cells.resize(std::size_t(column) + 1);
        OutCell& cell = cells[std::size_t(column)];
        if (!cell.used) {
            cell.used = true;
            usedColumns.push_back(column);
        }
        return cell;
    };
    // Column letters are computed once per column and kept.
    auto columnName = [&](int column) -> const std::string& {
        if (std::size_t(column) >= columnNames.size())
            columnNames.resize(std::size_t(column) + 1);
        std::string& name = columnNames[std::size_t(column)];
        if (name.empty())
            name = CellRef::ColumnName(column).toStdString();
        return name;
    };
    QStringList blockRow;
    Bytes line;
    line.reserve(4096);
    // Parts are sorted by start row and r only grows, so parts that end above r can be passed over
    // for good.
    std::size_t firstPart = 0; // parts wholly above the row are done
    // blockRows counts the rows with any block and is what the progress callback receives.
    qint64 blockRows = 0;
    for (int r = 1; r <= lastRow; ++r) {
        int sourceRow = 0;
        bool fromInsert = false;
        // A row that is neither moved from the template nor inserted gets source row 0, and
        // template rows start at 1, so it finds no cells.
        if (const auto it = templateAt.find(r); it != templateAt.end()) {
            sourceRow = it->second;
        } else if (m_edits.IsInserted(r)) {
            sourceRow = m_edits.InsertedStyleRow(r);
            fromInsert = true;
        }
        const auto rowCells = p.cells.find(sourceRow);
        const auto sourceAttributes = rowAttributeBytes.find(sourceRow);
        const bool hasSource = sourceAttributes != rowAttributeBytes.end();
        covering.clear();
        // This stops at the first part still open, so parts sorted after it that have ended are
        // still checked below.
        while (firstPart < parts.size() && parts[firstPart].row + parts[firstPart].rows <= r)
            ++firstPart;
        // Only parts starting at or above r are looked at; the r < end check drops finished ones.
        for (std::size_t i = firstPart; i < parts.size() && parts[i].row <= r; ++i)
            if (r < parts[i].row + parts[i].rows)
                covering.push_back(&parts[i]);
        const auto edits = cellEdits.constFind(r);
        const bool hasEdits = edits != cellEdits.cend();
        // Rows with nothing in them are not written at all.
        if (!hasSource && covering.empty() && !hasEdits)
            continue;

        // Only the cells used in the previous row are reset, keeping the cost per row small.
        for (const int column : usedColumns) {
            OutCell& cell = cells[std::size_t(column)];
            cell.used = false;
            cell.style = -1;
            cell.explicitStyle = false;
            cell.attributes.clear();
            cell.inner.clear();
        }
        usedColumns.clear();
        if (hasSource && rowCells != p.cells.end()) {
            for (const auto& [column, tc] : rowCells->second) {
                OutCell& oc = cellAt(column);
                if (fromInsert) {
                    oc.style = tc.style; // an inserted row takes the formats, not the contents
                    oc.explicitStyle = tc.explicitStyle;
                } else {
                    templateCell(sourceRow, column, tc, oc);
                }
            }
        }
        // A table's calculated columns reach into the rows inserted inside it.
        if (fromInsert) {
            // Each column formula whose range holds r is moved down by r - formulaRow rows into
            // the inserted row.
            for (const ColumnFormula& cf : m_columnFormulas) {
                if (r < cf.firstRow || r > cf.lastRow)
                    continue;
                OutCell& oc = cellAt(cf.column);
                oc.attributes.clear();
                oc.inner = (QLatin1Char('<') + px + QStringLiteral("f>") +
                            Escape(CellRef::TranslateFormula(cf.formula, int(r - cf.formulaRow), 0), false) +
                            QStringLiteral("</") + px + QStringLiteral("f>"))
                               .toStdString();
            }
        }
        // A row style counts only for a row with a source that had customFormat.
        const int rowStyle = hasSource && p.rowStyles.count(sourceRow) ? p.rowStyles.at(sourceRow) : -1;
        // The style order is the cell's own style, then the row's, then the column's from <cols>,
        // then 0.
        auto styleFor = [&](int column) {
            if (std::size_t(column) < cells.size() && cells[std::size_t(column)].used &&
                cells[std::size_t(column)].style >= 0)
                return cells[std::size_t(column)].style;
            if (rowStyle >= 0)
                return rowStyle;
            if (const auto it = p.columnStyles.find(column); it != p.columnStyles.end())
                return it->second;
            return 0;
        };
        // The earliest block writes first, so a later block overwrites it where they overlap.
        if (covering.size() > 1)
            std::sort(covering.begin(), covering.end(), [](auto a, auto b) { return a->order < b->order; });
        for (const CSheetEdits::BlockPart* part : covering) {
            // Every block's source gives its next row, even where a later write covers it.
            blockRow.clear();
            // Every covering part reads a row, so each source stays in step with its rows. A
            // source that has run out leaves blockRow empty, and the part's cells come out empty.
            sources[std::size_t(part->source)]->Next(blockRow);
            for (int i = 0; i < part->columns; ++i) {
                const int column = part->column + i;
                // The style is taken before the cell is cleared, so a template cell's style
                // carries over to the block.
                const int style = styleFor(column);
                OutCell& oc = cellAt(column);
                oc.style = style;
                oc.attributes.clear();
                oc.inner.clear();
                // Texts beyond the part's width are ignored; missing ones leave styled empty
                // cells.
                if (i < blockRow.size())
                    putText(oc, r, column, blockRow.at(i));
            }
        }
        // May throw to stop the save (a cancelled job): the caller owns the output.
        if (!covering.empty() && m_rowProgress)
            m_rowProgress(++blockRows);
        if (hasEdits) {
            for (auto it = edits->cbegin(); it != edits->cend(); ++it) {
                // Format-only edits are handled in the loop after this one.
                if (!it->value)
                    continue;
                // A later block wins over a cell written before it.
                bool covered = false;
                // A cell written at order 3 in column 4 under a block of order 5 covering columns
                // 2..6 is skipped.
                for (const CSheetEdits::BlockPart* part : covering)
                    covered = covered || (part->order > it->order && it.key() >= part->column &&
                                          it.key() < part->column + part->columns);
                if (!covered) {
                    const int style = styleFor(it.key());
                    OutCell& oc = cellAt(it.key());
                    oc.style = style;
                    putValue(oc, r, it.key(), *it->value);
                }
            }
            // Formats apply after values and blocks, even to covered cells, and derive from the
            // style the cell ended with.
            for (auto it = edits->cbegin(); it != edits->cend(); ++it) {
                if (!it->format)
                    continue;
                const int style = styleFor(it.key());
                OutCell& oc = cellAt(it.key());
                oc.style = m_styles.Derive(style, it->format->alignment, it->format->fontSize);
            }
        }

        // The row number is formatted once and reused in the row tag and every cell reference.
        char rowNumber[16];
        const std::size_t rowNumberSize =
            std::size_t(std::to_chars(rowNumber, rowNumber + sizeof rowNumber, r).ptr - rowNumber);
        line.clear();
        line += rowOpen;
        line.append(rowNumber, rowNumberSize);
        line += '"';
        if (hasSource)
            line += sourceAttributes->second;
        line += '>';
        std::sort(usedColumns.begin(), usedColumns.end());
        for (const int column : usedColumns) {
            const OutCell& oc = cells[std::size_t(column)];
            line += cellOpen;
            line += columnName(column);
            line.append(rowNumber, rowNumberSize);
            line += '"';
            // Style 0 is written only where the template wrote it, so elsewhere a reader can fall
            // back to the column's format.
            if (oc.style > 0 || (oc.style == 0 && oc.explicitStyle)) {
                line += " s=\"";
                char style[16];
                line.append(style, std::size_t(std::to_chars(style, style + sizeof style, oc.style).ptr - style));
                line += '"';
            }
            line += oc.attributes;
            // A cell with only a style closes itself.
            if (oc.inner.empty()) {
                line += "/>";
            } else {
                line += '>';
                line += oc.inner;
                line += cellClose;
            }
        }
        line += rowClose;
        // Each row is written as soon as it is built, so the whole sheet is never held in memory.
        if (out.write(line.data(), qint64(line.size())) < 0) {
            m_error = out.errorString();
            return false;
        }
    }
    out.write((QStringLiteral("</") + px + QStringLiteral("sheetData>")).toUtf8());
    if (out.write(p.tail.toUtf8()) < 0) {
        m_error = out.errorString();
        return false;
    }
    return true;
}
