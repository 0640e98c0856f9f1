#include "export/CDialerLink.h"

#include <QProcess>
#include <QTest>

// Runs under Xvfb (xvfb-run in the test list) with a fake dialer window.
class DialerLinkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (the test list runs this under xvfb-run)");
    }

    void postsToTheDialerWindow()
    {
        QProcess dialer;
        dialer.start(QStringLiteral(PRICEL_FAKE_DIALER), {});
        QVERIFY(dialer.waitForStarted());
        // Sending before the window is mapped could miss it.
        while (!dialer.canReadLine())
            QVERIFY2(dialer.waitForReadyRead(30000), "the fake dialer did not map its window");
        QCOMPARE(dialer.readLine(), QByteArray("mapped\n"));

        QVERIFY(!CDialerLink::Post("Dialer2")); // another title is no dialer
        QVERIFY(CDialerLink::Post());
        QVERIFY(dialer.waitForFinished(30000));
        QCOMPARE(dialer.readAllStandardOutput(), QByteArray(CDialerLink::kMessageAtom) + " 0x401 100 200\n");
    }

    void noWindow() { QVERIFY(!CDialerLink::Post()); }

    void noDisplay()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        const bool posted = CDialerLink::Post();
        qputenv("DISPLAY", display);
        QVERIFY(!posted);
    }
};

QTEST_GUILESS_MAIN(DialerLinkTest)
#include "dialer-link-test.moc"
