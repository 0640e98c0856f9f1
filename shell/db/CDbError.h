#pragma once

#include <QString>

#include <stdexcept>

// A statement or connection the server refused; carries the server's text.
class CDbError : public std::runtime_error {
public:
    explicit CDbError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    const QString& Text() const { return m_text; }

private:
    QString m_text;
};
