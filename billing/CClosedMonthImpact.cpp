/*
 * Estimates what a tariff edit would do to months already closed. ClosedMonths finds the YYYY-MM
 * folders with a summary.csv that overlap a period. MonthsCalling narrows them to months with a
 * chargeable call to the edited destinations. Compute and ComputeLetters apply the edit inside a
 * transaction (Trial), rebuild each month's summary or centre letters from where that month lives,
 * compare them with the closed files, and roll the transaction back. Question turns the resulting
 * changes into the prompt shown before the edit is saved.
 */
#include "billing/CClosedMonthImpact.h"

#include "billing/CArchiveYears.h"
#include "billing/CRatingStatements.h"
#include "billing/CSummaryStatement.h"
#include "export/CCentreReport.h"
#include "shell/db/DbName.h"
#include "shell/db/CSqlRunner.h"
#include "shell/db/CDbError.h"
#include "shell/db/CQueryRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A closed month's plain summary, without its header.
QList<QStringList> SummaryRows(const QString& path)
{
    // An unreadable file gives no rows, so Delta then reports every subscriber of the new summary
    // as changed.
    QFile file(path);
    QList<QStringList> rows;
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    // The first line is the header and is skipped.
    file.readLine(); // the header
    while (!file.atEnd()) {
        // Numbers and "---" only: no field of the summary is quoted.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.isEmpty())
            rows.append(line.split(QLatin1Char(',')));
    }
    return rows;
}

} // namespace

QList<QDate> CClosedMonthImpact::ClosedMonths(const QString& dir, const QDate& from, const QDate& to)
{
    // A name like 2024-13 matches the pattern but gives an invalid date, and the month is skipped
    // below.
    static const QRegularExpression name(QStringLiteral("^([0-9]{4})-([0-9]{2})$"));
    QList<QDate> months;
    if (dir.isEmpty())
        return months;
    const QDir folder(dir);
    for (const QString& entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        const QDate first(m.captured(1).toInt(), m.captured(2).toInt(), 1);
        // A month is kept unless it starts after `to` or ends before `from`. For
        // 2024-03-15..2024-04-10, both 2024-03 and 2024-04 are kept. Zero-padded names sorted by
        // QDir::Name give oldest first.
        if (!first.isValid() || first > to || first.addMonths(1).addDays(-1) < from)
            continue;
        if (QFileInfo(folder.filePath(entry + QStringLiteral("/summary.csv"))).isFile())
            months.append(first);
    }
    return months;
}

QList<QDate> CClosedMonthImpact::MonthsCalling(QSqlDatabase tariff, const QString& callRecordDatabase, CLogFile* log,
                                               const QList<QDate>& months, const QList<Destination>& destinations)
{
    QList<QDate> calling;
    // Without destinations no month can change, and no query runs.
    if (destinations.isEmpty())
        return calling;
    const CRatingStatements statements(callRecordDatabase);
    for (const QDate& first : months) {
        const QDate last = first.addMonths(1).addDays(-1);
        // An archived month is checked in its year's table, not in the current records.
        const int year = CArchiveYears::WhereMonthLives(tariff, log, callRecordDatabase, first, last);
        QStringList tests;
        // The bound values follow the placeholders in order: the period's first and last second,
        // then country, zone and zone for each destination's test.
        QVariantList values{first.toString(QStringLiteral("yyyy-MM-dd 00:00:00")),
                            last.toString(QStringLiteral("yyyy-MM-dd 23:59:59"))};
        for (const Destination& d : destinations) {
            // A call matches a destination when its country is equal and either the first three
            // digits dialled or its routed zone equal the zone code.
            tests << QStringLiteral("(connection.out_country = ? and (left(connection.calledNumber,3) = ? or "
                                    "connection.out_zone = ?))");
            values << d.country << d.zone << d.zone;
        }
        CSqlRunner runner(tariff, log);
        // exists() stops at the first matching call. Calls with a duration of 5 or less are not
        // counted.
        QSqlQuery query = runner.Open(CStatement(
            QStringLiteral("select exists(select 1 from %1 where connection.incomingCallTime between ? and ? and "
                           "connection.duration > 5 and (%2))")
                .arg(statements.SourceTable(year), tests.join(QStringLiteral(" or "))),
            values));
        if (query.next() && query.value(0).toInt() != 0)
            calling.append(first);
    }
    return calling;
}

namespace {

// Applies `edit` in a transaction, runs `measure` on what it made and rolls
// everything back: nothing of the edit stays, the window writes it only after
// the answer.
QList<CClosedMonthImpact::Month> Trial(QSqlDatabase tariff, const std::function<void(QSqlDatabase)>& edit,
                                       const std::function<QList<CClosedMonthImpact::Month>()>& measure)
{
    // If the transaction cannot begin, the function throws before `edit` runs.
    if (!tariff.transaction())
        throw CDbError(QStringLiteral("Не удалось начать транзакцию: %1").arg(tariff.lastError().text()));
    QList<CClosedMonthImpact::Month> result;
    try {
        edit(tariff);
        result = measure();
    } catch (...) {
        tariff.rollback();
        throw;
    }
    // On success the rollback is checked, and a failure throws instead of returning the
    // measurement.
    if (!tariff.rollback())
        throw CDbError(QStringLiteral("Не удалось отменить пробное изменение: %1").arg(tariff.lastError().text()));
    return result;
}

} // namespace

QList<CClosedMonthImpact::Month> CClosedMonthImpact::Compute(QSqlDatabase tariff, const QString& callRecordDatabase,
                                                             CLogFile* log, const QString& dir,
                                                             const QList<QDate>& months,
                                                             const std::function<void(QSqlDatabase)>& edit)
{
    // With no months there is nothing to measure, and no transaction is opened.
    if (months.isEmpty())
        return {};
    return Trial(tariff, edit, [&] {
        QList<Month> result;
        CSummaryStatement summary(tariff, callRecordDatabase, log);
        for (const QDate& first : months) {
            const QDate last = first.addMonths(1).addDays(-1);
            // Each month is read where it lives. Its summary runs inside the transaction, so it
            // prices the calls with the edited tariffs.
            const int year = CArchiveYears::WhereMonthLives(tariff, log, callRecordDatabase, first, last);
            QSqlQuery query = summary.Run(first, last, year, false);
            const QList<QStringList> after = CQueryTexts::Read(query).rows;
            query = QSqlQuery();
            const QString closed = QDir(dir).filePath(CMonthClose::FolderName(first) + QStringLiteral("/summary.csv"));
            // The closed summary is the "before" and the re-summed rows the "after". The letters
            // are left empty here.
            result.append({first, CMonthClose::Delta(SummaryRows(closed), after), {}});
        }
        // The summary's work tables are dropped inside the transaction, before Trial rolls it
        // back.
        summary.DropWorkTables();
        return result;
    });
}

QList<CClosedMonthImpact::Month> CClosedMonthImpact::ComputeLetters(QSqlDatabase tariff,
                                                                    const QString& callRecordDatabase, CLogFile* log,
                                                                    const QString& dir, const QList<QDate>& months,
                                                                    const std::function<void(QSqlDatabase)>& edit)
{
    static const QRegularExpression letterName(QStringLiteral("^centre-([0-9]+)\\.txt$"));
    // The total line of a letter: minutes and impulses after "ИТОГО".
    const auto totals = [](const QString& text) {
        const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines.at(i).startsWith(QStringLiteral("ИТОГО")))
                return lines.at(i).mid(5).simplified().split(QLatin1Char(' '));
        return QStringList();
    };
    if (months.isEmpty())
        return {};
    return Trial(tariff, edit, [&] {
        QList<Month> result;
        for (const QDate& first : months) {
            const QDir letters(QDir(dir).filePath(CMonthClose::FolderName(first) + QStringLiteral("/letters")));
            const QDate last = first.addMonths(1).addDays(-1);
            const int year = CArchiveYears::WhereMonthLives(tariff, log, callRecordDatabase, first, last);
            // The call table is the month's archive table when it lives there, and otherwise the
            // call records' connection table. cues_index always comes from the call records
            // database.
            const CCentreReport::Source source{
                year > 0 ? QStringLiteral("%1.connection_%2").arg(CArchiveYears::kDatabase).arg(year)
                         : DbName::Table(callRecordDatabase, QStringLiteral("connection")),
                DbName::Table(callRecordDatabase, QStringLiteral("cues_index"))};
            Month month{first, {}, {}};
            // Only files named centre-<digits>.txt are used. The digits are the centre id the
            // letter is rebuilt for.
            for (const QString& file : letters.entryList({QStringLiteral("centre-*.txt")}, QDir::Files, QDir::Name)) {
                const QRegularExpressionMatch m = letterName.match(file);
                if (!m.hasMatch())
                    continue;
                QFile closed(letters.filePath(file));
                if (!closed.open(QIODevice::ReadOnly))
                    continue;
                const QStringList before = totals(QString::fromUtf8(closed.readAll()));
                const QStringList after = totals(CCentreReport::Build(
                    tariff, source, {m.captured(1).toLongLong(), {}, {}}, first.year(), first.month(), QString()));
                // A letter is reported only when both totals have exactly two parts (minutes and
                // impulses) and they differ.
                if (before.size() == 2 && after.size() == 2 && before != after)
                    month.letters << QStringLiteral("  письмо ЦУЭС %1: %2 мин, %3 имп. → %4 мин, %5 имп.")
                                         .arg(m.captured(1), before.at(0), before.at(1), after.at(0), after.at(1));
            }
            result.append(month);
        }
        return result;
    });
}

// Months with neither changes nor letters are skipped, and a month with only letters shows its
// name and letters. With 11 changes, 8 lines are listed plus "… и ещё 3". The result is empty when
// no month has anything to show.
QString CClosedMonthImpact::Question(const QString& what, const QList<Month>& months)
{
    constexpr int kShown = 8; // subscribers listed per month
    QStringList parts;
    for (const Month& m : months) {
        if (m.changes.isEmpty() && m.letters.isEmpty())
            continue;
        if (m.changes.isEmpty()) {
            parts << QStringLiteral("%1:\n%2").arg(CMonthClose::FolderName(m.month), m.letters.join(QLatin1Char('\n')));
            continue;
        }
        QStringList lines;
        for (int i = 0; i < m.changes.size() && i < kShown; ++i) {
            const CMonthClose::Change& c = m.changes.at(i);
            lines << QStringLiteral("  %1: %2 мин, Х/Р %3 → %4 мин, Х/Р %5")
                         .arg(c.abonent)
                         .arg(c.prevMinutes)
                         .arg(c.prevXr)
                         .arg(c.minutes)
                         .arg(c.xr);
        }
        if (m.changes.size() > kShown)
            lines << QStringLiteral("  … и ещё %1").arg(m.changes.size() - kShown);
        lines += m.letters;
        parts << QStringLiteral("%1 (абонентов: %2):\n%3")
                     .arg(CMonthClose::FolderName(m.month))
                     .arg(m.changes.size())
                     .arg(lines.join(QLatin1Char('\n')));
    }
    if (parts.isEmpty())
        return {};
    return QStringLiteral("%1 изменит счета закрытых месяцев:\n\n%2\n\nЗакрытые месяцы останутся как есть, пока их не "
                          "закроют заново (close-month --force).\nСохранить изменение?")
        .arg(what, parts.join(QStringLiteral("\n\n")));
}
