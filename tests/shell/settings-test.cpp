#include "CSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); m_path = m_dir.filePath(QStringLiteral("pricel.ini")); QFile::remove(m_path); }

    void missingFileGivesDefaults()
    {
        const CSettings s = CSettings::Read(m_path);
        const QString placeholder(QChar(CSettings::kPlaceholder));
        QVERIFY(!placeholder.trimmed().isEmpty());
        for (const QString& text : {s.host, s.username, s.password, s.dbname, s.db_country_name})
            QCOMPARE(text, placeholder);
        QCOMPARE(s.port, 1);
        QCOMPARE(s.debug, 0);
        QCOMPARE(s.fontSize, 8);
        QCOMPARE(s.dialerini, QString());
        QCOMPARE(s.country, QStringLiteral("64"));
        QCOMPARE(s.zone, QStringLiteral("141"));
    }

    void readsEveryKey()
    {
        Write("[DataBase]\nhost=db.local\nport=3307\nusername=operator\npassword=p;w\\x\ndbname=tivar_tarif\n"
              "db_country_name=tivar\n[Application]\ndebug=1\nfontSize=12\ndialerini=C:\\Dialer\\abonent.ini\n"
              "[base]\ncountry=65\nzone=142\n");
        const CSettings s = CSettings::Read(m_path);
        QCOMPARE(s.host, QStringLiteral("db.local"));
        QCOMPARE(s.port, 3307);
        QCOMPARE(s.username, QStringLiteral("operator"));
        QCOMPARE(s.password, QStringLiteral("p;w\\x"));
        QCOMPARE(s.dbname, QStringLiteral("tivar_tarif"));
        QCOMPARE(s.db_country_name, QStringLiteral("tivar"));
        QCOMPARE(s.debug, 1);
        QCOMPARE(s.fontSize, 12);
        QCOMPARE(s.dialerini, QStringLiteral("C:\\Dialer\\abonent.ini")); // backslashes are plain
        QCOMPARE(s.country, QStringLiteral("65"));
        QCOMPARE(s.zone, QStringLiteral("142"));
    }

    void namesAreCaseInsensitive()
    {
        Write("[DATABASE]\nHost=upper\nPORT=42\n[application]\nFONTSIZE=10\n");
        const CSettings s = CSettings::Read(m_path);
        QCOMPARE(s.host, QStringLiteral("upper"));
        QCOMPARE(s.port, 42);
        QCOMPARE(s.fontSize, 10);
    }

    // A present key with an empty value is empty text, not the placeholder;
    // an empty or malformed integer takes the default.
    void emptyAndMalformedValues()
    {
        Write("[DataBase]\ndb_country_name=\nport=abc\n[Application]\ndebug=yes\nfontSize=\n");
        const CSettings s = CSettings::Read(m_path);
        QCOMPARE(s.db_country_name, QString(""));
        QCOMPARE(s.port, 1);
        QCOMPARE(s.debug, 0);
        QCOMPARE(s.fontSize, 8);
        QCOMPARE(s.host, QString(QChar(CSettings::kPlaceholder)));
    }

    void textInEitherEncoding()
    {
        Write(QByteArray("[Application]\ndialerini=C:\\\xC0\xE1\xEE\xED\xE5\xED\xF2\\d.ini\n")); // windows-1251
        QCOMPARE(CSettings::Read(m_path).dialerini, QStringLiteral("C:\\Абонент\\d.ini"));
        Write(QStringLiteral("[Application]\ndialerini=/opt/Абонент/d.ini\n").toUtf8());
        QCOMPARE(CSettings::Read(m_path).dialerini, QStringLiteral("/opt/Абонент/d.ini"));
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "12" << 12;
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("plus sign") << "+4" << 4;
        QTest::newRow("letters") << "abc" << 77;
        QTest::newRow("digits then letters") << "12abc" << 77;
        QTest::newRow("decimal") << "1.5" << 77;
        QTest::newRow("empty") << "" << 77;
        QTest::newRow("too large") << "99999999999" << 77;
    }
    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(CSettings::ToInt(text, 77), expected);
    }

private:
    void Write(const QByteArray& bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings-test.moc"
