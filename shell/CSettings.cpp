#include "CSettings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

// Values are decoded by us (UTF-8 or windows-1251), so SimpleIni converts nothing.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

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

class IniReader {
public:
    explicit IniReader(const QString& path)
    {
        m_ini.SetUnicode(false);
        m_ini.SetMultiKey(false);
        m_ini.SetMultiLine(false);
        const QByteArray local = QFile::encodeName(path);
        m_loaded = m_ini.LoadFile(local.constData()) == SI_OK;
    }

    QString Text(const char* section, const char* key, const QString& fallback) const
    {
        if (!m_loaded)
            return fallback;
        const char* value = m_ini.GetValue(section, key, nullptr);
        return value ? DecodeValue(value) : fallback;
    }

    int Integer(const char* section, const char* key, int fallback) const
    {
        if (!m_loaded)
            return fallback;
        const char* value = m_ini.GetValue(section, key, nullptr);
        return value ? CSettings::ToInt(QString::fromLatin1(value), fallback) : fallback;
    }

private:
    CSimpleIniA m_ini; // case-insensitive section and key names
    bool m_loaded = false;
};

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

CSettings CSettings::Read(const QString& iniPath)
{
    CSettings s;
    const IniReader ini(iniPath);
    s.host = ini.Text("DataBase", "host", s.host);
    s.port = ini.Integer("DataBase", "port", s.port);
    s.username = ini.Text("DataBase", "username", s.username);
    s.password = ini.Text("DataBase", "password", s.password);
    s.dbname = ini.Text("DataBase", "dbname", s.dbname);
    s.db_country_name = ini.Text("DataBase", "db_country_name", s.db_country_name);
    s.timeout = ini.Integer("DataBase", "timeout", s.timeout);
    if (s.timeout <= 0) // 0 would mean no time-out at all
        s.timeout = kDefaultTimeout;
    s.debug = ini.Integer("Application", "debug", s.debug);
    s.fontSize = ini.Integer("Application", "fontSize", s.fontSize);
    s.dialerini = ini.Text("Application", "dialerini", s.dialerini);
    s.spreadsheet = ini.Text("Application", "spreadsheet", s.spreadsheet);
    s.exportDir = ini.Text("Application", "exportDir", s.exportDir);
    s.compareThreshold = ini.Integer("Application", "compareThreshold", s.compareThreshold);
    s.country = ini.Text("base", "country", s.country);
    s.zone = ini.Text("base", "zone", s.zone);
    return s;
}
