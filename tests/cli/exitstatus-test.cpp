/*
 * Checks that CCliApp turns whatever a command throws into an exit status, with the reason on the
 * error stream and nothing on the output stream. CFailingCommand, registered under the name
 * "fail", runs the throwing function that each data row supplies, and `everyFailureHasItsStatus`
 * runs it through `CCliApp::Run` with string-backed streams. `initTestCase` first writes the
 * config file that every run is pointed at with `--config`. `kindsMapToDocumentedStatuses` checks
 * `ExitStatus` for each kind directly, and checks that `Usage` lists the same statuses.
 */
#include "cli/CCliApp.h"
#include "export/C2Excel.h"
#include "shell/db/CDbError.h"
#include "shell/jobs/CJobContext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <functional>

// QTest data columns and QFETCH can only hold types registered with the meta-type system, so the
// throwing lambdas need this declaration.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// A command that fails as the test tells it, without a server.
class CFailingCommand : public CCliCommand {
public:
    explicit CFailingCommand(std::function<void()> fail)
        : m_fail(std::move(fail))
    {
    }
    QString Name() const override { return QStringLiteral("fail"); }
    QString Synopsis() const override { return {}; }
    QString Summary() const override { return QStringLiteral("fails"); }
    // The context is ignored: the command only calls the stored function.
    int Run(CCliContext&, const QCommandLineParser&) override
    {
        m_fail();
        // Every data row throws, so this return is never reached in these tests.
        return CCliContext::kOk;
    }

private:
    std::function<void()> m_fail;
};

} // namespace

class ExitStatusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile ini(m_dir.filePath(QStringLiteral("pricel.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // This is the file that each run reads through `--config`; the test's assertions depend
        // only on what the command throws.
        ini.write("[DataBase]\nhost=127.0.0.1\nport=3306\nusername=u\npassword=p\ndbname=tivar_tarif\n"
                  "db_country_name=tivar\n[Application]\ndebug=0\nfontSize=8\n");
        QVERIFY(ini.flush());
    }

    // Whatever a command throws becomes the documented exit status, with
    // the reason on standard error; a kind without a status of its own
    // (one added later, a fault of the tool) is 1, never an abort.
    void everyFailureHasItsStatus_data()
    {
        QTest::addColumn<std::function<void()>>("fail");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused statement")
            << std::function<void()>([] { throw CDbError(QStringLiteral("Table 'x' doesn't exist")); }) << 3
            << "Table 'x' doesn't exist";
        QTest::newRow("connection lost") << std::function<void()>([] {
            throw CDbError(QStringLiteral("Связь потеряна"), CError::Kind::ConnectionLost);
        }) << 3 << "Связь потеряна";
        QTest::newRow("file") << std::function<void()>([] { throw CFileError(QStringLiteral("Диск полон")); }) << 4
                              << "Диск полон";
        QTest::newRow("workbook") << std::function<void()>([] { throw CExportError(QStringLiteral("Нет шаблона")); })
                                  << 4 << "Нет шаблона";
        QTest::newRow("bad input") << std::function<void()>([] { throw CInputError(QStringLiteral("Не то число")); })
                                   << 2 << "Не то число";
        // The expected text comes from CJobCancelled itself, since it is thrown without a message.
        QTest::newRow("cancelled") << std::function<void()>([] { throw CJobCancelled(); }) << 1 << "Работа прервана";
        QTest::newRow("unknown kind") << std::function<void()>([] {
            // The value 99 is cast past the listed kinds, so this row checks the fallback status
            // of 1 rather than a mapped one.
            throw CError(static_cast<CError::Kind>(99), QStringLiteral("Новый вид"));
        }) << 1 << "Новый вид";
        QTest::newRow("other exception") << std::function<void()>([] { throw std::logic_error("broken invariant"); })
                                         << 1 << "broken invariant";
        QTest::newRow("not an exception")
            << std::function<void()>([] { throw 42; }) << 1 << "Внутренняя ошибка программы";
    }
    void everyFailureHasItsStatus()
    {
        QFETCH(std::function<void()>, fail);
        QFETCH(int, status);
        QFETCH(QString, said);
        // Each row gets a fresh app, so only one command named "fail" is ever registered.
        CCliApp app;
        app.AddCommand(std::make_unique<CFailingCommand>(fail));
        QString out, err;
        // Streams over the QStrings capture what the app writes, without touching the process's
        // real stdout or stderr.
        QTextStream outStream(&out), errStream(&err);
        // The first argument is the program name, as in argv; the last one selects CFailingCommand
        // by its `Name()`.
        const int got = app.Run({QStringLiteral("pricel-cli"), QStringLiteral("--config"),
                                 m_dir.filePath(QStringLiteral("pricel.ini")), QStringLiteral("fail")},
                                outStream, errStream);
        QCOMPARE(got, status);
        QVERIFY2(err.contains(said), qPrintable(err));
        // A failure must not leave partial output where a script would read results.
        QVERIFY(out.isEmpty());
    }

    // The statuses the usage text documents, each kind mapped once.
    void kindsMapToDocumentedStatuses()
    {
        QCOMPARE(CCliApp::ExitStatus(CError::Kind::Database), 3);
        QCOMPARE(CCliApp::ExitStatus(CError::Kind::ConnectionLost), 3);
        QCOMPARE(CCliApp::ExitStatus(CError::Kind::File), 4);
        QCOMPARE(CCliApp::ExitStatus(CError::Kind::BadInput), 2);
        QCOMPARE(CCliApp::ExitStatus(CError::Kind::Cancelled), 1);
        QCOMPARE(CCliApp::ExitStatus(static_cast<CError::Kind>(99)), 1);
        const QString usage = CCliApp().Usage();
        // Matching phrases from the usage text ties the numbers checked above to what users are
        // told.
        for (const char* documented : {"2 bad arguments", "3 a database error", "4 a file", "1 any other failure"})
            QVERIFY2(usage.contains(QLatin1String(documented)), documented);
    }

private:
    // The directory lives as long as the test object, so the config file written in `initTestCase`
    // exists for every slot.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(ExitStatusTest)
#include "exitstatus-test.moc"
