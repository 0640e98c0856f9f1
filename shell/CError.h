#pragma once

#include <QString>

#include <stdexcept>

// The one way core code reports a failure: an exception of this family. The
// kind tells the caller what to do with it (the batch tool's exit status, the
// window's sentence); the text says what went wrong, in Russian where the
// program writes it, or the server's own text (then the caller puts a
// Russian sentence above it). A validation answer about a field is not a
// failure: it stays a returned text for the dialog to show.
class CError : public std::runtime_error {
public:
    enum class Kind {
        Database, // the server refused a statement or a connection
        ConnectionLost, // the connection went during a statement
        File, // a file, template or output that could not be read or written
        BadInput, // a value the user or the caller gave does not fit
        Cancelled, // stopped on request before it was done
    };

    CError(Kind kind, const QString& text)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_text(text)
    {
    }

    Kind ErrorKind() const { return m_kind; }
    const QString& Text() const { return m_text; }
    // The server's text is part of Text() for the database kinds.
    bool FromServer() const { return m_kind == Kind::Database || m_kind == Kind::ConnectionLost; }

private:
    Kind m_kind;
    QString m_text;
};

// A file, template or output that could not be read or written.
class CFileError : public CError {
public:
    explicit CFileError(const QString& text)
        : CError(Kind::File, text)
    {
    }
};

// A value that does not fit, found past the dialogs' own checks.
class CInputError : public CError {
public:
    explicit CInputError(const QString& text)
        : CError(Kind::BadInput, text)
    {
    }
};
