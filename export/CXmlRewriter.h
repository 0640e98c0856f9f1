#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QXmlStreamAttributes>

#include <functional>

// Copies an XML part of a workbook element by element, letting the caller
// change attributes and texts or leave elements out. Prefixes and namespace
// declarations are kept as written, so parts from any generator survive.
class CXmlRewriter {
public:
    // May change the attributes; false leaves the element and its content out.
    std::function<bool(QStringView name, QXmlStreamAttributes& attributes)> start;
    // The text inside an element, by the element's local name.
    std::function<QString(QStringView element, const QString& text)> text;
    // Written just before an element starts (`end` false) or ends (`end` true);
    // `prefix` is that element's, e.g. "x:".
    std::function<QString(QStringView name, bool end, int depth, const QString& prefix)> before;

    // False when the input is not well-formed XML.
    bool Rewrite(const QByteArray& in, QByteArray* out) const;

    static QString Escape(const QString& text, bool attribute);
    static QString Attributes(const QXmlStreamAttributes& attributes);
};
