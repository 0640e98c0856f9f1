#include "cli/CProgressLine.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextStream>

class ProgressLineTest : public QObject {
    Q_OBJECT
private slots:
    // On a terminal the line is rewritten in place and emptied at the end;
    // elsewhere (a file, a pipe) nothing at all is written.
    void rewrittenInPlaceOnlyOnATerminal_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("terminal") << true
                                  << QStringLiteral("\rСводная  T\x1b[K"
                                                    "\rЧтение строк  T  Строк: 1\u00a0500\x1b[K"
                                                    "\rЧтение строк  T  Строк: 1\u00a0500\x1b[K"
                                                    "\r\x1b[K");
        QTest::newRow("file or pipe") << false << QString();
    }
    void rewrittenInPlaceOnlyOnATerminal()
    {
        QFETCH(bool, terminal);
        QFETCH(QString, expected);
        QString written;
        {
            QTextStream err(&written);
            CProgressLine line(err, terminal);
            const CJobContext::ProgressSink sink = line.Sink();
            sink(QStringLiteral("Сводная"), -1);
            sink(QStringLiteral("Чтение строк"), 1500);
            // A stage without a count keeps the count it has.
            sink(QStringLiteral("Чтение строк"), -1);
        }
        // The time so far is whatever the clock said.
        written.replace(QRegularExpression(QStringLiteral("\\d+:\\d\\d")), QStringLiteral("T"));
        QCOMPARE(written, expected);
    }
};

QTEST_GUILESS_MAIN(ProgressLineTest)
#include "progressline-test.moc"
