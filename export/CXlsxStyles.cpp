/*
 * Keeps a workbook's styles part as a DOM and adds cell formats derived from existing ones. Load
 * remembers the fonts and cellXfs elements that Derive appends to and that the format queries
 * read. Derive caches each (base, alignment, size) request, so repeating one returns the same xf
 * index without adding another. IsDateFormat and IsTextFormat look at an xf's number format, first
 * at built-in ids, then at the custom numFmt entries. Save writes the DOM back with attributes in
 * a fixed order.
 */
#include "export/CXlsxStyles.h"

#include "export/CXmlRewriter.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// Counts from zero among children with `tag` only. A negative or too large `n` gives a null
// element.
QDomElement NthChild(const QDomElement& parent, const QString& tag, int n)
{
    int i = 0;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag), ++i)
        if (i == n)
            return e;
    return {};
}

int CountChildren(const QDomElement& parent, const QString& tag)
{
    int n = 0;
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        ++n;
    return n;
}

// Excel's horizontal alignment codes: the short ones and the xlHAlign constants.
const char* AlignmentName(int code)
{
    switch (code) {
    case 1:
        return "general";
    case 2:
    case -4131:
        return "left";
    case 3:
    case -4108:
        return "center";
    case 4:
    case -4152:
        return "right";
    case 5:
        return "fill";
    case 7:
        return "centerContinuous";
    case -4130:
        return "justify";
    case -4117:
        return "distributed";
    // Any other code, e.g. 0, gives null, and Derive then leaves the base alignment as it is.
    default:
        return nullptr;
    }
}

} // namespace

bool CXlsxStyles::Load(const QByteArray& xml)
{
    // Also false when fonts or cellXfs is missing, since Derive and the queries need both.
    if (!m_doc.setContent(xml))
        return false;
    const QDomElement root = m_doc.documentElement();
    m_fonts = root.firstChildElement(QStringLiteral("fonts"));
    m_cellXfs = root.firstChildElement(QStringLiteral("cellXfs"));
    return !m_fonts.isNull() && !m_cellXfs.isNull();
}

namespace {

// Writes a node as XML with its attributes in a fixed order (namespace
// declarations first, then by name): QDom keeps them in a hash whose order
// changes from process to process, and the same book must give the same bytes.
void WriteNode(const QDomNode& node, QString& out)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode: {
        const QDomElement e = node.toElement();
        out += QLatin1Char('<') + e.tagName();
        const QDomNamedNodeMap map = e.attributes();
        std::vector<std::pair<QString, QString>> attributes;
        for (int i = 0; i < map.count(); ++i) {
            const QDomAttr a = map.item(i).toAttr();
            attributes.emplace_back(a.name(), a.value());
        }
        // Namespace declarations sort before all others, then names in order. For example xmlns,
        // xmlns:mc, count come out in that order.
        std::sort(attributes.begin(), attributes.end(), [](const auto& a, const auto& b) {
            const bool nsA = a.first == QLatin1String("xmlns") || a.first.startsWith(QLatin1String("xmlns:"));
            const bool nsB = b.first == QLatin1String("xmlns") || b.first.startsWith(QLatin1String("xmlns:"));
            return nsA != nsB ? nsA : a.first < b.first;
        });
        for (const auto& [name, value] : attributes)
            out += QLatin1Char(' ') + name + QStringLiteral("=\"") + CXmlRewriter::Escape(value, true) +
                   QLatin1Char('"');
        // An element without children is written self-closed, e.g. <sz val="11"/>.
        if (!e.hasChildNodes()) {
            out += QStringLiteral("/>");
            break;
        }
        out += QLatin1Char('>');
        for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling())
            WriteNode(c, out);
        out += QStringLiteral("</") + e.tagName() + QLatin1Char('>');
        break;
    }
    case QDomNode::TextNode:
    case QDomNode::CDATASectionNode:
        out += CXmlRewriter::Escape(node.nodeValue(), false);
        break;
    case QDomNode::CommentNode:
        // Comment text is written unescaped, as stored.
        out += QStringLiteral("<!--") + node.nodeValue() + QStringLiteral("-->");
        break;
    default: // the declaration is written by Save; nothing else belongs in a styles part
        break;
    }
}

} // namespace

QByteArray CXlsxStyles::Save() const
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    WriteNode(m_doc.documentElement(), out);
    return out.toUtf8();
}

int CXlsxStyles::Derive(int baseXf, int alignment, int fontSize)
{
    const auto key = std::make_tuple(baseXf, alignment, fontSize);
    if (const auto it = m_derived.constFind(key); it != m_derived.cend())
        return it.value();

    // A base index with no xf falls back to the first xf. The clone is edited, so the base stays
    // unchanged for cells that use it.
    QDomElement base = NthChild(m_cellXfs, QStringLiteral("xf"), baseXf);
    if (base.isNull())
        base = NthChild(m_cellXfs, QStringLiteral("xf"), 0);
    QDomElement xf = base.cloneNode(true).toElement();

    // A size of zero or less keeps the base's font. Otherwise a copy of that font with the new
    // size is appended rather than changed in place, because other xfs may share the font.
    if (fontSize > 0) {
        const int baseFont = xf.attribute(QStringLiteral("fontId"), QStringLiteral("0")).toInt();
        QDomElement font = NthChild(m_fonts, QStringLiteral("font"), baseFont).cloneNode(true).toElement();
        QDomElement sz = font.firstChildElement(QStringLiteral("sz"));
        if (sz.isNull()) {
            sz = m_doc.createElement(QStringLiteral("sz"));
            font.insertBefore(sz, font.firstChild());
        }
        sz.setAttribute(QStringLiteral("val"), fontSize);
        m_fonts.appendChild(font);
        m_fonts.setAttribute(QStringLiteral("count"), CountChildren(m_fonts, QStringLiteral("font")));
        // For example, with three fonts the copy becomes font 3 and the count becomes 4.
        xf.setAttribute(QStringLiteral("fontId"), CountChildren(m_fonts, QStringLiteral("font")) - 1);
        xf.setAttribute(QStringLiteral("applyFont"), 1);
    }
    if (const char* name = AlignmentName(alignment)) {
        QDomElement align = xf.firstChildElement(QStringLiteral("alignment"));
        if (align.isNull()) {
            align = m_doc.createElement(QStringLiteral("alignment"));
            // A new alignment element goes before any other child of the xf.
            xf.insertBefore(align, xf.firstChild());
        }
        align.setAttribute(QStringLiteral("horizontal"), QLatin1String(name));
        xf.setAttribute(QStringLiteral("applyAlignment"), 1);
    }
    m_cellXfs.appendChild(xf);
    // For example, with five xfs the new one is index 5 and the count becomes 6. The cache then
    // returns 5 for the same request.
    const int index = CountChildren(m_cellXfs, QStringLiteral("xf")) - 1;
    m_cellXfs.setAttribute(QStringLiteral("count"), index + 1);
    m_derived.insert(key, index);
    m_changed = true;
    return index;
}

bool CXlsxStyles::IsDateFormat(int xfIndex) const
{
    // Each xf index is read once and then answered from the cache.
    if (const auto it = m_dateFormats.constFind(xfIndex); it != m_dateFormats.cend())
        return it.value();
    const bool date = ReadIsDateFormat(xfIndex);
    m_dateFormats.insert(xfIndex, date);
    return date;
}

bool CXlsxStyles::IsTextFormat(int xfIndex) const
{
    const QDomElement xf = NthChild(m_cellXfs, QStringLiteral("xf"), xfIndex);
    if (xf.isNull())
        return false;
    const int id = xf.attribute(QStringLiteral("numFmtId"), QStringLiteral("0")).toInt();
    if (id == 49) // the built-in "@"
        return true;
    // A custom format counts as text only when its code is exactly "@".
    const QDomElement formats = m_doc.documentElement().firstChildElement(QStringLiteral("numFmts"));
    for (QDomElement f = formats.firstChildElement(QStringLiteral("numFmt")); !f.isNull();
         f = f.nextSiblingElement(QStringLiteral("numFmt")))
        if (f.attribute(QStringLiteral("numFmtId")).toInt() == id)
            return f.attribute(QStringLiteral("formatCode")) == QLatin1String("@");
    return false;
}

bool CXlsxStyles::ReadIsDateFormat(int xfIndex) const
{
    const QDomElement xf = NthChild(m_cellXfs, QStringLiteral("xf"), xfIndex);
    if (xf.isNull())
        return false;
    const int id = xf.attribute(QStringLiteral("numFmtId"), QStringLiteral("0")).toInt();
    // Built-in ids 14 to 22 and 45 to 47 are date and time formats.
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    const QDomElement formats = m_doc.documentElement().firstChildElement(QStringLiteral("numFmts"));
    for (QDomElement f = formats.firstChildElement(QStringLiteral("numFmt")); !f.isNull();
         f = f.nextSiblingElement(QStringLiteral("numFmt"))) {
        if (f.attribute(QStringLiteral("numFmtId")).toInt() != id)
            continue;
        QString code = f.attribute(QStringLiteral("formatCode"));
        // Quoted literals and bracketed parts are removed before looking for date letters. For
        // example, "Day "0 becomes 0 and is not a date, while [Red]dd.mm keeps dd.mm and is a
        // date. The letter m alone does not count.
        code.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"|\\[[^\\]]*\\]")));
        return code.contains(QRegularExpression(QStringLiteral("[dDyYhs]")));
    }
    return false;
}
