#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

// A statement as it is sent: the text and the values bound to it. Values are
// never pasted into the text; positional '?' placeholders take `values` in
// order, named ones (":id") take `named`.
struct CStatement {
    QString text;
    QVariantList values;
    QList<QPair<QString, QVariant>> named;

    CStatement() = default;
    CStatement(QString t) // NOLINT: a plain text is a statement without values
        : text(std::move(t))
    {
    }
    CStatement(QString t, QVariantList v)
        : text(std::move(t))
        , values(std::move(v))
    {
    }

    CStatement& Bind(const QString& name, const QVariant& value)
    {
        named.append({name, value});
        return *this;
    }
    bool HasValues() const { return !values.isEmpty() || !named.isEmpty(); }
    // The bound values as one readable line for the trace; empty without values.
    QString DescribeValues() const;
    // The text with each positional placeholder shown as its quoted value, for
    // the log only: it is never sent to the server.
    QString Rendered() const;
};
