/*
 * Runs the command-line tool as a child process through CliResult::Run and checks its exit status,
 * standard output and standard error, for refused arguments, unusable output targets, faulty
 * configurations, help and version, and the check command. A refused run is expected to leave no
 * Log.txt in its working folder, which these tests take as the mark that nothing was started. The
 * shared folder m_dir is filled once by initTestCase, and several tests use it for argument rows.
 * Tests that talk to the database start with PRICEL_REQUIRE_DB and seed or clear tables through
 * TestDb before a run.
 */
#include "CliRunner.h"
#include "NodeKinds.h"
#include "TestDb.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Each private slot is a Qt Test case, run in declaration order; a slot ending in _data fills the
// table of rows that the slot of the same name without the suffix then runs once per row, reading
// the columns with QFETCH.
class CliCheckTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot. p.ini only has to exist: its host '?' is never reached,
    // because every row that names it expects a refusal before anything starts.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile ini(m_dir.filePath(QStringLiteral("p.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[DataBase]\nhost=?\n");
        ini.close();
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
        // The link points at m_dir itself, so %D/link/s.dbf and %D/s.dbf are one file under two
        // names; only by resolving the link can the tool see that they clash.
        QVERIFY(QFile::link(m_dir.path(), m_dir.filePath(QStringLiteral("link"))));
    }

    // Every argument the tool refuses, before it starts anything. "%D" stands
    // for a folder holding p.ini, sub/ and link (a link to the folder itself).
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Shared by the statement and summary rows so that each row is complete apart from the one
        // option it tests, and its refusal can come only from that option.
        const QStringList period{"--config", "%D/p.ini", "--from", "2026-11-01", "--to", "2026-11-30"};
        const QStringList statement = QStringList{"statement", "--abonent", "141101"} + period;
        const QStringList summary = QStringList{"summary"} + period;
        // Taken from today's date so that the row stays one year ahead whenever the test runs; a
        // fixed year would in time become an allowed one.
        const QString nextYear = QString::number(QDate::currentDate().year() + 1);
        QTest::newRow("nothing") << QStringList{} << "не указана команда";
        QTest::newRow("unknown command") << QStringList{"bill"} << "неизвестная команда «bill»";
        QTest::newRow("unknown option") << QStringList{"check", "--bogus"} << "неизвестный параметр «--bogus»";
        QTest::newRow("unknown option, one dash") << QStringList{"summary", "-foo"} << "неизвестный параметр «-foo»";
        QTest::newRow("config without file") << QStringList{"check", "--config"} << "после параметра --config нужно значение";
        QTest::newRow("value for a switch") << QStringList{"summary", "--split=yes"} << "параметр --split не принимает значения";
        QTest::newRow("two commands") << QStringList{"check", "check"} << "лишние аргументы: check";
        // Matched only up to the lower bound: the upper bound is left out of the message, and the
        // next-year row shows that it lies below next year.
        QTest::newRow("archive 0000") << summary + QStringList{"--archive", "0000"}
                                      << "--archive: нужен год от 1990 до";
        QTest::newRow("archive before 1990") << statement + QStringList{"--archive", "1989"} << "а не «1989»";
        QTest::newRow("archive of next year")
            << summary + QStringList{"--archive", nextYear} << "--archive: нужен год от";
        // This row gives no --config, so the inverted period has to be reported without any
        // configuration being read.
        QTest::newRow("summary period inverted") << QStringList{"summary", "--from", "2026-11-30", "--to", "2026-11-01"}
                                                 << "период начинается после своего конца";
        QTest::newRow("statement period inverted")
            << QStringList{"statement", "--abonent", "141101", "--from", "2026-12-01", "--to", "2026-11-30"}
            << "--from 2026-12-01 позже --to 2026-11-30";
        // %D/sub/../s.dbf reaches the same file by a detour through sub, so a plain string
        // comparison of the two paths would not find the clash; s.dbf does not exist, and
        // badArguments checks that it is never created.
        QTest::newRow("dbf and xlsx one file")
            << summary + QStringList{"--dbf", "%D/s.dbf", "--xlsx", "%D/sub/../s.dbf"}
            << "--xlsx называет тот же файл, что и --dbf";
        QTest::newRow("one file through a link")
            << summary + QStringList{"--dbf", "%D/s.dbf", "--xlsx", "%D/link/s.dbf"}
            << "--xlsx называет тот же файл, что и --dbf";
        // p.ini does exist here, and a DBF written over it would destroy the configuration of the
        // very run.
        QTest::newRow("dbf over the configuration") << summary + QStringList{"--dbf", "%D/sub/../p.ini"}
                                                    << "--dbf называет тот же файл, что и файл настроек";
        // Gives the configuration with one dash, "-config", so the clash is found also through the
        // one-dash spelling and through the link.
        QTest::newRow("workbook over the configuration")
            << QStringList{"statement",  "--abonent", "141101",   "--from", "2026-11-01",   "--to",
                           "2026-11-30", "-config",   "%D/p.ini", "--xlsx", "%D/link/p.ini"}
            << "--xlsx называет тот же файл, что и файл настроек";
        // The "=" form with nothing after it is an empty name, which is refused on its own and not
        // taken as a missing value.
        QTest::newRow("empty dbf name") << summary + QStringList{"--dbf="} << "--dbf: нужно имя файла";
    }
    // The %D markers in the arguments and in the expected message become the path of m_dir, and
    // the tool runs with m_dir as its working folder, where Log.txt would appear if anything
    // started.
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        args.replaceInStrings(QStringLiteral("%D"), m_dir.path());
        message.replace(QStringLiteral("%D"), m_dir.path());
        const CliResult r = CliResult::Run(args, m_dir.path());
        // Each refusal exits with 2 and prints the usage text together with the specific message.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("usage: pricel-cli")), qPrintable(r.err));
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("Log.txt")))); // nothing was started
        // Several rows name s.dbf as an output; it must not appear even though the arguments that
        // name it are refused for a different reason.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("s.dbf"))));
    }

    // Help and the version are asked for: standard output, exit 0, nothing
    // started; a command's help lists its own options.
    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("said");
        // The general help has to show the usage line, two of the commands and the exit status
        // section.
        const QStringList all{"usage: pricel-cli [--config FILE] COMMAND", "close-month", "sync-countries",
                              "exit status"};
        const QStringList summary{"usage: pricel-cli [--config FILE] summary --from", "--dbf FILE", "--split"};
        QTest::newRow("--help") << QStringList{"--help"} << all;
        QTest::newRow("-h") << QStringList{"-h"} << all;
        QTest::newRow("help") << QStringList{"help"} << all;
        // x.ini does not exist in the fresh folder, so help has to be answered before the
        // configuration is read.
        QTest::newRow("help with a config") << QStringList{"--config", "x.ini", "--help"} << all;
        QTest::newRow("help summary") << QStringList{"help", "summary"} << summary;
        QTest::newRow("summary --help") << QStringList{"summary", "--help"} << summary;
        // The period lacks --to, yet standard error must stay empty: -h wins over the incomplete
        // command line.
        QTest::newRow("summary -h among others") << QStringList{"summary", "--from", "2026-11-01", "-h"} << summary;
        QTest::newRow("close-month -help") << QStringList{"close-month", "-help"}
                                           << QStringList{"close-month --month YYYY-MM", "--force"};
        // Compared by containment, and the expected text ends in the newline.
        QTest::newRow("--version") << QStringList{"--version"} << QStringList{"pricel-cli 1.01\n"};
    }
    // Each row runs in a fresh temporary folder, so no Log.txt left by another test can spoil the
    // check that nothing was started.
    void helpAndVersion()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, said);
        QTemporaryDir dir;
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.err, QString());
        for (const QString& text : said)
            QVERIFY2(r.out.contains(text), qPrintable(r.out));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Log.txt"))));
        // Help for an unknown command is an error and not help: exit 2 and the same message as for
        // an unknown command.
        const CliResult unknown = CliResult::Run({QStringLiteral("help"), QStringLiteral("bill")}, dir.path());
        QCOMPARE(unknown.status, 2);
        QVERIFY2(unknown.err.contains(QStringLiteral("неизвестная команда «bill»")), qPrintable(unknown.err));
    }

    // An output that is not a regular file is never replaced: a device, a
    // FIFO, a socket or a folder (also behind a link), and a file whose
    // folder is not there, are refused with the file's name and why (exit
    // 4) before anything starts; the node is the node it was, and no folder
    // is made. Each command that writes a file, each kind of target.
    void outputsThatAreNoFiles_data()
    {
        // %N is the node that NodeKinds::MakeNode creates for the row's kind, and %L is a link to
        // that node. An empty kind means no node at all; the row's path then lies in a folder that
        // does not exist.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QStringList period{"--config", "%D/p.ini", "--from", "2026-11-01", "--to", "2026-11-30"};
        const QStringList summary = QStringList{"summary"} + period;
        QTest::newRow("summary --dbf device") << summary + QStringList{"--dbf", "%N"} << "device"
                                              << "это устройство, а не обычный файл";
        QTest::newRow("summary --xlsx fifo") << summary + QStringList{"--xlsx", "%N"} << "fifo"
                                             << "это канал (FIFO), а не обычный файл";
        QTest::newRow("summary --dbf folder") << summary + QStringList{"--dbf", "%N"} << "folder"
                                              << "это папка, а не файл";
        QTest::newRow("unpriced --xlsx device") << QStringList{"unpriced"} + period + QStringList{"--xlsx", "%N"}
                                                << "device" << "это устройство, а не обычный файл";
        QTest::newRow("statement --xlsx socket")
            << QStringList{"statement", "--abonent", "141101"} + period + QStringList{"--xlsx", "%N"} << "socket"
            << "это сокет, а не обычный файл";
        QTest::newRow("directions --xlsx fifo behind a link")
            << QStringList{"directions", "--kind", "down"} + period + QStringList{"--xlsx", "%L"} << "fifo"
            << "это канал (FIFO), а не обычный файл";
        // calls is given no period, only a configuration and a workbook behind a link.
        QTest::newRow("calls --xlsx device behind a link") << QStringList{"calls", "--config", "%D/p.ini", "--xlsx", "%L"}
                                                           << "device" << "это устройство, а не обычный файл";
        // Two missing levels, none/dir: outputsThatAreNoFiles checks afterwards that not even
        // "none" was created.
        QTest::newRow("unpriced --xlsx in a missing folder")
            << QStringList{"unpriced"} + period + QStringList{"--xlsx", "%D/none/dir/u.xlsx"} << "" << "нет такой папки";
        QTest::newRow("summary --dbf in a missing folder")
            << summary + QStringList{"--dbf", "%D/none/s.dbf"} << "" << "нет такой папки";
    }
    // Each row gets a fresh folder with its own copy of p.ini, so a node or link from one row
    // cannot meet another.
    void outputsThatAreNoFiles()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("p.ini")), dir.filePath(QStringLiteral("p.ini"))));
        QString node;
        // Holds the node's kind before the run, so that the check afterwards can see whether the
        // tool replaced the node with something else.
        mode_t before = 0;
        if (!kind.isEmpty()) {
            node = NodeKinds::MakeNode(dir.path(), kind);
            // Only a device node may be impossible to create, for example without the rights to
            // create one; every other kind has to be created.
            if (node.isEmpty() && kind == QLatin1String("device"))
                QSKIP("no device node can be made here");
            QVERIFY(!node.isEmpty());
            before = NodeKinds::KindOf(node);
            // Made for every row that has a node, though only the rows with %L use the link.
            QVERIFY(QFile::link(node, dir.filePath(QStringLiteral("link"))));
        }
        args.replaceInStrings(QStringLiteral("%N"), node);
        args.replaceInStrings(QStringLiteral("%L"), dir.filePath(QStringLiteral("link")));
        args.replaceInStrings(QStringLiteral("%D"), dir.path());
        const CliResult r = CliResult::Run(args, dir.path());
        // Exit 4 sets an unwritable output apart from the argument errors, which exit with 2.
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(reason) && r.err.contains(QStringLiteral("не записан")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        // The node still has the same kind, so the tool neither removed it nor wrote a regular
        // file in its place.
        if (!kind.isEmpty())
            QCOMPARE(NodeKinds::KindOf(node), before);
        // The missing-folder rows would have created "none" if the tool made the folders it lacks.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("none"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Log.txt")))); // nothing was started
    }

    // A configuration that is missing, unreadable or holds a value that is
    // not one for its key: named on standard error (file, key, value, what
    // is wrong) in Russian, exit 2, nothing started. Without it the tool ran
    // on defaults and blamed the login ("Unknown server host '?'").
    void badConfiguration_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // The rows that share this argument list differ only in what bad.ini holds.
        const QStringList check{"--config", "%D/bad.ini", "check"};
        // A null QByteArray means that no file is written, so the configuration is missing.
        QTest::newRow("missing") << QStringList{"--config", "%D/none.ini", "check"} << QByteArray()
                                 << "pricel-cli: Файл настроек %D/none.ini не найден\n";
        QTest::newRow("missing, one dash") << QStringList{"-config", "%D/none.ini", "check"} << QByteArray()
                                           << "pricel-cli: Файл настроек %D/none.ini не найден\n";
        // The "=" form points at sub, a folder that badConfiguration creates in each fresh folder.
        QTest::newRow("a folder") << QStringList{"check", "--config=%D/sub"} << QByteArray()
                                  << "pricel-cli: Файл настроек %D/sub не читается: это папка\n";
        QTest::newRow("comment after the port")
            << check << QByteArray("[DataBase]\nhost=127.0.0.1\nport=34414 ;comment\n")
            << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] ключ port = «34414 ;comment»: не целое "
               "число "
               "(комментарий пишется отдельной строкой, начиная с «;»)\n";
        QTest::newRow("port too large") << check << QByteArray("[DataBase]\nport=99999999999\n")
                                        << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] ключ port = "
                                           "«99999999999»: вне допустимых значений от 1 до 65535\n";
        // The bytes include NULs, so the length 6 is given explicitly; a plain literal would end
        // at the first NUL.
        QTest::newRow("UTF-16")
            << check << QByteArray("\xFF\xFE[\0D\0", 6)
            << "pricel-cli: Файл настроек %D/bad.ini записан в кодировке UTF-16; сохраните его в UTF-8 "
               "или windows-1251\n";
        QTest::newRow("NUL byte")
            << check << QByteArray("[DataBase]\nhost=a\0b\n", 20)
            << "pricel-cli: Файл настроек %D/bad.ini содержит нулевой байт (строка 2); сохраните его "
               "как текст в UTF-8 или windows-1251\n";
        QTest::newRow("key given twice")
            << check << QByteArray("[DataBase]\nhost=127.0.0.1\nport=3306\nhost=db.local\n")
            << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] ключ host задан дважды (строки 2 и 4); "
               "оставьте одну строку\n";
        QTest::newRow("comment after the host")
            << check << QByteArray("[DataBase]\nhost=127.0.0.1 ;x\n")
            << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] ключ host = «127.0.0.1 ;x»: комментарий "
               "после значения (комментарий пишется отдельной строкой, начиная с «;»)\n";
        QTest::newRow("section header without its bracket")
            << check << QByteArray("[DataBase\nhost=127.0.0.1\n")
            << "pricel-cli: Файл настроек %D/bad.ini, строка 1 «[DataBase»: заголовок раздела без закрывающей «]»\n";
        // "fifo" is not content but a marker: badConfiguration makes bad.ini a FIFO instead of
        // writing the word.
        QTest::newRow("a FIFO") << check << QByteArray("fifo")
                                << "pricel-cli: Файл настроек %D/bad.ini не читается: это не обычный файл (канал, "
                                   "устройство или сокет)\n";
        // tls=1 alone is incomplete: the configuration check has to ask for tls_ca.
        QTest::newRow("TLS without its CA")
            << check << QByteArray("[DataBase]\ntls=1\n")
            << "pricel-cli: Файл настроек %D/bad.ini: в разделе [DataBase] tls = 1 требует "
               "ключа tls_ca: файла сертификата центра, которым проверяется сервер\n";
    }
    void badConfiguration()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Needed by the "a folder" row, whose configuration path is this folder.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        if (content == "fifo") {
            // Read, it would wait for a writer for ever.
            QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("bad.ini"))).constData(), 0600) == 0);
        } else if (!content.isNull()) {
            // Reached only for rows with content; the missing rows leave bad.ini absent.
            QFile ini(dir.filePath(QStringLiteral("bad.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // Checks that every byte, including any embedded NUL, reached the file.
            QCOMPARE(ini.write(content), content.size());
        }
        args.replaceInStrings(QStringLiteral("%D"), dir.path());
        message.replace(QStringLiteral("%D"), dir.path());
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 2);
        // The whole of standard error is compared, trailing newline included, so the tool must
        // print nothing else.
        QCOMPARE(r.err, message);
        QVERIFY(r.out.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Log.txt")))); // nothing was started
    }

    // A password that others may read: told on standard error and in the
    // log, and the run goes on.
    void passwordOthersMayRead()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        // Owner read and write, group and others read: the 0644 that the expected warning quotes.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther));
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        const QString warning =
            QStringLiteral("Файл настроек %1 хранит пароль БД и доступен для чтения другим "
                           "пользователям (права 0644); оставьте его только владельцу: chmod 600 %1")
                .arg(ini);
        // The warning does not stop the run: check still succeeds and prints ok.
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
        QCOMPARE(r.err, QStringLiteral("pricel-cli: ") + warning + QLatin1Char('\n'));
        const QByteArray log = TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt")));
        // The warning must appear in the log on a line of its own; the log's raw bytes are read as
        // Latin-1 and matched against TestDb::Cp1251 of the warning.
        QVERIFY(QString::fromLatin1(log).contains(TestDb::Cp1251(QLatin1Char('\n') + warning + QLatin1Char('\n'))));
        // The password from the configuration must not be written to the log.
        QVERIFY(!log.contains(TestDb::Password().toUtf8()));
    }

    // An output that is the file standard output goes to would be written twice.
    void outputIsStandardOutput()
    {
        // csv is passed both as the --dbf target and as the third argument of Run, the file that
        // standard output goes to.
        const QString csv = m_dir.filePath(QStringLiteral("out.csv"));
        const CliResult r = CliResult::Run({"--config", m_dir.filePath(QStringLiteral("p.ini")), "summary", "--from",
                                            "2026-11-01", "--to", "2026-11-30", "--dbf", csv},
                                           m_dir.path(), csv);
        // Refused as an argument error, with exit 2, since the clash is known before anything is
        // written.
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(QStringLiteral("--dbf называет файл, в который идёт стандартный вывод")),
                 qPrintable(r.err));
    }

    // A configuration the process may not read (root reads everything).
    void unreadableConfiguration()
    {
        // The check relies on the file being unreadable, which does not hold for root.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        const QString ini = m_dir.filePath(QStringLiteral("secret.ini"));
        QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("p.ini")), ini));
        // Only the owner's write bit is left, so opening the file for reading fails for this
        // process.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::WriteOwner));
        const CliResult r = CliResult::Run({"--config", ini, "check"}, m_dir.path());
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, QStringLiteral("pricel-cli: Файл настроек %1 не читается: нет права на чтение\n").arg(ini));
    }

    void checkConnects_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("--config first") << QStringList{"--config", "%I", "check"};
        QTest::newRow("-config first") << QStringList{"-config", "%I", "check"};
        QTest::newRow("-config last") << QStringList{"check", "-config", "%I"};
        QTest::newRow("--config=") << QStringList{"--config=%I", "check"};
    }
    void checkConnects()
    {
        PRICEL_REQUIRE_DB();
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        args.replaceInStrings(QStringLiteral("%I"), TestDb::WriteIni(dir.path()));
        const CliResult r = CliResult::Run(args, dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
        const QByteArray log = TestDb::ReadFile(dir.filePath(QStringLiteral("Log.txt")));
        // The expected log lines are raw bytes, matched byte for byte against the file; the run
        // opens its log with Started.
        QVERIFY(log.contains("Started\n\n\xCF\xF0\xEE\xF7\xE8\xF2\xE0\xEB\xE8 INI\n"));
        QVERIFY(log.contains("\n\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE0 \xC1\xC4 \xF1\xF2\xF0\xE0\xED\n"));
        // The file has to end with Stopped, so the run closed its log after reporting.
        QVERIFY(log.endsWith("\nStopped\n"));
    }

    // Without the call records only the reference windows can work: not "ok".
    void checkWithoutCallRecords()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        // db_country_name is replaced with a database name that does not exist; the rest of the
        // configuration stays valid.
        const QString ini =
            TestDb::WriteIni(dir.path(), {{QStringLiteral("DataBase/db_country_name"), QStringLiteral("nowhere")}});
        const CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        // Exit 3 with nothing on standard output: the connection for the call records is reported
        // as failed.
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(QStringLiteral("the call-record database nowhere is not connected")),
                 qPrintable(r.err));
    }

    // "ok" that cannot be written is no success.
    void checkToFullDevice()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        // Standard output goes to /dev/full, where every write fails for lack of space.
        const CliResult r =
            CliResult::Run({QStringLiteral("--config"), TestDb::WriteIni(dir.path()), QStringLiteral("check")},
                           dir.path(), QStringLiteral("/dev/full"));
        // Exit 4, the status used for outputs that could not be written, even though the
        // connections succeeded.
        QCOMPARE(r.status, 4);
        QVERIFY2(r.err.contains(QStringLiteral("standard output could not be written completely")), qPrintable(r.err));
    }

    void checkFails()
    {
        PRICEL_REQUIRE_DB();
        QTemporaryDir dir;
        // A wrong password makes the server refuse the connection.
        const QString ini =
            TestDb::WriteIni(dir.path(), {{QStringLiteral("DataBase/password"), QStringLiteral("nope")}});
        // Here the configuration comes after the command.
        const CliResult r = CliResult::Run({QStringLiteral("check"), QStringLiteral("--config"), ini}, dir.path());
        QCOMPARE(r.status, 3);
        QVERIFY(r.out.isEmpty());
        // Standard error has to carry the server's own text and the tool's message about the
        // tariff database.
        QVERIFY2(r.err.contains(QStringLiteral("Access denied")), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("Соединение с БД тарифов не произведено")));
    }

    // Repeated rows of an old site that multiply statement rows are listed on
    // standard error; the databases are there, so "ok" and 0 as before.
    void checkListsDuplicates()
    {
        PRICEL_REQUIRE_DB();
        TestDb::Clear();
        // The unique keys are dropped so that the repeated rows below can be inserted at all.
        TestDb::DropUniqueKeys();
        // Country 7 appears twice with groups 0 and 1; zone 7/495/101 appears with tariffs 1 and
        // 2; zone 7/812 appears once with a NULL and once with an empty number, which must count
        // as one zone; index 141001 is given twice to centre 1; centre 5 has indexes but no row in
        // cues.
        TestDb::ExecAll(
            {"insert into tivar_tarif.country (country, groups, name) values (7, 0, 'Россия'), (7, 1, 'РФ')",
             "insert into tivar_tarif.zone values (7,'495','101',1), (7,'495','101',2), (7,'812',NULL,1), "
             "(7,'812','',1)",
             "insert into tivar.cues (id, description) values (1, 'Север')",
             "insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (1, '141001'), (5, '141005'), "
             "(5, '141006')"});
        QTemporaryDir dir;
        const QString ini = TestDb::WriteIni(dir.path());
        CliResult r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("ok\n"));
        // The 812 line reports the NULL and the empty number together as "пусто" with tariffs 1,
        // 1, so the two forms are treated as the same key.
        for (const QString& line :
             {QStringLiteral("повторяющиеся строки"),
              QStringLiteral(
                  "  Страна 7 стоит в списке стран тарификации 2 раза: «Россия» (группа 0), «РФ» (группа 1).\n"),
              QStringLiteral("  Зона страна 7, МИ 495, НИ 101 стоит в списке зон 2 раза (тарифы 1, 2).\n"),
              QStringLiteral("  Зона страна 7, МИ 812, НИ пусто (вся зона) стоит в списке зон 2 раза (тарифы 1, 1).\n"),
              QStringLiteral("  Индекс 141001 стоит у ЦУЭСа «Север» (id 1) 2 раза.\n"),
              QStringLiteral("  ЦУЭСа с id 5 нет, а в cues_index за ним числятся индексы: 141005, 141006.\n")})
            QVERIFY2(r.err.contains(line), qPrintable(r.err));

        // After TestDb::Clear the same check must not mention any repetition.
        TestDb::Clear();
        r = CliResult::Run({QStringLiteral("--config"), ini, QStringLiteral("check")}, dir.path());
        QCOMPARE(r.status, 0);
        QVERIFY2(!r.err.contains(QStringLiteral("повтор")), qPrintable(r.err));
    }

    // A stored name with a line break, a forged log stamp, colour and title
    // sequences, a bell, a bidi override and a NUL reaches standard error
    // escaped: no line of its own, nothing that drives the terminal.
    void storedNamesReachTheTerminalEscaped()
    {
        PRICEL_REQUIRE_DB();
        TestDb::Clear();
        TestDb::DropUniqueKeys();
        // The name holds CR and LF, a line shaped like a log stamp, ESC sequences, BEL, U+202E and
        // a NUL; the NUL is appended as QChar(0) between two literals.
        const QString forged = QStringLiteral("Восток\r\n12.13 00:00:00.000 Started\x1b[31m\x1b]0;pwn\x07\u202e") +
                               QChar(0) + QStringLiteral("конец");
        // Bound as a parameter, so the control characters reach the table exactly as written.
        QSqlQuery insert(TestDb::Root());
        QVERIFY(insert.prepare(QStringLiteral("insert into tivar.cues (id, description) values (1, ?)")));
        insert.addBindValue(forged);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        // The repeated index makes check name centre 1, which brings the stored name onto standard
        // error.
        TestDb::Exec(QStringLiteral("insert into tivar.cues_index (id_cues, ind) values (1, '141001'), (1, '141001')"));
        QTemporaryDir dir;
        const CliResult r = CliResult::Run({QStringLiteral("--config"), TestDb::WriteIni(dir.path()), QStringLiteral("check")},
                                           dir.path());
        // Cleared before any comparison: a failed QCOMPARE returns from the slot, and the row
        // would otherwise stay in place for the tests that follow.
        TestDb::Clear();
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.contains(QStringLiteral("Восток\\r\\n12.13 00:00:00.000 Started\\x1b[31m\\x1b]0;pwn\\x07\\u202e\\x00конец")),
                 qPrintable(r.err));
        // Apart from line breaks, every character of standard error has to be printable: not below
        // 0x20, not DEL and not U+202E.
        for (const QChar c : r.err)
            QVERIFY2(c == QLatin1Char('\n') || (c.unicode() >= 0x20 && c.unicode() != 0x7f && c.unicode() != 0x202e),
                     qPrintable(QStringLiteral("U+%1 in: %2").arg(c.unicode(), 4, 16, QLatin1Char('0')).arg(r.err)));
        // The stamp stays inside its own line and never begins one.
        QVERIFY(!r.err.contains(QStringLiteral("\n12.13 00:00:00.000 Started")));
    }

private:
    // Shared by badArguments, outputIsStandardOutput and unreadableConfiguration; QTemporaryDir
    // deletes it when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(CliCheckTest)
#include "check-test.moc"
