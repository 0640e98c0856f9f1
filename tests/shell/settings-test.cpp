/*
 * Checks how CSettings reads pricel.ini and how CDbConnections splits a host list, using Qt Test.
 * Each case writes bytes into one file in a temporary folder, reads it back with CSettings::Read
 * and compares the fields, the problems list and the warnings list with exact expected texts. init
 * runs before every test and deletes the file, so a test starts with no file until it calls Write.
 * Data-driven cases pair a _data method that builds the rows with a body of the same name that
 * fetches one row at a time.
 */
#include "shell/CSettings.h"
#include "shell/db/CDbConnections.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// One QTemporaryDir is built with the object and lives for the whole run, and every test reuses
// the same pricel.ini path inside it.
class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test function and before each data row, so no case sees the
    // bytes a previous case wrote.
    void init()
    {
        // A failed check here fails the current test: without a valid temporary folder no path can
        // be built.
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("pricel.ini"));
        QFile::remove(m_path);
    }

    // With no file, every text key holds the placeholder character, every number holds its
    // default, and exactly one problem is reported.
    void missingFileGivesDefaults()
    {
        const CSettings s = CSettings::Read(m_path);
        const QString placeholder(QChar(CSettings::kPlaceholder));
        // Guards that the placeholder is not a blank. Trimming a blank would leave empty text,
        // which would look the same as a key written with an empty value (see emptyText).
        QVERIFY(!placeholder.trimmed().isEmpty());
        for (const QString& text : {s.host, s.username, s.password, s.dbname, s.db_country_name})
            QCOMPARE(text, placeholder);
        // These defaults lie inside the ranges that wrongNumbers enforces: port 1 within 1..65535
        // and fontSize 8 within 6..72.
        QCOMPARE(s.port, 1);
        QCOMPARE(s.debug, 0);
        QCOMPARE(s.fontSize, 8);
        QCOMPARE(s.dialerini, QString());
        // country and zone are kept as text, so they are compared as strings, not as numbers.
        QCOMPARE(s.country, QStringLiteral("64"));
        QCOMPARE(s.zone, QStringLiteral("141"));
        // ...but the program is told, by the file's name, not left to blame the password.
        QCOMPARE(s.problems, QStringList{QStringLiteral("Файл настроек %1 не найден").arg(m_path)});
    }

    void readsEveryKey()
    {
        // The C++ literal "p;w\\x" is p;w, a backslash and x. The semicolon and the backslash must
        // reach the password unchanged.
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
        QCOMPARE(s.problems, QStringList());
        // tls is absent from this file, so it stays off, and cluster_sync_wait keeps its named
        // default.
        QVERIFY(!s.tls);
        QCOMPARE(s.cluster_sync_wait, CSettings::kDefaultClusterSyncWait);
        // Write truncates the file, so only these two keys exist now. The host list is kept as raw
        // text; splitting it is the job of CDbConnections::Hosts, tested in hostLists.
        Write("[DataBase]\nhost=db1, db2:3307,[fd00::3]:3308\ncluster_sync_wait=0\n");
        const CSettings cluster = CSettings::Read(m_path);
        QCOMPARE(cluster.problems, QStringList());
        // 0 is the lower end of the 0..15 range for cluster_sync_wait, so it is accepted without a
        // problem.
        QCOMPARE(cluster.cluster_sync_wait, 0);
        QCOMPARE(cluster.host, QStringLiteral("db1, db2:3307,[fd00::3]:3308"));
    }

    // A host list as the connections take it: in order, a port of its own
    // where written, `port` elsewhere; what is not a port stays in the name.
    void hostLists_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one") << "db.local" << QStringList{"db.local:3306"};
        QTest::newRow("one with port") << "db.local:3307" << QStringList{"db.local:3307"};
        // Blanks around entries are trimmed: " db2:3307 " becomes host db2 with port 3307, and the
        // other two entries get the fallback 3306.
        QTest::newRow("several") << "db1, db2:3307 ,10.0.0.3" << QStringList{"db1:3306", "db2:3307", "10.0.0.3:3306"};
        // Leading, trailing and doubled commas produce no empty endpoints.
        QTest::newRow("empty entries") << ",db1,,db2," << QStringList{"db1:3306", "db2:3306"};
        // A bare "::1" stays whole as the host with the fallback port. Brackets are stripped, and
        // a port written after "]" is used.
        QTest::newRow("ipv6") << "::1,[fd00::3]:3308,[fd00::4]"
                              << QStringList{"::1:3306", "fd00::3:3308", "fd00::4:3306"};
        // 70000 is above 65535, so "db2:70000" is not split and the whole text stays as the host
        // with 3306.
        QTest::newRow("not a port") << "db1:x,db2:70000" << QStringList{"db1:x:3306", "db2:70000:3306"};
    }
    // Each Endpoint is formatted as host:port, so one list comparison checks both fields and their
    // order. 3306 is the fallback port passed in.
    void hostLists()
    {
        QFETCH(QString, hosts);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const CDbConnections::Endpoint& e : CDbConnections::Hosts(hosts, 3306))
            got << QStringLiteral("%1:%2").arg(e.host).arg(e.port);
        QCOMPARE(got, expected);
    }

    // Section names and key names match in any letter case.
    void namesAreCaseInsensitive()
    {
        Write("[DATABASE]\nHost=upper\nPORT=42\n[application]\nFONTSIZE=10\n");
        const CSettings s = CSettings::Read(m_path);
        QCOMPARE(s.host, QStringLiteral("upper"));
        QCOMPARE(s.port, 42);
        QCOMPARE(s.fontSize, 10);
    }

    // A present key with an empty value is empty text, not the placeholder.
    void emptyText()
    {
        // Keys absent from an existing file keep the placeholder, and their absence is not
        // reported as a problem.
        Write("[DataBase]\ndb_country_name=\n");
        const CSettings s = CSettings::Read(m_path);
        QCOMPARE(s.db_country_name, QString(""));
        QCOMPARE(s.host, QString(QChar(CSettings::kPlaceholder)));
        QCOMPARE(s.problems, QStringList());
    }

    // A number that is not one for its key is named with its section, key,
    // value and what is wrong; the key keeps its default and reading goes
    // on, so every wrong key is told at once.
    void wrongNumbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected");
        // Builds the part of a message after the file prefix. wrongNumbers prepends the prefix
        // with the path.
        const auto line = [](const char* section, const char* key, const char* value, const QString& what) {
            return QStringLiteral("в разделе [%1] ключ %2 = «%3»: %4")
                .arg(QLatin1String(section), QLatin1String(key), QString::fromUtf8(value), what);
        };
        const QString notWhole = QStringLiteral("не целое число");
        // For a number key, a trailing comment is reported as "not a whole number" with a hint on
        // how to write comments.
        QTest::newRow("comment after the port")
            << QByteArray("[DataBase]\nport=34414 ;comment\n")
            << QStringList{line("DataBase", "port", "34414 ;comment",
                                notWhole + QStringLiteral(" (комментарий пишется отдельной строкой, начиная с «;»)"))};
        // A value beyond int is reported as out of range, not as "not a whole number". ToInt
        // instead returns its fallback for the same text (see wholeNumbers).
        QTest::newRow("port beyond int") << QByteArray("[DataBase]\nport=99999999999\n")
                                         << QStringList{line("DataBase", "port", "99999999999",
                                                             QStringLiteral("вне допустимых значений от 1 до 65535"))};
        // 0 and 65536 sit one step outside each end of 1..65535.
        QTest::newRow("port 0") << QByteArray("[DataBase]\nport=0\n")
                                << QStringList{line("DataBase", "port", "0",
                                                    QStringLiteral("вне допустимых значений от 1 до 65535"))};
        QTest::newRow("port 65536") << QByteArray("[DataBase]\nport=65536\n")
                                    << QStringList{line("DataBase", "port", "65536",
                                                        QStringLiteral("вне допустимых значений от 1 до 65535"))};
        QTest::newRow("port abc") << QByteArray("[DataBase]\nport=abc\n")
                                  << QStringList{line("DataBase", "port", "abc", notWhole)};
        // A decimal form is refused even when its value is whole.
        QTest::newRow("port decimal") << QByteArray("[DataBase]\nport=3306.0\n")
                                      << QStringList{line("DataBase", "port", "3306.0", notWhole)};
        // An empty value has its own message, unlike text keys, where empty is allowed.
        QTest::newRow("empty port") << QByteArray("[DataBase]\nport=\n")
                                    << QStringList{line("DataBase", "port", "",
                                                        QStringLiteral("пустое значение, а нужно целое число"))};
        // timeout has the range 1..86400.
        QTest::newRow("timeout 0") << QByteArray("[DataBase]\ntimeout=0\n")
                                   << QStringList{line("DataBase", "timeout", "0",
                                                       QStringLiteral("вне допустимых значений от 1 до 86400"))};
        // tls accepts only the integers 0 and 1; words such as "yes" are not read as true.
        QTest::newRow("tls yes") << QByteArray("[DataBase]\ntls=yes\n")
                                 << QStringList{line("DataBase", "tls", "yes", notWhole)};
        QTest::newRow("tls 2") << QByteArray("[DataBase]\ntls=2\n")
                               << QStringList{line("DataBase", "tls", "2",
                                                   QStringLiteral("вне допустимых значений от 0 до 1"))};
        QTest::newRow("cluster_sync_wait 16")
            << QByteArray("[DataBase]\ncluster_sync_wait=16\n")
            << QStringList{
                   line("DataBase", "cluster_sync_wait", "16", QStringLiteral("вне допустимых значений от 0 до 15"))};
        QTest::newRow("debug yes") << QByteArray("[Application]\ndebug=yes\n")
                                   << QStringList{line("Application", "debug", "yes", notWhole)};
        QTest::newRow("font size 0") << QByteArray("[Application]\nfontSize=0\n")
                                     << QStringList{line("Application", "fontSize", "0",
                                                         QStringLiteral("вне допустимых значений от 6 до 72"))};
        // Both wrong keys are reported in file order, which shows that reading goes on after the
        // first wrong value.
        QTest::newRow("two at once") << QByteArray("[DataBase]\nport=x\n[Application]\nfontSize=big\n")
                                     << QStringList{line("DataBase", "port", "x", notWhole),
                                                    line("Application", "fontSize", "big", notWhole)};
        // These value bytes are not valid UTF-8. The test expects them to be read as windows-1251,
        // with the message showing the decoded text given.
        QTest::newRow("windows-1251 value") << QByteArray("[Application]\nfontSize=\xE4\xE5\xF1\xFF\xF2\xFC\n")
                                            << QStringList{line("Application", "fontSize", "десять", notWhole)};
    }
    void wrongNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        Write(text);
        const CSettings s = CSettings::Read(m_path);
        // Adds the same file prefix to every expected line, since each message starts with the
        // path.
        for (QString& line : expected)
            line.prepend(QStringLiteral("Файл настроек %1: ").arg(m_path));
        QCOMPARE(s.problems, expected);
        // A default-built CSettings supplies the defaults, so a wrong value must never leak into
        // any numeric field.
        const CSettings defaults;
        QCOMPARE(s.port, defaults.port);
        QCOMPARE(s.timeout, defaults.timeout);
        QCOMPARE(s.fontSize, defaults.fontSize);
        QCOMPARE(s.debug, defaults.debug);
        QVERIFY(!s.tls);
    }

    // The INI reader stops at a NUL byte: a file in UTF-16 or a damaged one
    // would read as "no keys". It is refused by name; a UTF-8 byte-order
    // mark is only skipped.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        // The text uses CRLF line ends, as a Windows editor writes them, and all rows are built
        // from it.
        const QString text = QStringLiteral("[DataBase]\r\nhost=db.local\r\nport=3307\r\n");
        QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
        const QByteArray utf16le = le.encode(text), utf16be = be.encode(text);
        const QString utf16 = QStringLiteral("записан в кодировке UTF-16; сохраните его в UTF-8 или windows-1251");
        QTest::newRow("UTF-16 LE with its mark") << QByteArray("\xFF\xFE") + utf16le << utf16;
        QTest::newRow("UTF-16 BE with its mark") << QByteArray("\xFE\xFF") + utf16be << utf16;
        QTest::newRow("UTF-16 without a mark")
            << utf16le
            << QStringLiteral("содержит нулевой байт (строка 1); сохраните его как текст "
                              "в UTF-8 или windows-1251");
        // The NUL falls inside the port value on the third line, which shows that line counting
        // starts at 1.
        QTest::newRow("NUL on line 3") << QByteArray("[DataBase]\nhost=db.local\nport=33") + QByteArray(1, '\0') +
                                              "07\n"
                                       << QStringLiteral(
                                              "содержит нулевой байт (строка 3); сохраните его как текст в UTF-8 "
                                              "или windows-1251");
        // An empty expected problem means the file must read normally once its UTF-8 mark is
        // skipped.
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << QString();
    }
    void encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        Write(bytes);
        const CSettings s = CSettings::Read(m_path);
        // With no problem, the keys must be read. Otherwise there is exactly one problem and no
        // key is taken, so host stays the placeholder.
        if (problem.isEmpty()) {
            QCOMPARE(s.problems, QStringList());
            QCOMPARE(s.host, QStringLiteral("db.local"));
            QCOMPARE(s.port, 3307);
        } else {
            QCOMPARE(s.problems, QStringList{QStringLiteral("Файл настроек %1 %2").arg(m_path, problem)});
            QCOMPARE(s.host, QString(QChar(CSettings::kPlaceholder)));
        }
    }

    void unreadableFile()
    {
        QVERIFY(QDir().mkpath(m_path)); // a folder of the name
        QCOMPARE(CSettings::Read(m_path).problems,
                 QStringList{QStringLiteral("Файл настроек %1 не читается: это папка").arg(m_path)});
        // The folder is removed so that Write can create a file of the same name next.
        QVERIFY(QDir().rmdir(m_path));
        // root is not stopped by a missing read permission, so the second half would report
        // nothing.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        Write("[DataBase]\nport=3307\n");
        // The owner may write but not read, so opening the file for reading fails.
        QVERIFY(QFile::setPermissions(m_path, QFileDevice::WriteOwner));
        QCOMPARE(CSettings::Read(m_path).problems,
                 QStringList{QStringLiteral("Файл настроек %1 не читается: нет права на чтение").arg(m_path)});
    }

    // What the INI reader passed over without a word is named by file,
    // section, key or line, value and what is wrong; nothing of such a file
    // is taken (so nothing connects).
    void gapsInTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        // Key names match in any case, so host and HOST collide. The message names the later
        // spelling and both line numbers.
        QTest::newRow("key given twice")
            << QByteArray("[DataBase]\nhost=a\nport=3306\nHOST=b\n")
            << "Файл настроек %1: в разделе [DataBase] ключ HOST задан дважды (строки 2 и 4); оставьте одну строку";
        QTest::newRow("key twice in a section given twice")
            << QByteArray("[DataBase]\nhost=a\n[Application]\ndebug=1\n[database]\nhost=b\n")
            << "Файл настроек %1: в разделе [database] ключ host задан дважды (строки 2 и 6); оставьте одну строку";
        // For a text key, a blank then «;» after the value is refused, while the same shape in a
        // password is kept (see passwordsAsWritten).
        QTest::newRow("comment after the host")
            << QByteArray("[DataBase]\nhost=127.0.0.1 ;x\n")
            << "Файл настроек %1: в разделе [DataBase] ключ host = «127.0.0.1 ;x»: комментарий после значения "
               "(комментарий пишется отдельной строкой, начиная с «;»)";
        // A tab followed by # also counts as a comment after the value.
        QTest::newRow("comment after a database name")
            << QByteArray("[DataBase]\ndbname=tivar_tarif\t# tariffs\n")
            << "Файл настроек %1: в разделе [DataBase] ключ dbname = «tivar_tarif\t# tariffs»: комментарий после "
               "значения (комментарий пишется отдельной строкой, начиная с «;»)";
        QTest::newRow("section header without its bracket")
            << QByteArray("[DataBase\nhost=127.0.0.1\n")
            << "Файл настроек %1, строка 1 «[DataBase»: заголовок раздела без закрывающей «]»";
        QTest::newRow("a line that is no key")
            << QByteArray("[DataBase]\nhost 127.0.0.1\n")
            << "Файл настроек %1, строка 2 «host 127.0.0.1»: не «ключ = значение» и не [раздел]";
    }
    void gapsInTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        Write(bytes);
        const CSettings s = CSettings::Read(m_path);
        // problem holds %1 for the path, filled in here, because the rows are built before m_path
        // is known.
        QCOMPARE(s.problems, QStringList{problem.arg(m_path)});
    }

    // A FIFO (or a device) as the file is refused at once instead of waiting
    // for a writer for ever.
    void notARegularFile()
    {
        // With no writer, a plain open of a FIFO would block, so Read must refuse the FIFO before
        // it reads.
        QVERIFY(::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0);
        QCOMPARE(CSettings::Read(m_path).problems,
                 QStringList{QStringLiteral("Файл настроек %1 не читается: это не обычный файл (канал, устройство "
                                            "или сокет)")
                                 .arg(m_path)});
        QFile::remove(m_path);
        // /dev/zero is a character device. Only the count is checked, since the message names that
        // path.
        QCOMPARE(CSettings::Read(QStringLiteral("/dev/zero")).problems.size(), 1);
    }

    // A password is taken to the line's end, «;» and all; in double quotes
    // (as Windows reads them) it may begin and end with blanks.
    void passwordsAsWritten()
    {
        // The quotes are removed and the blanks and the «;» inside them are kept. A quoted
        // username is unquoted too.
        Write("[DataBase]\npassword=\"  two blanks ;and a semicolon \"\nusername=\"op\"\n[base]\nzone=141\n");
        const CSettings s = CSettings::Read(m_path);
        QCOMPARE(s.problems, QStringList());
        QCOMPARE(s.password, QStringLiteral("  two blanks ;and a semicolon "));
        QCOMPARE(s.username, QStringLiteral("op"));
        // Unquoted, the blank and the «;» after "a" are kept too, because a password runs to the
        // line's end.
        Write("[DataBase]\npassword=a ;b\n");
        QCOMPARE(CSettings::Read(m_path).password, QStringLiteral("a ;b"));
    }

    // Without --config: beside the program (the original's rule), then the
    // user's configuration folder, then /etc/pricel; the first that exists.
    void searchOrder()
    {
        // These two folders stand in for the program's folder and for XDG_CONFIG_HOME, and the
        // variable is saved so it can be put back.
        QTemporaryDir program, config;
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QStringList places = CSettings::SearchPaths(program.path());
        QCOMPARE(places, (QStringList{program.filePath(QStringLiteral("pricel.ini")),
                                      config.filePath(QStringLiteral("pricel/pricel.ini")),
                                      QStringLiteral("/etc/pricel/pricel.ini")}));
        // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules say, and
        // ~/.config is used instead.
        qputenv("XDG_CONFIG_HOME", "relative/ignored");
        QCOMPARE(CSettings::SearchPaths(program.path()).at(1), QDir::homePath() + QStringLiteral("/.config/pricel/pricel.ini"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // /etc/pricel/pricel.ini may exist on the test machine, so the expected result of Find
        // depends on it. Find returns empty text when no place has the file.
        const bool etc = QFile::exists(places.at(2));
        QCOMPARE(CSettings::Find(program.path()), etc ? places.at(2) : QString());
        if (!etc) {
            // When nothing is found, the single problem lists all three places searched.
            const CSettings none = CSettings::ReadFound(program.path());
            QCOMPARE(none.problems.size(), 1);
            for (const QString& place : places)
                QVERIFY2(none.problems.first().contains(place), qPrintable(none.problems.first()));
        }
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("pricel")));
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        QVERIFY(write(places.at(1), "[DataBase]\nhost=from-config\n"));
        QCOMPARE(CSettings::Find(program.path()), places.at(1));
        QCOMPARE(CSettings::ReadFound(program.path()).host, QStringLiteral("from-config"));
        // A file beside the program wins over the one in the configuration folder, and iniPath
        // records the file chosen.
        QVERIFY(write(places.at(0), "[DataBase]\nhost=beside\n"));
        const CSettings beside = CSettings::ReadFound(program.path());
        QCOMPARE(beside.host, QStringLiteral("beside"));
        QCOMPARE(beside.iniPath, places.at(0));
        // isNull tells an unset variable from one set to empty, so the environment is put back as
        // it was.
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
    }

    // The TLS keys: files that exist and can be read, a relative name taken
    // beside pricel.ini, the certificate and its key together, and none of
    // them without tls = 1 (a file that seemed to ask for TLS and did not).
    void tlsKeys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        // A relative tls_ca is resolved against the folder of pricel.ini, which is m_dir here.
        QTest::newRow("CA beside the file") << QByteArray("tls=1\ntls_ca=ca.pem\n") << QString();
        QTest::newRow("client certificate")
            << QByteArray("tls=1\ntls_ca=%D/ca.pem\ntls_cert=cert.pem\ntls_key=key.pem\n") << QString();
        QTest::newRow("no CA")
            << QByteArray("tls=1\n")
            << "в разделе [DataBase] tls = 1 требует ключа tls_ca: файла сертификата центра, которым "
               "проверяется сервер";
        QTest::newRow("CA missing") << QByteArray("tls=1\ntls_ca=none.pem\n")
                                    << "в разделе [DataBase] ключ tls_ca = «none.pem»: файла %D/none.pem нет";
        // %D is the folder itself, so tls_ca names something that exists but is not a file.
        QTest::newRow("CA is a folder") << QByteArray("tls=1\ntls_ca=%D\n")
                                        << "в разделе [DataBase] ключ tls_ca = «%D»: %D не файл";
        QTest::newRow("semicolon in the path")
            << QByteArray("tls=1\ntls_ca=a;b.pem\n")
            << "в разделе [DataBase] ключ tls_ca = «a;b.pem»: путь с «;» или с пробелами "
               "подряд не передаётся драйверу БД";
        QTest::newRow("certificate without key")
            << QByteArray("tls=1\ntls_ca=ca.pem\ntls_cert=cert.pem\n")
            << "в разделе [DataBase] ключи tls_cert и tls_key задаются только вместе";
        QTest::newRow("CA without tls")
            << QByteArray("tls_ca=ca.pem\n")
            << "в разделе [DataBase] ключи tls_ca, tls_cert и tls_key действуют только вместе "
               "с tls = 1";
    }
    void tlsKeys()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        // Empty files are enough, since the checks concern existence and readability, not
        // contents.
        for (const char* name : {"ca.pem", "cert.pem", "key.pem"})
            QVERIFY(QFile(m_dir.filePath(QLatin1String(name))).open(QIODevice::WriteOnly));
        // %D is replaced in both the key text and the expected message, so rows can name the
        // temporary folder before it is known.
        text.replace("%D", m_dir.path().toUtf8());
        problem.replace(QStringLiteral("%D"), m_dir.path());
        Write("[DataBase]\n" + text);
        const CSettings s = CSettings::Read(m_path);
        if (!problem.isEmpty()) {
            QCOMPARE(s.problems, QStringList{QStringLiteral("Файл настроек %1: %2").arg(m_path, problem)});
            return;
        }
        QCOMPARE(s.problems, QStringList());
        QVERIFY(s.tls);
        QCOMPARE(s.tls_ca, m_dir.filePath(QStringLiteral("ca.pem")));
        // The certificate pair is checked only in rows that give tls_cert.
        if (text.contains("tls_cert")) {
            QCOMPARE(s.tls_cert, m_dir.filePath(QStringLiteral("cert.pem")));
            QCOMPARE(s.tls_key, m_dir.filePath(QStringLiteral("key.pem")));
        }
    }

    // As ssh does for its keys: a password that others may read is told,
    // though the program still runs.
    void passwordOthersMayRead_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("warned");
        const QByteArray password("[DataBase]\npassword=secret\n");
        QTest::newRow("owner only") << password << 0600 << false;
        QTest::newRow("everyone reads") << password << 0644 << true;
        QTest::newRow("group reads") << password << 0640 << true;
        // Others can read the file even though the owner cannot write it, which still counts as
        // exposed.
        QTest::newRow("others read, owner does not write") << password << 0404 << true;
        QTest::newRow("no password key") << QByteArray("[DataBase]\nhost=db\n") << 0644 << false;
        // An empty password is not a secret, so there is no warning even at 0644.
        QTest::newRow("empty password") << QByteArray("[DataBase]\npassword=\n") << 0644 << false;
    }
    void passwordOthersMayRead()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, mode);
        QFETCH(bool, warned);
        Write(text);
        // The mode is set after Write, because Write creates the file with whatever mode the umask
        // gives.
        QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), mode_t(mode)), 0);
        const CSettings s = CSettings::Read(m_path);
        // A readable password is a warning, not a problem, so problems stays empty.
        QCOMPARE(s.problems, QStringList());
        if (!warned) {
            QCOMPARE(s.warnings, QStringList());
            return;
        }
        // The mode is printed as four octal digits: for example 0644 gives "0644" and 0404 gives
        // "0404".
        QCOMPARE(s.warnings,
                 QStringList{QStringLiteral("Файл настроек %1 хранит пароль БД и доступен для чтения другим "
                                            "пользователям (права %2); оставьте его только владельцу: chmod 600 %1")
                                 .arg(m_path)
                                 .arg(mode, 4, 8, QLatin1Char('0'))});
        // The warning must not repeat the password itself.
        QVERIFY(!s.warnings.first().contains(QStringLiteral("secret")));
    }

    void textInEitherEncoding()
    {
        // The path bytes here are not UTF-8 and must be read as windows-1251. The next write gives
        // the same kind of name in UTF-8.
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
        // Blanks around the digits are trimmed before the number is parsed.
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("plus sign") << "+4" << 4;
        // 77 is the fallback, returned for any text that is not a whole number fitting in int.
        QTest::newRow("letters") << "abc" << 77;
        QTest::newRow("digits then letters") << "12abc" << 77;
        QTest::newRow("decimal") << "1.5" << 77;
        QTest::newRow("empty") << "" << 77;
        // Too large for int gives the fallback here, unlike Read, which reports such a port as out
        // of range.
        QTest::newRow("too large") << "99999999999" << 77;
    }
    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(CSettings::ToInt(text, 77), expected);
    }

private:
    // A failed check returns from Write only. The calling test goes on but is already marked
    // failed.
    void Write(const QByteArray& bytes)
    {
        QFile f(m_path);
        // Truncate ensures that shorter new text leaves no tail of an earlier, longer file.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    // Created once with the object and removed with it at the end of the run, together with every
    // file the tests left inside.
    QTemporaryDir m_dir;
    QString m_path;
};

// Runs the tests with a QCoreApplication and no GUI. The included moc file supplies the Q_OBJECT
// code for this class.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings-test.moc"
