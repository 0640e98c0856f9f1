#pragma once

#include "shell/CError.h"

#include <QString>

class QSqlError;

// A statement or connection the server refused; carries the server's text.
class CDbError : public CError {
public:
    explicit CDbError(const QString& text, Kind kind = Kind::Database)
        : CError(kind, text)
    {
    }
};

// The server's own text of an error, the client library's when it has none.
QString ServerText(const QSqlError& error);
