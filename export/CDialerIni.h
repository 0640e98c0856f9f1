#pragma once

#include <QByteArray>
#include <QString>

// The dialer's configuration file, read and written with Windows INI rules:
// section and key names compare without regard to case, the first section
// and the first key of a name count, lines starting with ';' are comments and
// values are taken as written (trimmed, no escapes, no quotes removed).
// The file is read anew on every call, since the dialer changes it too.
// Writing a value replaces that value's bytes only: comments, spacing, order
// and line ends of everything else stay as they were.
class CDialerIni {
public:
    explicit CDialerIni(QString path);

    const QString& Path() const { return m_path; }
    bool Exists() const;
    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Replaces the value of a key that is there. Throws CFileError (the
    // reason in Russian) when the file or the key is missing or the file
    // could not be replaced completely; the file then stays as it was.
    void WriteInteger(const QString& section, const QString& key, qint64 value);

    // Where the value of `key` lies in `bytes`: start and length, or start -1.
    struct Span {
        qsizetype start = -1;
        qsizetype length = 0;
    };
    static Span FindValue(const QByteArray& bytes, const QString& section, const QString& key);

private:
    QString m_path;
};
