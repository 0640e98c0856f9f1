#include "export/CDialerIni.h"

#include "shell/CError.h"

#include "shell/CReplacingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Names are ASCII in practice; compare them as Latin-1 without case.
bool SameName(const QByteArray& bytes, const QString& name)
{
    return QString::fromLatin1(bytes.trimmed()).compare(name, Qt::CaseInsensitive) == 0;
}

// Paths on this system are UTF-8; a file written by a Windows tool holds windows-1251.
QString Decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251");
    return cp1251.isValid() ? QString(cp1251.decode(bytes)) : QString::fromLatin1(bytes);
}

} // namespace

CDialerIni::CDialerIni(QString path)
    : m_path(std::move(path))
{
}

bool CDialerIni::Exists() const
{
    return !m_path.isEmpty() && QFileInfo(m_path).isFile();
}

CDialerIni::Span CDialerIni::FindValue(const QByteArray& bytes, const QString& section, const QString& key)
{
    bool inSection = false;
    bool sectionSeen = false;
    // A UTF-8 byte-order mark (Notepad writes one) is not part of the first line.
    qsizetype lineStart = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (lineStart < bytes.size()) {
        qsizetype lineEnd = bytes.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = bytes.size();
        qsizetype contentEnd = lineEnd;
        if (contentEnd > lineStart && bytes.at(contentEnd - 1) == '\r')
            --contentEnd;
        qsizetype first = lineStart;
        while (first < contentEnd && IsBlank(bytes.at(first)))
            ++first;
        if (first < contentEnd && bytes.at(first) == '[') {
            const qsizetype close = bytes.indexOf(']', first);
            const QByteArray name =
                bytes.mid(first + 1, (close < 0 || close > contentEnd ? contentEnd : close) - first - 1);
            // Only the first section of the name counts.
            inSection = !sectionSeen && SameName(name, section);
            sectionSeen = sectionSeen || inSection;
        } else if (inSection && first < contentEnd && bytes.at(first) != ';') {
            const qsizetype eq = bytes.indexOf('=', first);
            if (eq >= 0 && eq < contentEnd && SameName(bytes.mid(first, eq - first), key)) {
                qsizetype start = eq + 1;
                while (start < contentEnd && IsBlank(bytes.at(start)))
                    ++start;
                qsizetype end = contentEnd;
                while (end > start && IsBlank(bytes.at(end - 1)))
                    --end;
                return {start, end - start};
            }
        }
        lineStart = lineEnd + 1;
    }
    return {};
}

QString CDialerIni::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return fallback;
    const QByteArray bytes = file.readAll();
    const Span span = FindValue(bytes, section, key);
    return span.start < 0 ? fallback : Decode(bytes.mid(span.start, span.length));
}

void CDialerIni::WriteInteger(const QString& section, const QString& key, qint64 value)
{
    auto fail = [](const QString& why) { throw CFileError(why); };
    QFile in(m_path);
    if (m_path.isEmpty())
        fail(QStringLiteral("Не задан путь к файлу настроек"));
    if (!in.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(m_path, in.errorString()));
    QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        fail(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(m_path, in.errorString()));
    in.close();
    const Span span = FindValue(bytes, section, key);
    if (span.start < 0)
        fail(QStringLiteral("В файле «%1» нет ключа %2 в разделе [%3]").arg(m_path, key, section));
    bytes.replace(span.start, span.length, QByteArray::number(value));

    // Beside the file and renamed into place, so a reader never sees half of
    // it and a full disk leaves the old file as it was.
    CReplacingFile out(m_path);
    out.KeepPermissions(true); // the dialer's file, not ours
    if (!out.Open() || !out.Write(bytes) || !out.Commit())
        fail(out.Error());
}
