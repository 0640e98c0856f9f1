/*
 * Builds the Debian package once with cpack in initTestCase and then checks it with outside tools:
 * dpkg-deb for the control fields, file list, postinst script and unpacking, lintian for errors,
 * groff for the man page and bash for the completion script. Most child processes go through Exec,
 * which waits and returns a Run. The path in m_deb is the state the package checks share, so every
 * slot after initTestCase relies on it having built exactly one .deb. The man page, completion and
 * postinst checks read their files from PRICEL_SOURCE_DIR rather than from the package.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Outcome of one child process: its exit code, or -1 when it crashed or did not finish in time,
// plus its standard output and error decoded as UTF-8.
struct Run {
    int status;
    QString out, err;
};

// Runs program with args, in cwd when one is given, and waits up to ten minutes (600000 ms); on a
// timeout the result has status -1 and err names the program.
Run Exec(const QString& program, const QStringList& args, const QString& cwd = {})
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    if (!p.waitForFinished(600000))
        return {-1, {}, QStringLiteral("%1 did not finish").arg(program)};
    // The exit code counts only on a normal exit, so a crashed child reports -1 and any check for
    // status 0 fails.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The batch tool's commands and the options of each, as its usage text tells them.
QMap<QString, QStringList> UsageCommands()
{
    // The tool is run with no arguments and its usage is read from standard error; its exit status
    // is not looked at.
    const Run usage = Exec(QStringLiteral(PRICEL_CLI), {});
    QMap<QString, QStringList> commands;
    // A line must start with exactly two spaces, then a lowercase name with hyphens, then a space:
    // "  close-month [--force]" gives the key "close-month", while deeper indented lines fail at
    // the third character and are skipped.
    static const QRegularExpression line(QStringLiteral("^  ([a-z-]+) (.*)$"));
    static const QRegularExpression option(QStringLiteral("--[a-z-]+"));
    for (const QString& l : usage.err.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        QStringList options;
        // Every "--name" anywhere in the rest of the line counts, description text included.
        for (const auto& o : option.globalMatch(m.captured(2)))
            options << o.captured(0);
        // A command listed twice keeps the options of its last line, since insert replaces the
        // earlier entry.
        commands.insert(m.captured(1), options);
    }
    return commands;
}

// Reads a file of the source tree as UTF-8; a missing or unreadable file gives an empty string, so
// the contains checks on it fail instead of crashing.
QString Source(const QString& path)
{
    QFile f(QStringLiteral(PRICEL_SOURCE_DIR "/") + path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// `cpack -G DEB` makes a package that installs everything, declares what it
// needs at run time, and that lintian passes without errors.
class PackageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // cpack runs in the build folder with its CPackConfig.cmake and writes into the temporary
        // folder given by -B.
        const Run cpack =
            Exec(QStringLiteral(PRICEL_CPACK),
                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                  QStringLiteral(PRICEL_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), m_dir.path()},
                 QStringLiteral(PRICEL_BUILD_DIR));
        QVERIFY2(cpack.status == 0, qPrintable(cpack.out + cpack.err));
        const QStringList debs = QDir(m_dir.path()).entryList({QStringLiteral("*.deb")});
        // Exactly one .deb must come out, so m_deb names it without ambiguity.
        QCOMPARE(debs.size(), 1);
        m_deb = QDir(m_dir.path()).filePath(debs.first());
    }

    void metadata()
    {
        // dpkg-deb -f prints the control fields, one "Name: value" per line.
        const Run info = Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb});
        QCOMPARE(info.status, 0);
        QVERIFY2(info.out.contains(QStringLiteral("Package: pricel\n")), qPrintable(info.out));
        QVERIFY2(info.out.contains(QStringLiteral("Version: 1.01-1\n")), qPrintable(info.out));
        // Takes the text after the first "Depends: " up to the end of that line; each needed name
        // is then looked for as a substring of it.
        const QString depends = info.out.section(QStringLiteral("Depends: "), 1).section('\n', 0, 0);
        for (const char* needed : {"libqt6sql6-mysql", "qt6-translations-l10n", "adduser", "libqt6core6", "libqt6widgets6",
                                   "libqt6sql6", "libzip4", "libx11-6", "libc6", "libmariadb3 (>= 1:10.11.18)"})
            QVERIFY2(depends.contains(QLatin1String(needed)), qPrintable(needed + QStringLiteral(" in ") + depends));
    }

    void contents()
    {
        // dpkg-deb -c lists the archive in tar's long form, with each path ending its line.
        const Run list = Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
        QCOMPARE(list.status, 0);
        QStringList expected{"./usr/bin/pricel",
                             "./usr/bin/pricel-cli",
                             "./usr/share/applications/pricel.desktop",
                             "./usr/share/icons/hicolor/scalable/apps/pricel.svg",
                             "./usr/share/man/man1/pricel.1.gz",
                             "./usr/share/man/man1/pricel-cli.1.gz",
                             "./usr/share/bash-completion/completions/pricel-cli",
                             "./usr/share/doc/pricel/copyright",
                             "./usr/share/doc/pricel/changelog.Debian.gz",
                             "./usr/share/doc/pricel/examples/pricel-close-month.service",
                             "./usr/share/doc/pricel/examples/pricel-close-month.timer",
                             "./usr/share/doc/pricel/examples/pricel.ini"};
        // One template per name, e.g. "AbonStat" becomes "./usr/share/pricel/AbonStat.xltx".
        for (const char* t :
             {"AbonStat", "AbonStatGB", "AbonStatXZ", "AllAbonStat", "ConStat", "ViaStation", "ViaDown", "Unpriced"})
            expected << QStringLiteral("./usr/share/pricel/%1.xltx").arg(QLatin1String(t));
        for (const QString& path : expected)
            QVERIFY2(list.out.contains(QStringLiteral(" ") + path + QStringLiteral("\n")), qPrintable(path));
        // At least one entry must be executable by all and owned by root.
        QVERIFY2(list.out.contains(QStringLiteral("-rwxr-xr-x root/root")), qPrintable(list.out));
        QVERIFY(!list.out.contains(QStringLiteral("/usr/local")));
    }

    // The package makes the system user of the month's close and its folders.
    void makesTheUserOfTheMonthsClose()
    {
        // dpkg-deb -I with a member name prints that control script.
        const Run postinst = Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), m_deb, QStringLiteral("postinst")});
        QCOMPARE(postinst.status, 0);
        for (const char* part : {"adduser --system --group", "pricel", "/var/lib/pricel", "/etc/pricel"})
            QVERIFY2(postinst.out.contains(QLatin1String(part)), qPrintable(postinst.out));
        // sh -n only parses the script and runs nothing; it checks the source copy, not the
        // packaged one.
        const Run syntax = Exec(QStringLiteral("sh"), {QStringLiteral("-n"), QStringLiteral(PRICEL_SOURCE_DIR "/dist/postinst")});
        QCOMPARE(syntax.status, 0);
    }

    // Installed (unpacked into a throw-away root), the tool looks for its
    // settings in the places README names, says which it tried, and reads
    // the package's commented example as it stands.
    void installedToolFindsItsSettings()
    {
        QTemporaryDir root;
        // dpkg-deb -x only unpacks the files; no maintainer script runs.
        QCOMPARE(Exec(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, root.path()}).status, 0);
        const QString tool = root.filePath(QStringLiteral("usr/bin/pricel-cli"));
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the per-user config lookup at the temporary config folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // Unlike Exec, this run sets the environment and working folder, waits at most 60 s and
        // takes the exit code without checking how the process ended.
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(config.path());
            p.start(tool, args);
            p.waitForFinished(60000);
            return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
        };
        // Only done when no system-wide file exists, since one there would be found and the run
        // would not end with status 2.
        if (!QFile::exists(QStringLiteral("/etc/pricel/pricel.ini"))) {
            const Run none = run({QStringLiteral("check")});
            QCOMPARE(none.status, 2);
            // All three places must be named in the error: next to the binary, under
            // XDG_CONFIG_HOME, and in /etc.
            for (const QString& place : {root.filePath(QStringLiteral("usr/bin/pricel.ini")),
                                         config.filePath(QStringLiteral("pricel/pricel.ini")),
                                         QStringLiteral("/etc/pricel/pricel.ini")})
                QVERIFY2(none.err.contains(place), qPrintable(none.err));
        }
        QVERIFY(QDir(config.path()).mkpath(QStringLiteral("pricel")));
        const QString ini = config.filePath(QStringLiteral("pricel/pricel.ini"));
        QVERIFY(QFile::copy(root.filePath(QStringLiteral("usr/share/doc/pricel/examples/pricel.ini")), ini));
        // The copy is made readable and writable by its owner only.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Found and read without a problem: the run goes on to the server
        // (none answers on the example's port here, or it refuses the login).
        const Run found = run({QStringLiteral("check")});
        // Status 3 and no complaint about the settings file ("Файл настроек") show the file was
        // found and parsed.
        QVERIFY2(found.status == 3 && !found.err.contains(QStringLiteral("Файл настроек")), qPrintable(found.err));
        const Run version = run({QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QStringLiteral("pricel-cli 1.01\n"));
    }

    void lintianFindsNoError()
    {
        // With --fail-on error lintian's exit status is non-zero on any error; its "E: " tags are
        // checked as well.
        const Run lintian =
            Exec(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), m_deb});
        // lintian's full output is logged on every run, pass or fail.
        qInfo().noquote() << "lintian:" << lintian.out << lintian.err;
        QVERIFY2(lintian.status == 0, qPrintable(lintian.out + lintian.err));
        QVERIFY2(!lintian.out.contains(QStringLiteral("E: ")), qPrintable(lintian.out));
    }

    // The man page names every command and option the tool's usage lists,
    // and every exit status; the completion offers them.
    void manPageAndCompletionCoverTheTool()
    {
        const QMap<QString, QStringList> commands = UsageCommands();
        // At least 11 commands guards against a usage text the pattern no longer parses.
        QVERIFY(commands.size() >= 11);
        const QString man = Source(QStringLiteral("dist/pricel-cli.1"));
        const QString completion = Source(QStringLiteral("dist/pricel-cli.bash-completion"));
        // roff writes hyphens as "\-", so names are searched in an unescaped copy; the exit status
        // check below uses the raw text.
        const QString unescaped = QString(man).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        for (auto it = commands.begin(); it != commands.end(); ++it) {
            QVERIFY2(unescaped.contains(QStringLiteral(".B ") + it.key()), qPrintable(it.key()));
            // A command counts as offered when it has its own case branch setting options, or
            // appears first or later in a "|"-separated case pattern.
            QVERIFY2(completion.contains(QStringLiteral("        %1) options=").arg(it.key())) ||
                         completion.contains(QStringLiteral("%1 |").arg(it.key())) ||
                         completion.contains(QStringLiteral("| %1)").arg(it.key())),
                     qPrintable(it.key()));
            for (const QString& option : it.value()) {
                QVERIFY2(unescaped.contains(option), qPrintable(it.key() + ' ' + option));
                // A command whose branch sets options="" is exempt from the completion part of the
                // option check.
                if (!completion.contains(QStringLiteral("        %1) options=\"\"").arg(it.key())))
                    QVERIFY2(completion.contains(option), qPrintable(it.key() + ' ' + option));
            }
        }
        for (const char* status : {"0", "2", "3", "4", "6"})
            QVERIFY2(man.contains(QStringLiteral(".TP\n.B %1\n").arg(QLatin1String(status))), status);
        // groff preprocesses with -k, turns on all warnings with -ww and discards output with -z;
        // any warning on standard error fails the check.
        const Run lint =
            Exec(QStringLiteral("groff"),
                 {QStringLiteral("-k"), QStringLiteral("-Tutf8"), QStringLiteral("-man"), QStringLiteral("-ww"),
                  QStringLiteral("-z"), QStringLiteral(PRICEL_SOURCE_DIR "/dist/pricel-cli.1")});
        QVERIFY2(lint.status == 0 && lint.err.isEmpty(), qPrintable(lint.err));
    }

    // The completion as bash runs it (bash-completion's helpers stubbed).
    void completion_data()
    {
        // Each row is a command line being typed and the single completion expected for its last
        // word.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("commands") << "pricel-cli clo"
                                  << "close-month";
        QTest::newRow("after --config") << "pricel-cli --config x.ini unp"
                                        << "unpriced";
        QTest::newRow("options") << "pricel-cli close-month --f"
                                 << "--force";
        QTest::newRow("kinds") << "pricel-cli directions --kind d"
                               << "down";
    }
    void completion()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        // Stubs the bash-completion helpers, sources the script, splits the line into COMP_WORDS
        // and points COMP_CWORD at its last word; for "pricel-cli clo" that is word 1, cur "clo".
        // It then calls _pricel_cli and prints COMPREPLY joined by spaces.
        const QString script =
            QStringLiteral(
                "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; cur=${COMP_WORDS[COMP_CWORD]}; "
                "prev=${COMP_WORDS[COMP_CWORD-1]}; }; _filedir() { :; }; complete() { :; }; source '%1'; "
                "COMP_WORDS=(%2); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _pricel_cli; echo \"${COMPREPLY[*]}\"")
                .arg(QStringLiteral(PRICEL_SOURCE_DIR "/dist/pricel-cli.bash-completion"), line);
        const Run bash = Exec(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        QCOMPARE(bash.status, 0);
        // Comparing the whole trimmed output means exactly one candidate must be offered.
        QCOMPARE(bash.out.trimmed(), expected);
    }

private:
    // Lives as long as the test object, so the .deb stays for every slot after initTestCase.
    QTemporaryDir m_dir;
    QString m_deb;
};

QTEST_GUILESS_MAIN(PackageTest)
#include "package-test.moc"
