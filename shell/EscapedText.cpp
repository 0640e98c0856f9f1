#include "shell/EscapedText.h"

namespace {

bool NeedsEscape(char16_t c)
{
    return c < 0x20 ||
           (c >= 0x7f && c <= 0x9f)
           // Line and paragraph separators, and the bidirectional controls that
           // reorder what a terminal or an editor shows.
           || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x200e || c == 0x200f || c == 0x061c;
}

QString Escaped(const QString& text, bool keepLineFeeds)
{
    QString out;
    out.reserve(text.size());
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // With keepLineFeeds only a bare LF passes. A CR is still escaped, so CR LF in a value
        // becomes "\r" followed by a real line feed.
        if (!NeedsEscape(c) || (keepLineFeeds && c == u'\n')) {
            out += qc;
            continue;
        }
        switch (c) {
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c < 0x80)
                out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace

QString EscapedText(const QString& text)
{
    return Escaped(text, false);
}

QString TerminalText(const QString& text)
{
    return Escaped(text, true);
}

QString EscapedLine(const QString& entry)
{
    // For "\nA\rB\n", first ends at 1 and last at 4, so the result is "\n" + "A\\rB" + "\n". An
    // entry made only of line feeds comes back unchanged.
    qsizetype first = 0;
    while (first < entry.size() && entry.at(first) == QLatin1Char('\n'))
        ++first;
    qsizetype last = entry.size();
    while (last > first && entry.at(last - 1) == QLatin1Char('\n'))
        --last;
    return entry.left(first) + EscapedText(entry.mid(first, last - first)) + entry.mid(last);
}
