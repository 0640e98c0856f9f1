/*
 * Installs the build into a fresh temporary prefix once, in initTestCase, then checks the
 * installed tree. Every other slot reads paths under m_prefix, so each relies on that install
 * having succeeded; QTest skips the remaining slots when initTestCase fails. The programs and
 * templates slots run once for each row their _data function adds. The installed binaries run as
 * child processes, and their exit codes and output are checked against the expected usage text;
 * the desktop entry goes through desktop-file-validate, and the icon through an XML reader.
 */
#include "shell/AppFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <tuple>

// `cmake --install` gives a tree a desktop can use: the program and the batch
// tool, the templates where the installed program looks for them, a desktop
// entry the desktop's validator accepts and its icon.
class InstallTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // QTemporaryDir creates its directory on construction; isValid is false when that failed,
        // leaving nothing to install into.
        QVERIFY(m_prefix.isValid());
        QProcess cmake;
        // Merged channels let a failed install show cmake's stdout and stderr together in the
        // failure message.
        cmake.setProcessChannelMode(QProcess::MergedChannels);
        cmake.start(QStringLiteral(PRICEL_CMAKE), {QStringLiteral("--install"), QStringLiteral(PRICEL_BUILD_DIR),
                                                   QStringLiteral("--prefix"), m_prefix.path()});
        // waitForFinished returns false on the two-minute timeout or when cmake could not be
        // started.
        QVERIFY(cmake.waitForFinished(120000));
        // Both checks are needed: after a crash the exit status is CrashExit and the exit code
        // carries no meaning.
        QVERIFY2(cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0, cmake.readAll().constData());
    }

    void programs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "bin/pricel";
        QTest::newRow("batch tool") << "bin/pricel-cli";
    }
    void programs()
    {
        QFETCH(QString, path);
        // Paths are relative to the prefix, so "bin/pricel" becomes <prefix>/bin/pricel.
        const QFileInfo file(QDir(m_prefix.path()).filePath(path));
        QVERIFY2(file.isFile() && file.isExecutable(), qPrintable(file.filePath()));
    }

    void templates_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"AbonStat", "AbonStatGB", "AbonStatXZ", "AllAbonStat", "ConStat", "ViaStation", "ViaDown"})
            QTest::newRow(name) << QString::fromLatin1(name) + QStringLiteral(".xltx");
    }
    void templates()
    {
        QFETCH(QString, name);
        const QDir bin(QDir(m_prefix.path()).filePath(QStringLiteral("bin")));
        // The installed bin directory is passed in place of the program's own location, and the
        // result must resolve to <prefix>/share/pricel. Canonical paths let bin/../share/pricel
        // equal the plain path.
        const QString dir = AppFiles::TemplateDir(bin.path());
        QCOMPARE(QFileInfo(dir).canonicalFilePath(),
                 QFileInfo(QDir(m_prefix.path()).filePath(QStringLiteral("share/pricel"))).canonicalFilePath());
        const QFileInfo file(QDir(dir).filePath(name));
        // An empty file counts as not installed.
        QVERIFY2(file.isFile() && file.size() > 0, qPrintable(file.filePath()));
    }

    // The installed batch tool runs and finds its templates from where it is.
    void batchToolRuns()
    {
        QProcess cli;
        cli.start(QDir(m_prefix.path()).filePath(QStringLiteral("bin/pricel-cli")), {});
        QVERIFY(cli.waitForFinished(30000));
        // Started with no arguments, the tool exits with 2 and prints usage on stderr.
        QCOMPARE(cli.exitCode(), 2); // no command: usage
        QVERIFY(cli.readAllStandardError().contains("usage: pricel-cli"));
    }

    // The window takes --config FILE as the batch tool does; --help is told
    // and an argument it does not know refused, both before any window.
    void windowArguments()
    {
        const auto run = [this](const QStringList& args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The offscreen platform lets the window program start without a display.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            p.setProcessEnvironment(env);
            p.start(QDir(m_prefix.path()).filePath(QStringLiteral("bin/pricel")), args);
            p.waitForFinished(30000);
            return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                                   QString::fromUtf8(p.readAllStandardError()));
        };
        const auto [helpStatus, helpOut, helpErr] = run({QStringLiteral("--help")});
        QCOMPARE(helpStatus, 0);
        // The help text must give the usage line and also mention /etc/pricel.
        QVERIFY2(helpOut.contains(QStringLiteral("usage: pricel [--config FILE]")) &&
                     helpOut.contains(QStringLiteral("/etc/pricel")),
                 qPrintable(helpOut));
        const auto [badStatus, badOut, badErr] = run({QStringLiteral("--bogus")});
        QCOMPARE(badStatus, 2);
        QVERIFY2(badErr.contains(QStringLiteral("неизвестный параметр «--bogus»")), qPrintable(badErr));
        // --config with no file after it is refused with status 2, and stderr names the option.
        const auto [noFileStatus, noFileOut, noFileErr] = run({QStringLiteral("--config")});
        QCOMPARE(noFileStatus, 2);
        QVERIFY2(noFileErr.contains(QStringLiteral("--config")), qPrintable(noFileErr));
    }

    void desktopEntry()
    {
        const QString entry = QDir(m_prefix.path()).filePath(QStringLiteral("share/applications/pricel.desktop"));
        QVERIFY(QFileInfo(entry).isFile());
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral("desktop-file-validate"), {entry});
        // This is also false when the validator is not installed, because the process never
        // starts.
        QVERIFY2(validate.waitForFinished(30000), "desktop-file-validate (desktop-file-utils) is missing");
        const QByteArray said = validate.readAll();
        // The validator must exit with 0 and print nothing, so warnings also fail the test.
        QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());

        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Whole lines are compared, so Exec must be exactly "pricel" with no arguments.
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.contains("Exec=pricel"));
        QVERIFY(lines.contains("Icon=pricel"));
    }

    void icon()
    {
        QFile file(QDir(m_prefix.path()).filePath(QStringLiteral("share/icons/hicolor/scalable/apps/pricel.svg")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader svg(&file);
        // The root element must be svg.
        QVERIFY(svg.readNextStartElement());
        QCOMPARE(svg.name(), QStringLiteral("svg"));
        // Reading to the end lets an XML error anywhere in the file set hasError.
        while (!svg.atEnd())
            svg.readNext();
        QVERIFY2(!svg.hasError(), qPrintable(svg.errorString()));
    }

private:
    // The install prefix shared by all slots; it is removed when the test object is destroyed.
    QTemporaryDir m_prefix;
};

QTEST_GUILESS_MAIN(InstallTest)
#include "install-test.moc"
