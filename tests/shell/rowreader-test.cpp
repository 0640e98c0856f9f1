/*
 * Checks CRowReader against Qt's SQL driver on a live test database, both as a plain text
 * statement and as a prepared one with or without bound values. It compares field names, texts,
 * values and null flags, and the exact texts of decimals, date-times and long strings. It also
 * checks that CQueryTexts and CQueryRows read the same rows from either source. Then it checks
 * failures: a server error or KILL QUERY part-way through a result throws CDbError rather than
 * giving a short result, and an early close or a lost connection leaves a session that still
 * works. Every test shares the connection m_db and the folder m_dir that initTestCase opens.
 */
#include "shell/db/CDbError.h"
#include "shell/CLogFile.h"
#include "shell/db/CQueryRows.h"
#include "shell/db/CRowReader.h"
#include "shell/db/CSqlRunner.h"
#include "shell/FieldText.h"
#include "TestDb.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One row of every kind a statement, summary or browser result holds.
const QString kValues =
    QStringLiteral("select cast('12345678901234567890.1234567891' as decimal(30,10)) as d_long, "
                   "cast('-0.5000' as decimal(10,4)) as d_neg, cast(null as decimal(10,4)) as d_null, "
                   "cast(null as datetime) as t_null, cast(null as char) as s_null, "
                   "cast('2025-12-01 10:00:59' as datetime) as t0, "
                   "cast('2025-12-31 23:59:59.999' as datetime(3)) as t3, "
                   "cast('0099-01-02 03:04:05.123456' as datetime(6)) as t6, "
                   "cast('2026-02-28' as date) as day, cast('12:34:56' as time) as hms, "
                   "_utf8mb4'Кот-д''Ивуар, 日本, 😀' as text_mb, '' as text_empty, "
                   "-9223372036854775808 as big, cast(18446744073709551615 as unsigned) as ubig, 7 as small, "
                   "1.5e0 as dbl");

} // namespace

class RowReaderTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test function; if a check here fails, QtTest runs none of the other
    // test functions.
    void initTestCase()
    {
        PRICEL_REQUIRE_DB();
        m_db = TestDb::ProgramUser(QStringLiteral("reader"));
        QVERIFY(m_db.isOpen());
        QVERIFY(m_dir.isValid());
    }

    // The reader gives the texts and values Qt's driver gave, for the text
    // protocol (no values) and for a prepared statement (with values).
    void sameValuesAsQtDriver_data()
    {
        // bound makes the reader's statement carry a value. forcePrepared switches the reader to
        // the prepared protocol with no values, while Qt gets a form with a dummy value so that it
        // prepares too.
        QTest::addColumn<bool>("bound");
        QTest::addColumn<bool>("forcePrepared");
        QTest::newRow("text protocol") << false << false;
        QTest::newRow("prepared, values bound") << true << false;
        QTest::newRow("prepared without values") << false << true;
    }
    void sameValuesAsQtDriver()
    {
        QFETCH(bool, bound);
        QFETCH(bool, forcePrepared);
        // The extra "where ? = 1" with the value 1 keeps the single row while forcing a bound
        // value. Example: bound=false and forcePrepared=true give the reader bare kValues, and Qt
        // gets the bound form.
        const CStatement statement =
            bound ? CStatement(kValues + QStringLiteral(" from dual where ? = 1"), {1}) : CStatement(kValues);
        // Qt prepares only statements with values: compare like with like.
        const CStatement qtStatement =
            forcePrepared ? CStatement(kValues + QStringLiteral(" from dual where ? = 1"), {1}) : statement;
        // Qt's row is collected first, and q.finish() releases its result before the reader uses
        // the same connection.
        QSqlQuery q = CSqlRunner(m_db, nullptr).Open(qtStatement);
        QVERIFY(q.next());
        QList<QVariant> qtValues;
        QStringList qtTexts;
        QStringList qtFields;
        for (int i = 0; i < q.record().count(); ++i) {
            qtFields << q.record().fieldName(i);
            qtValues << q.value(i);
            qtTexts << FieldText(q.value(i));
        }
        q.finish();

        CRowReader reader(m_db, nullptr);
        if (forcePrepared)
            reader.SetProtocol(CRowReader::Protocol::Prepared);
        reader.Open(statement);
        QCOMPARE(reader.Columns(), qtValues.size());
        QVERIFY(reader.Next());
        // Each column is compared on field name, text, null flag and value; a failure message
        // shows the field and both texts or values.
        for (int i = 0; i < reader.Columns(); ++i) {
            const QString field = reader.Fields().at(i);
            QCOMPARE(reader.Fields().at(i), qtFields.at(i));
            QVERIFY2(reader.Text(i) == qtTexts.at(i), qPrintable(field + QStringLiteral(": ") + reader.Text(i) +
                                                                 QStringLiteral(" != ") + qtTexts.at(i)));
            QCOMPARE(reader.IsNull(i), qtValues.at(i).isNull());
            // A null column is checked only through IsNull above, so Value is compared only for
            // non-null columns.
            if (!qtValues.at(i).isNull())
                QVERIFY2(reader.Value(i) == qtValues.at(i),
                         qPrintable(field + QStringLiteral(": ") + reader.Value(i).toString() + QStringLiteral(" != ") +
                                    qtValues.at(i).toString()));
        }
        // kValues gives exactly one row, so a second Next must report the end.
        QVERIFY(!reader.Next());

        // The exact texts, whatever Qt does: decimals untouched, fractions cut.
        const auto text = [&](const char* name) { return reader.Fields().indexOf(QLatin1String(name)); };
        // The statement is opened again because the first pass has already used up its only row.
        reader.Open(statement);
        QVERIFY(reader.Next());
        QCOMPARE(reader.Text(text("d_long")), QStringLiteral("12345678901234567890.1234567891"));
        QCOMPARE(reader.Text(text("d_neg")), QStringLiteral("-0.5000"));
        QCOMPARE(reader.Text(text("d_null")), QString());
        QCOMPARE(reader.Text(text("t0")), QStringLiteral("2025-12-01 10:00:59"));
        // Text drops the fraction of seconds while Raw keeps the server's bytes. For example,
        // "23:59:59.999" reads as "23:59:59", and for t6 Value still keeps 123 ms of ".123456".
        QCOMPARE(reader.Text(text("t3")), QStringLiteral("2025-12-31 23:59:59"));
        QCOMPARE(reader.Raw(text("t3")), QByteArrayView("2025-12-31 23:59:59.999"));
        QCOMPARE(reader.Text(text("t6")), QStringLiteral("0099-01-02 03:04:05"));
        QCOMPARE(reader.Raw(text("t6")), QByteArrayView("0099-01-02 03:04:05.123456"));
        QCOMPARE(reader.Value(text("t6")).toDateTime().time().msec(), 123);
        QCOMPARE(reader.Text(text("day")), QStringLiteral("2026-02-28"));
        QCOMPARE(reader.Text(text("text_mb")), QStringLiteral("Кот-д'Ивуар, 日本, 😀"));
        QCOMPARE(reader.Text(text("ubig")), QStringLiteral("18446744073709551615"));
        QCOMPARE(reader.Text(text("big")), QStringLiteral("-9223372036854775808"));
        QCOMPARE(reader.ColumnKind(text("t6")), CRowReader::Kind::DateTime);
    }

    // The first and last time of a group (MIN and MAX of a date-time, as the
    // unpriced calls report them) come filled from a prepared statement too:
    // libmariadb 3.3.19 reports such a value with the length 0, which Qt's
    // driver takes for no value.
    void aggregateDateTimes_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::newRow("text protocol") << false;
        QTest::newRow("prepared, values bound") << true;
    }
    void aggregateDateTimes()
    {
        QFETCH(bool, bound);
        const QString text = QStringLiteral(
            "select g, min(t) as first_call, max(t) as last_call, min(d) as first_day from (select 1 as g, "
            "cast('2026-11-04 10:00:00' as datetime) as t, cast('2026-11-04' as date) as d union all select 1, "
            "cast('2026-11-20 23:59:59' as datetime), cast('2026-11-20' as date) union all select 2, "
            "cast(null as datetime), cast(null as date)) as x");
        // The bound form adds "g >= ?" with 1, which both groups pass, so the two forms should
        // give the same rows.
        const CStatement statement = bound ? CStatement(text + QStringLiteral(" where g >= ? group by g"), {1})
                                           : CStatement(text + QStringLiteral(" group by g"));
        CRowReader reader(m_db, nullptr);
        reader.Open(statement);
        // Column 1 is first_call and column 3 is first_day. Group 2 has only NULL times, so its
        // aggregates are NULL and CQueryTexts reads them as empty strings.
        QCOMPARE(reader.ColumnKind(1), CRowReader::Kind::DateTime);
        QCOMPARE(reader.ColumnKind(3), CRowReader::Kind::Date);
        QCOMPARE(CQueryTexts::Read(reader).rows,
                 QList<QStringList>({{"1", "2026-11-04 10:00:00", "2026-11-20 23:59:59", "2026-11-04"},
                                     {"2", "", "", ""}}));
    }

    // A text longer than the prepared statement's first buffer comes whole,
    // also after a short one and before a short one.
    void longTextsWhole()
    {
        // U+044F takes two bytes in UTF-8, so 5000 of them make 10 000 bytes.
        const QString longText = QString(5000, QChar(0x044F)); // 10 000 bytes
        CRowReader reader(m_db, nullptr);
        // The rows go short, long, short, so the text after the long one must not keep the long
        // text's length or bytes.
        reader.Open({QStringLiteral("select ? as t union all select repeat(?, 5000) union all select ?"),
                     {QStringLiteral("a"), QStringLiteral("я"), QStringLiteral("b")}});
        QStringList texts;
        while (reader.Next())
            texts << reader.Text(0);
        QCOMPARE(texts, (QStringList{QStringLiteral("a"), longText, QStringLiteral("b")}));

        // And the columns after a long one in its row, then the next row
        // (libmariadb 3.3.19 zeroes the lengths when a result is bound anew).
        reader.Open({QStringLiteral("select repeat(?, 5000) as t, ? as after union all select 'c', 'd'"),
                     {QStringLiteral("я"), QStringLiteral("after")}});
        // Row one has a long column followed by a short one; row two has only short columns.
        QCOMPARE(CQueryTexts::Read(reader).rows,
                 QList<QStringList>({{longText, QStringLiteral("after")}, {QStringLiteral("c"), QStringLiteral("d")}}));
    }

    // The readers of the flows give the rows CQueryRows/CQueryTexts gave.
    void sameRowsAsQueryRows()
    {
        // seq > 0 with the value 0 keeps all 2000 rows. Every third row has a NULL t, and q is a
        // rounded decimal, so nulls and decimals are both compared.
        const CStatement statement(QStringLiteral("select seq, cast(seq / 7 as decimal(12,4)) as q, "
                                                  "if(seq % 3 = 0, null, concat('№', seq)) as t, "
                                                  "timestamp('2025-01-01') + interval seq second as at "
                                                  "from seq_1_to_2000 where seq > ?"),
                                   {0});
        QSqlQuery q = CSqlRunner(m_db, nullptr).Open(statement);
        const CQueryTexts before = CQueryTexts::Read(q);
        q.finish();
        CRowReader reader(m_db, nullptr);
        reader.Open(statement);
        const CQueryTexts after = CQueryTexts::Read(reader);
        QCOMPARE(after.fields, before.fields);
        QCOMPARE(after.rows.size(), 2000);
        QCOMPARE(after.rows, before.rows);

        // A second pass compares typed values through CQueryRows, where the first pass compared
        // texts through CQueryTexts.
        QSqlQuery again = CSqlRunner(m_db, nullptr).Open(statement);
        const CQueryRows valuesBefore = CQueryRows::Read(again);
        again.finish();
        reader.Open(statement);
        const CQueryRows valuesAfter = CQueryRows::Read(reader);
        QCOMPARE(valuesAfter.rows, valuesBefore.rows);
    }

    // The server fails after rows were sent: an error, never a short result,
    // and the connection serves the next statement.
    void errorMidStream_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::newRow("text protocol") << false;
        QTest::newRow("prepared") << true;
    }
    void errorMidStream()
    {
        QFETCH(bool, bound);
        // The subquery gives two rows only from seq 5000 on.
        const QString text =
            QStringLiteral("select s.seq, (select 1 from seq_1_to_2 as two where two.seq = 1 or s.seq >= 5000) as x "
                           "from seq_1_to_100000 as s");
        CRowReader reader(m_db, nullptr);
        reader.Open(bound ? CStatement(text + QStringLiteral(" where s.seq > ?"), {0}) : CStatement(text));
        qint64 rows = 0;
        try {
            // The loop must end by throwing; reaching the end of the rows normally counts as a
            // failure.
            while (reader.Next())
                ++rows;
            QFAIL("the result ended without the server's error");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().contains(QStringLiteral("more than 1 row")),
                     qPrintable(e.Text() + QString::number(rows)));
        }
        // Counting between 1 and 4999 rows shows that the error came mid-stream, neither before
        // the first row nor after the whole result.
        QVERIFY2(rows > 0 && rows < 5000, qPrintable(QString::number(rows)));
        // The same reader runs another statement to show that the connection survived the error.
        reader.Open(QStringLiteral("select 42"));
        QVERIFY(reader.Next());
        QCOMPARE(reader.Text(0), QStringLiteral("42"));
    }

    // KILL QUERY from another connection (a cancelled job) stops the
    // stream with the server's text; the session stays usable.
    void killMidStream_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::newRow("text protocol") << false;
        QTest::newRow("prepared") << true;
    }
    void killMidStream()
    {
        QFETCH(bool, bound);
        // This is m_db's session id, which the kill below targets from another connection.
        const qint64 id = TestDb::ConnectionId(m_db);
        QVERIFY(id > 0);
        // The cross join makes 100 000 × 100 = 10 000 000 rows, so a kill after 1000 rows lands
        // while the server is still sending; the upper bound checked below is that total.
        const QString text =
            QStringLiteral("select a.seq, repeat('x', 100) from seq_1_to_100000 as a, seq_1_to_100 as b");
        CRowReader reader(m_db, nullptr);
        reader.Open(bound ? CStatement(text + QStringLiteral(" where a.seq > ?"), {0}) : CStatement(text));
        qint64 rows = 0;
        try {
            // From the root's connection while the server still sends, as the cancel's helper does.
            while (reader.Next())
                if (++rows == 1000)
                    TestDb::Exec(QStringLiteral("KILL QUERY %1").arg(id));
            QFAIL("the result ended without the server's error");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().contains(QStringLiteral("interrupted")), qPrintable(e.Text()));
        }
        QVERIFY2(rows >= 1000 && rows < 10000000, qPrintable(QString::number(rows)));
        // Getting the same connection id afterwards shows that the session was kept rather than
        // replaced.
        QSqlQuery q = CSqlRunner(m_db, nullptr).Open(QStringLiteral("select connection_id()"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), id);
    }

    // Stopping early drains the rest: the next statement runs.
    void closeEarly()
    {
        CRowReader reader(m_db, nullptr);
        // A prepared result is left after one row of 50 000 and a new statement is opened. Its
        // unread rows have to be drained, or the next statement could not run.
        reader.Open({QStringLiteral("select seq from seq_1_to_50000 where seq > ?"), {0}});
        QVERIFY(reader.Next());
        reader.Open(QStringLiteral("select seq from seq_1_to_50000"));
        QVERIFY(reader.Next());
        QCOMPARE(reader.Text(0), QStringLiteral("1"));
        // Close after a single row of a text result must also leave the connection free for
        // CSqlRunner.
        reader.Close();
        QSqlQuery q = CSqlRunner(m_db, nullptr).Open(QStringLiteral("select 1"));
        QVERIFY(q.next());
    }

    // The program's session: its SQL mode and connection, not a new one.
    void programSession()
    {
        // Qt's query and the reader should report the same connection id and SQL mode.
        QSqlQuery q = CSqlRunner(m_db, nullptr).Open(QStringLiteral("select connection_id(), @@session.sql_mode"));
        QVERIFY(q.next());
        const QStringList qt{q.value(0).toString(), q.value(1).toString()};
        q.finish();
        CRowReader reader(m_db, nullptr);
        reader.Open(QStringLiteral("select connection_id(), @@session.sql_mode"));
        QVERIFY(reader.Next());
        QCOMPARE((QStringList{reader.Text(0), reader.Text(1)}), qt);
    }

    void serverErrors()
    {
        CRowReader reader(m_db, nullptr);
        // A server error is thrown as CDbError for both the plain and the prepared form, and its
        // text names the table.
        QVERIFY_THROWS_EXCEPTION(CDbError, reader.Open(QStringLiteral("select * from no_such_table")));
        try {
            reader.Open({QStringLiteral("select * from no_such_table where id=?"), {1}});
            QFAIL("no error");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().contains(QStringLiteral("no_such_table")), qPrintable(e.Text()));
        }
        // Bound values stay values.
        reader.Open({QStringLiteral("select ?, ?"), {QStringLiteral("x'); drop table zone; --"), QVariant()}});
        QVERIFY(reader.Next());
        QCOMPARE(reader.Text(0), QStringLiteral("x'); drop table zone; --"));
        QVERIFY(reader.IsNull(1));
        // Named values, in the order they appear; a quoted ":a" is text.
        reader.Open(CStatement(QStringLiteral("select :b, :a, ':a'"))
                        .Bind(QStringLiteral(":a"), 1)
                        .Bind(QStringLiteral(":b"), QStringLiteral("два")));
        QVERIFY(reader.Next());
        QCOMPARE((QStringList{reader.Text(0), reader.Text(1), reader.Text(2)}),
                 (QStringList{QStringLiteral("два"), QStringLiteral("1"), QStringLiteral(":a")}));
    }

    // A connection the server ended: reopened before the statement when
    // asked; a job's session reports it lost.
    void lostConnection()
    {
        // A separate connection is opened so that killing it leaves m_db alone.
        QSqlDatabase db = TestDb::ProgramUser(QStringLiteral("reader-lost"));
        TestDb::Kill(TestDb::ConnectionId(db));
        CRowReader reader(db, nullptr);
        try {
            // With both flags false, the open must fail with text that begins with kLostDuring and
            // a newline. The plain Open that follows, on the same reader, must succeed.
            reader.Open(QStringLiteral("select 1"), false, false);
            QFAIL("no error");
        } catch (const CDbError& e) {
            QVERIFY2(e.Text().startsWith(CSqlRunner::kLostDuring + QLatin1Char('\n')), qPrintable(e.Text()));
        }
        reader.Open({QStringLiteral("select ?"), {3}});
        QVERIFY(reader.Next());
        QCOMPARE(reader.Text(0), QStringLiteral("3"));
    }

    void traceWritesTextThenValues()
    {
        const QString path = m_dir.filePath(QStringLiteral("trace.txt"));
        CLogFile log;
        QVERIFY(log.Open(path.toLocal8Bit().constData()));
        // Records the log's size right after opening, so that only the bytes added later are
        // compared.
        const qint64 opened = TestDb::ReadFile(path).size();
        log.SetTraceEnabled(true);
        CRowReader reader(m_db, &log);
        // Opening with false adds nothing to the trace. The plain Open writes the statement, then
        // a "-- values:" line with the text value quoted, both ending in CR LF.
        reader.Open({QStringLiteral("select ?, ?"), {5, QStringLiteral("д'а")}}, false);
        QCOMPARE(TestDb::ReadFile(path).size(), opened);
        reader.Open({QStringLiteral("select ?, ?"), {5, QStringLiteral("д'а")}});
        QCOMPARE(TestDb::ReadFile(path).mid(opened), QByteArray("select ?, ?\r\n-- values: 5, '\xE4'\xE0'\r\n"));
    }

private:
    // The program-user connection shared by every test function.
    QSqlDatabase m_db;
    // Holds the trace file; it is checked for validity in initTestCase.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(RowReaderTest)
#include "rowreader-test.moc"
