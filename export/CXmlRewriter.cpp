/*
 * Re-serializes an XML part token by token through QXmlStreamReader with namespace processing off,
 * so qualified names and xmlns attributes are copied as plain text. Rewrite keeps a stack of open
 * local names and their prefixes, consults the start, text and before hooks for each element, and
 * uses Escape and Attributes to turn the possibly changed values back into markup. Only elements,
 * attributes and character data are copied. Comments, processing instructions and the input's own
 * declaration fall through to the default case and are dropped.
 */
#include "export/CXmlRewriter.h"

#include <QXmlStreamReader>

QString CXmlRewriter::Escape(const QString& text, bool attribute)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // &, < and > are always escaped, and the double quote only in attribute mode. For example,
        // the attribute value a"b followed by a newline becomes a&quot;b&#10;, while the same
        // newline in element text is kept as is.
        if (u == '&')
            out += QLatin1String("&amp;");
        else if (u == '<')
            out += QLatin1String("&lt;");
        else if (u == '>')
            out += QLatin1String("&gt;");
        else if (attribute && u == '"')
            out += QLatin1String("&quot;");
        else if (u == '\r' || (attribute && (u == '\n' || u == '\t')))
            out += QStringLiteral("&#%1;").arg(u); // a reader would fold them otherwise
        else if (u < 0x20 && u != '\n' && u != '\t')
            continue; // not allowed in XML at all
        else
            out += c;
    }
    return out;
}

QString CXmlRewriter::Attributes(const QXmlStreamAttributes& attributes)
{
    QString out;
    // Each attribute is written as a space, its qualified name and its value in double quotes, so
    // prefixed names and xmlns declarations come out exactly as they were read.
    for (const QXmlStreamAttribute& a : attributes)
        out += QLatin1Char(' ') + a.qualifiedName().toString() + QStringLiteral("=\"") +
               Escape(a.value().toString(), true) + QLatin1Char('"');
    return out;
}

bool CXmlRewriter::Rewrite(const QByteArray& in, QByteArray* out) const
{
    QXmlStreamReader reader(in);
    reader.setNamespaceProcessing(false);
    // The input's declaration is never copied, so this fixed UTF-8 one always comes first.
    QString result = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    QStringList open; // local names
    QStringList prefixes;
    int skipping = 0; // depth inside a left-out element
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Inside a left-out element, nested starts only deepen the count, and the matching
            // ends below bring it back to zero.
            if (skipping > 0) {
                ++skipping;
                break;
            }
            const QString q = reader.qualifiedName().toString();
            // The prefix is whatever precedes the local name, colon included: "x:" for x:row, and
            // empty for row.
            const QString prefix = q.left(q.size() - int(reader.name().size()));
            // The depth is the number of elements already open, so the root element gets 0.
            if (before)
                result += before(reader.name(), false, int(open.size()), prefix);
            QXmlStreamAttributes attributes = reader.attributes();
            // start runs after before, so text from before is already written even when the
            // element is then left out.
            if (start && !start(reader.name(), attributes)) {
                skipping = 1;
                break;
            }
            open << reader.name().toString();
            prefixes << prefix;
            result += QLatin1Char('<') + q + Attributes(attributes) + QLatin1Char('>');
            break;
        }
        case QXmlStreamReader::EndElement:
            if (skipping > 0) {
                --skipping;
                break;
            }
            // The end element gets the same depth its start got, because open has not been popped
            // yet.
            if (before && !open.isEmpty())
                result += before(open.last(), true, int(open.size()) - 1, prefixes.last());
            if (!open.isEmpty()) {
                open.removeLast();
                prefixes.removeLast();
            }
            result += QStringLiteral("</") + reader.qualifiedName().toString() + QLatin1Char('>');
            break;
        case QXmlStreamReader::Characters:
            if (skipping == 0) {
                const QString t = reader.text().toString();
                // The text hook runs only inside an element, and its result is escaped like the
                // original text.
                result += Escape(text && !open.isEmpty() ? text(open.last(), t) : t, false);
            }
            break;
        default:
            break;
        }
    }
    // On a parse error, out is left untouched and everything built so far is discarded.
    if (reader.hasError())
        return false;
    *out = result.toUtf8();
    return true;
}
