/*
 * Checks FieldText against a table of QVariant values. Date-times must read "yyyy-MM-dd HH:mm:ss"
 * with milliseconds dropped, dates and times their ISO forms, and invalid, null or empty values an
 * empty string. Numbers and text must come out as their plain text. For years outside 0001 to 9999
 * the expected text is produced by QDateTime::toString with the same format, so FieldText must
 * match Qt there exactly.
 */
#include "shell/FieldText.h"

#include <QDateTime>
#include <QTest>

// Field texts are written by hand for speed; they must stay what Qt's
// formats gave: the same text for every kind of value, edge years included.
class FieldTextTest : public QObject {
    Q_OBJECT
private slots:
    void texts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        const QTime noon(12, 0);
        // Each part is zero-padded: month 1, hour 7 and minute 8 become "01", "07" and "08".
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 1, 5), QTime(7, 8, 9))) << "2026-01-05 07:08:09";
        QTest::newRow("midnight") << QVariant(QDateTime(QDate(2025, 12, 31), QTime(0, 0))) << "2025-12-31 00:00:00";
        // 999 ms are cut off, not rounded; rounding would move 23:59:59.999 into 1 March.
        QTest::newRow("milliseconds dropped")
            << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999))) << "2024-02-29 23:59:59";
        // The year is padded to four digits, so year 1 reads "0001".
        QTest::newRow("year one") << QVariant(QDateTime(QDate(1, 1, 1), noon)) << "0001-01-01 12:00:00";
        // Five-digit and negative years take their expected text from Qt's own formatter, whatever
        // form it uses.
        QTest::newRow("five-digit year") << QVariant(QDateTime(QDate(10000, 1, 1), noon))
                                         << QDateTime(QDate(10000, 1, 1), noon).toString("yyyy-MM-dd HH:mm:ss");
        QTest::newRow("year before Christ") << QVariant(QDateTime(QDate(-44, 3, 15), noon))
                                            << QDateTime(QDate(-44, 3, 15), noon).toString("yyyy-MM-dd HH:mm:ss");
        QTest::newRow("invalid date-time") << QVariant(QDateTime()) << "";
        QTest::newRow("date") << QVariant(QDate(2026, 11, 30)) << "2026-11-30";
        QTest::newRow("invalid date") << QVariant(QDate()) << "";
        QTest::newRow("time") << QVariant(QTime(9, 5, 7)) << "09:05:07";
        QTest::newRow("invalid time") << QVariant(QTime()) << "";
        // This value has the QDateTime type but holds no value; it must read empty like an invalid
        // date-time.
        QTest::newRow("null date-time") << QVariant(QMetaType::fromType<QDateTime>()) << "";
        QTest::newRow("nothing") << QVariant() << "";
        QTest::newRow("number") << QVariant(qint64(-42)) << "-42";
        // Decimal text is passed through as given, trailing zeros included.
        QTest::newRow("decimal text") << QVariant(QStringLiteral("4.8000")) << "4.8000";
        QTest::newRow("text") << QVariant(QStringLiteral("Россия")) << "Россия";
    }
    void texts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(FieldText(value), text);
    }
};

QTEST_GUILESS_MAIN(FieldTextTest)
#include "fieldtext-test.moc"
