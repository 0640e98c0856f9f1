#include "shell/CSettings.h"

#include "shell/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

// Values are decoded by us (UTF-8 or windows-1251), so SimpleIni converts nothing.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <limits>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// pricel.ini of the old installations is windows-1251; a file saved by a
// modern editor is UTF-8. Valid UTF-8 is taken as such, anything else as 1251.
QString DecodeValue(const char* raw)
{
    const QByteArray bytes(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251");
    return cp1251.isValid() ? cp1251.decode(bytes) : QString::fromLatin1(bytes);
}

struct Range {
    int min;
    int max;
};

class IniReader {
public:
    explicit IniReader(const QString& path)
        : m_path(path)
    {
        m_ini.SetUnicode(false);
        m_ini.SetMultiKey(false);
        m_ini.SetMultiLine(false);
        const QByteArray bytes = Load();
        // SimpleIni skips a UTF-8 byte-order mark itself.
        if (!bytes.isNull() && m_ini.LoadData(bytes.constData(), size_t(bytes.size())) != SI_OK)
            Problem(QStringLiteral("Файл настроек %1 не удалось разобрать").arg(m_path));
    }

    bool Has(const char* section, const char* key) const { return Raw(section, key) != nullptr; }

    // As Windows reads it: a value in double quotes is taken without them,
    // so that blanks at its ends can be written (password=" secret ").
    QString Text(const char* section, const char* key, const QString& fallback) const
    {
        const char* value = Raw(section, key);
        if (!value)
            return fallback;
        const QString text = DecodeValue(value);
        if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
            return text.mid(1, text.size() - 2);
        return text;
    }

    // A name or a code (a host, a database, a country): a blank and «;»
    // after the value is a comment the file format does not have; taken
    // into the value it would fail later without naming the file.
    QString Name(const char* section, const char* key, const QString& fallback)
    {
        const QString text = Text(section, key, fallback);
        static const QRegularExpression commented(QStringLiteral("\\s[;#]"));
        if (Has(section, key) && commented.match(text).hasMatch())
            Problem(QStringLiteral("Файл настроек %1: в разделе [%2] ключ %3 = «%4»: комментарий после значения "
                                   "(комментарий пишется отдельной строкой, начиная с «;»)")
                        .arg(m_path, QLatin1String(section), QLatin1String(key), text));
        return text;
    }

    // A whole number within `range`; anything else is reported by key and
    // value and leaves the default.
    int Integer(const char* section, const char* key, int fallback, Range range)
    {
        const char* raw = Raw(section, key);
        if (!raw)
            return fallback;
        const QString text = DecodeValue(raw);
        static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
        bool whole = wholeNumber.match(text.trimmed()).hasMatch();
        bool fits = false;
        const qlonglong value = whole ? text.trimmed().toLongLong(&fits) : 0;
        QString what;
        if (!whole) {
            static const QRegularExpression commented(QStringLiteral("^\\s*[+-]?[0-9]+\\s*;"));
            what = text.trimmed().isEmpty() ? QStringLiteral("пустое значение, а нужно целое число")
                                            : QStringLiteral("не целое число");
            if (commented.match(text).hasMatch())
                what += QStringLiteral(" (комментарий пишется отдельной строкой, начиная с «;»)");
        } else if (!fits || value < range.min || value > range.max) {
            what = QStringLiteral("вне допустимых значений от %1 до %2").arg(range.min).arg(range.max);
        }
        if (what.isEmpty())
            return int(value);
        Problem(QStringLiteral("Файл настроек %1: в разделе [%2] ключ %3 = «%4»: %5")
                    .arg(m_path, QLatin1String(section), QLatin1String(key), text, what));
        return fallback;
    }

    // A file the program must read (a certificate or key): absolute, readable,
    // and a path the database driver's option text can carry.
    QString FilePath(const char* section, const char* key)
    {
        const QString value = Text(section, key, {}).trimmed();
        if (value.isEmpty())
            return {};
        const QString path = QFileInfo(QFileInfo(m_path).absoluteDir(), value).absoluteFilePath();
        const auto problem = [&](const QString& what) {
            Problem(QStringLiteral("Файл настроек %1: в разделе [%2] ключ %3 = «%4»: %5")
                        .arg(m_path, QLatin1String(section), QLatin1String(key), value, what));
        };
        const QFileInfo info(path);
        if (path.contains(QLatin1Char(';')) || path.simplified() != path)
            problem(QStringLiteral("путь с «;» или с пробелами подряд не передаётся драйверу БД"));
        else if (!info.exists())
            problem(QStringLiteral("файла %1 нет").arg(path));
        else if (!info.isFile())
            problem(QStringLiteral("%1 не файл").arg(path));
        else if (QFile file(path); !file.open(QIODevice::ReadOnly))
            problem(QStringLiteral("файл %1 не читается").arg(path));
        return path;
    }

    void Problem(const QString& text) { m_problems << text; }
    const QStringList& Problems() const { return m_problems; }

private:
    const char* Raw(const char* section, const char* key) const
    {
        return m_loaded ? m_ini.GetValue(section, key, nullptr) : nullptr;
    }

    // The whole file, or a null array with the reason among the problems.
    QByteArray Load()
    {
        const QByteArray name = QFile::encodeName(m_path);
        struct stat st {};
        if (::stat(name.constData(), &st) != 0) {
            if (errno == ENOENT)
                Problem(QStringLiteral("Файл настроек %1 не найден").arg(m_path));
            else
                Problem(QStringLiteral("Файл настроек %1 не читается: %2").arg(m_path, Messages::SystemReason(errno)));
            return {};
        }
        if (S_ISDIR(st.st_mode)) {
            Problem(QStringLiteral("Файл настроек %1 не читается: это папка").arg(m_path));
            return {};
        }
        // A FIFO would wait for a writer for ever, a device never end.
        if (!S_ISREG(st.st_mode)) {
            Problem(QStringLiteral("Файл настроек %1 не читается: это не обычный файл (канал, устройство или сокет)")
                        .arg(m_path));
            return {};
        }
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd == -1) {
            const QString why = errno == EACCES ? QStringLiteral("нет права на чтение") : Messages::SystemReason(errno);
            Problem(QStringLiteral("Файл настроек %1 не читается: %2").arg(m_path, why));
            return {};
        }
        QByteArray bytes("");
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                Problem(QStringLiteral("Файл настроек %1 не читается: %2").arg(m_path, Messages::SystemReason(errno)));
                ::close(fd);
                return {};
            }
            if (n == 0)
                break;
            bytes.append(buffer, n);
        }
        ::close(fd);
        // The INI reader stops at the first NUL byte and would take the rest
        // for missing keys: UTF-16 (every second byte is one) or a damaged file.
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
            Problem(
                QStringLiteral("Файл настроек %1 записан в кодировке UTF-16; сохраните его в UTF-8 или windows-1251")
                    .arg(m_path));
            return {};
        }
        if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
            Problem(QStringLiteral("Файл настроек %1 содержит нулевой байт (строка %2); сохраните его как текст "
                                   "в UTF-8 или windows-1251")
                        .arg(m_path)
                        .arg(bytes.left(nul).count('\n') + 1));
            return {};
        }
        if (!CheckLines(bytes))
            return {};
        m_loaded = true;
        return bytes;
    }

    // What the INI reader would pass over without a word: a section header
    // without its bracket (its keys would fall to the section before, or be
    // lost), a line that is neither, and a key given twice (the last one
    // would win unseen). Each named by its line; false when any is there.
    bool CheckLines(const QByteArray& bytes)
    {
        const int before = m_problems.size();
        QString section;
        QHash<QString, int> seen; // "section\nkey" (lower case) → line
        const QList<QByteArray> lines = bytes.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray line = lines.at(i);
            if (i == 0 && line.startsWith("\xEF\xBB\xBF"))
                line = line.mid(3);
            line = line.trimmed();
            const int number = i + 1;
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
                continue;
            const QString text = DecodeValue(line.constData());
            if (line.startsWith('[')) {
                if (!line.endsWith(']')) {
                    Problem(QStringLiteral("Файл настроек %1, строка %2 «%3»: заголовок раздела без закрывающей «]»")
                                .arg(m_path)
                                .arg(number)
                                .arg(text));
                    section.clear();
                    continue;
                }
                section = text.mid(1, text.size() - 2).trimmed();
                continue;
            }
            const qsizetype equals = text.indexOf(QLatin1Char('='));
            if (equals <= 0) {
                Problem(QStringLiteral("Файл настроек %1, строка %2 «%3»: не «ключ = значение» и не [раздел]")
                            .arg(m_path)
                            .arg(number)
                            .arg(text));
                continue;
            }
            const QString key = text.left(equals).trimmed();
            const QString id = section.toLower() + QLatin1Char('\n') + key.toLower();
            if (const auto it = seen.constFind(id); it != seen.constEnd())
                Problem(QStringLiteral("Файл настроек %1: в разделе [%2] ключ %3 задан дважды (строки %4 и %5); "
                                       "оставьте одну строку")
                            .arg(m_path, section, key)
                            .arg(*it)
                            .arg(number));
            else
                seen.insert(id, number);
        }
        return m_problems.size() == before;
    }

    QString m_path;
    CSimpleIniA m_ini; // case-insensitive section and key names
    bool m_loaded = false;
    QStringList m_problems;
};

// As ssh does for its keys: a password in a file that others may read is
// as good as theirs.
QString OpenPasswordWarning(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    return QStringLiteral("Файл настроек %1 хранит пароль БД и доступен для чтения другим пользователям "
                          "(права %2); оставьте его только владельцу: chmod 600 %1")
        .arg(path)
        .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
}

} // namespace

int CSettings::ToInt(const QString& text, int fallback)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!wholeNumber.match(trimmed).hasMatch())
        return fallback;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    return ok ? value : fallback;
}

QStringList CSettings::SearchPaths(const QString& programDir)
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // As the desktop's configuration folder is defined: unset, empty or relative means ~/.config.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return {QDir(programDir).filePath(QStringLiteral("pricel.ini")),
            QDir::cleanPath(config + QStringLiteral("/pricel/pricel.ini")), QStringLiteral("/etc/pricel/pricel.ini")};
}

QString CSettings::Find(const QString& programDir)
{
    for (const QString& path : SearchPaths(programDir))
        if (QFileInfo::exists(path))
            return path;
    return {};
}

CSettings CSettings::ReadFound(const QString& programDir)
{
    const QString found = Find(programDir);
    if (!found.isEmpty())
        return Read(found);
    CSettings s;
    s.problems << QStringLiteral("Файл настроек pricel.ini не найден; искали: %1 (или укажите файл: --config ФАЙЛ)")
                      .arg(SearchPaths(programDir).join(QStringLiteral(", ")));
    return s;
}

CSettings CSettings::Read(const QString& iniPath)
{
    constexpr Range anyInt{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    CSettings s;
    s.iniPath = iniPath;
    IniReader ini(iniPath);
    s.host = ini.Name("DataBase", "host", s.host);
    s.port = ini.Integer("DataBase", "port", s.port, {1, 65535});
    s.username = ini.Name("DataBase", "username", s.username);
    s.password = ini.Text("DataBase", "password", s.password);
    s.dbname = ini.Name("DataBase", "dbname", s.dbname);
    s.db_country_name = ini.Name("DataBase", "db_country_name", s.db_country_name);
    // Up to a day: the client library counts it in milliseconds.
    s.timeout = ini.Integer("DataBase", "timeout", s.timeout, {1, 86400});
    s.tls = ini.Integer("DataBase", "tls", 0, {0, 1}) != 0;
    s.tls_ca = ini.FilePath("DataBase", "tls_ca");
    s.tls_cert = ini.FilePath("DataBase", "tls_cert");
    s.tls_key = ini.FilePath("DataBase", "tls_key");
    const auto tlsProblem = [&](const QString& what) {
        ini.Problem(QStringLiteral("Файл настроек %1: в разделе [DataBase] %2").arg(iniPath, what));
    };
    if (s.tls && s.tls_ca.isEmpty())
        tlsProblem(
            QStringLiteral("tls = 1 требует ключа tls_ca: файла сертификата центра, которым проверяется сервер"));
    if (s.tls_cert.isEmpty() != s.tls_key.isEmpty())
        tlsProblem(QStringLiteral("ключи tls_cert и tls_key задаются только вместе"));
    if (!s.tls && !(s.tls_ca.isEmpty() && s.tls_cert.isEmpty() && s.tls_key.isEmpty()))
        tlsProblem(QStringLiteral("ключи tls_ca, tls_cert и tls_key действуют только вместе с tls = 1"));
    s.cluster_sync_wait = ini.Integer("DataBase", "cluster_sync_wait", s.cluster_sync_wait, {0, 15});
    s.debug = ini.Integer("Application", "debug", s.debug, anyInt);
    s.fontSize = ini.Integer("Application", "fontSize", s.fontSize, {6, 72});
    s.dialerini = ini.Text("Application", "dialerini", s.dialerini);
    s.spreadsheet = ini.Text("Application", "spreadsheet", s.spreadsheet);
    s.exportDir = ini.Text("Application", "exportDir", s.exportDir);
    s.compareThreshold = ini.Integer("Application", "compareThreshold", s.compareThreshold, {1, 1000000});
    s.compareDropThreshold = ini.Integer("Application", "compareDropThreshold", s.compareDropThreshold, {1, 100});
    s.closedMonths = ini.Text("Application", "closedMonths", s.closedMonths);
    {
        const QString kind = ini.Name("Application", "ratingStatements", QStringLiteral("literal")).trimmed();
        s.literalRating = kind.compare(QLatin1String("literal"), Qt::CaseInsensitive) == 0;
        if (!s.literalRating && kind.compare(QLatin1String("destinations"), Qt::CaseInsensitive) != 0)
            ini.Problem(QStringLiteral("Файл настроек %1: в разделе [Application] ключ ratingStatements = «%2»: "
                                       "допустимы только literal и destinations")
                            .arg(iniPath, kind));
    }
    s.country = ini.Name("base", "country", s.country);
    s.zone = ini.Name("base", "zone", s.zone);
    s.problems = ini.Problems();
    if (ini.Has("DataBase", "password") && !s.password.isEmpty())
        if (const QString warning = OpenPasswordWarning(iniPath); !warning.isEmpty())
            s.warnings << warning;
    return s;
}
