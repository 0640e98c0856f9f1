#pragma once

#include "shell/CError.h"

#include <QString>

#include <utility>

class QSqlError;

// A statement or connection the server refused; carries the server's text
// and, when the server or the client library gave one, its error number.
class CDbError : public CError {
public:
    explicit CDbError(const QString& text, Kind kind = Kind::Database, QString code = {})
        : CError(kind, text)
        , m_code(std::move(code))
    {
    }

    // The server's (or client library's) error number; empty when unknown.
    const QString& Code() const { return m_code; }

private:
    QString m_code;
};

// The server's own text of an error, the client library's when it has none.
QString ServerText(const QSqlError& error);
