/*
 * Closes a billing month into a folder of files. Run refuses a month that is not over, takes a
 * per-month lock file and removes leftovers of killed runs. It then has Build fill a hidden
 * .NAME.partial-PID folder, syncs it and renames it to NAME, moving an earlier close aside under a
 * .replaced-stamp name. Build copies the month's and the previous month's calls into one temporary
 * table. From that copy it writes the summaries, direction statistics, unpriced calls, comparison,
 * reconciliation, tariff dumps, a delta against any earlier close, the run info and the centres'
 * letters, then the manifests.
 */
#include "billing/CMonthClose.h"

#include "export/C2Excel.h"
#include "export/CWorkbookSave.h"
#include "billing/CBillComparison.h"
#include "export/CCentreReport.h"
#include "shell/db/CDbError.h"
#include "stats/CDirectionStatistics.h"
#include "shell/GridText.h"
#include "shell/jobs/CJobContext.h"
#include "shell/db/CQueryRows.h"
#include "shell/CReplacingFile.h"
#include "export/CRowSource.h"
#include "billing/CSummaryStatement.h"
#include "billing/CUnpricedCalls.h"
#include "billing/CReconciliation.h"
#include "shell/CDecimalSum.h"
#include "shell/db/CSqlRunner.h"
#include "shell/CError.h"
#include "shell/EscapedText.h"
#include "shell/CLogFile.h"
#include "shell/db/CSessionSettings.h"
#include "shell/db/CWorkTables.h"
#include "shell/db/DbName.h"
#include "billing/CArchiveYears.h"
#include "billing/CRatingStatements.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMap>
#include <QScopeGuard>
#include <QSysInfo>
#include <QSqlQuery>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, int code)
{
    // Always throws CExportError, with the text for the errno `code`.
    throw CExportError(QStringLiteral("%1 %2: %3").arg(what, path, CReplacingFile::Reason(code)));
}

// A folder's entries reach the disk: after the files in it were written, and
// after a rename in it.
void SyncFolder(const QString& path)
{
    // fsync on a directory opened read-only makes its entries (new files, renames) durable. errno
    // is saved before close() can overwrite it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        Fail(QStringLiteral("Не удалось записать папку"), path, code);
    }
    ::close(fd);
}

// Header first, each field passed through GridText::CsvField, fields joined with commas and lines
// ended with LF, all as UTF-8. The tariff files of a re-close are later compared byte for byte
// with these exact bytes.
QByteArray CsvBytes(const QStringList& header, const QList<QStringList>& rows)
{
    QString text;
    auto line = [&text](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << GridText::CsvField(f); // RFC 4180, with the batch tool's LF line ends
        text += quoted.join(QLatin1Char(',')) + QLatin1Char('\n');
    };
    line(header);
    for (const QStringList& row : rows)
        line(row);
    return text.toUtf8();
}

// The tariff tables as the close keeps them: what each holds for the month.
struct TariffTable {
    QString file;
    QString what; // for the delta's reason
    QString select;
    // The first bound value is the month's last second and the second its first second. A price
    // period therefore counts when it starts by the month's end and ends at or after its start,
    // that is, when it overlaps the month.
    bool dated = false; // bound: the month's last and first second
};

// Built once. Its order is the order in which the tariff files are written and compared.
const QList<TariffTable>& TariffTables()
{
    static const QList<TariffTable> tables{
        {QStringLiteral("tariffs-groups.csv"), QStringLiteral("группы"),
         QStringLiteral("select id, cast(date as char) as date, tariff_xr, tariff_gb, imp_cnt, name from "
                        "tivar_tarif.group_tariff order by id")},
        {QStringLiteral("tariffs-periods.csv"), QStringLiteral("периоды цен"),
         QStringLiteral("select id, id_tariff, tariff_xr, tariff_gb, imp_cnt, cast(period_start as char) as "
                        "period_start, cast(period_end as char) as period_end from tivar_tarif.group_tariff_data "
                        "where period_start <= ? and period_end >= ? order by id_tariff, period_start, id"),
         true},
        {QStringLiteral("tariffs-zones.csv"), QStringLiteral("зоны"),
         QStringLiteral("select country, zone, ind, id_tariff from tivar_tarif.zone order by country, zone, ind, "
                        "id_tariff")},
        {QStringLiteral("tariffs-countries.csv"), QStringLiteral("страны"),
         QStringLiteral("select id, country, groups, name from tivar_tarif.country order by country, id")},
    };
    return tables;
}

// With DayEnd, gives a day's first and last second as bound text, e.g. "2024-03-31 23:59:59".
QString DayStart(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

QString DayEnd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59");
}

// A CSV file the close wrote (RFC 4180, LF), without its header; empty when
// it is missing or unreadable (an older close had fewer files).
QList<QStringList> ReadCsv(const QString& path)
{
    // A missing or unreadable file gives no rows, just like an empty one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // A quoted field may hold commas, LF and "" for one quote; outside quotes a comma ends the
    // field, LF ends the row and CR is dropped. For example, a,"b""c" followed by LF gives ["a",
    // "b\"c"].
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            field.clear();
            rows.append(row);
            row.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // A last line without LF still becomes a row. A file ending in LF adds no empty row.
    if (!field.isEmpty() || !row.isEmpty())
        rows.append(row << field);
    // The first row is the header and is dropped.
    if (!rows.isEmpty())
        rows.removeFirst();
    return rows;
}

// Calls and minutes (each call once) per caller, from the reconciliation's
// per-caller lines.
QHash<QString, QPair<qint64, qint64>> CallsByCaller(const QList<QStringList>& lines)
{
    QHash<QString, QPair<qint64, qint64>> calls;
    for (const QStringList& line : lines) {
        // Several lines of one caller add up, column 3 as calls and column 4 as minutes. The
        // columns are taken by position, in both the earlier close's file and the new rows.
        QPair<qint64, qint64>& c = calls[line.value(0)];
        c.first += line.value(3).toLongLong();
        c.second += line.value(4).toLongLong();
    }
    return calls;
}

QString UserName()
{
    // The name of the effective user, or its numeric uid when it has no passwd entry.
    if (const passwd* pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// The month's calls as the close reads them: a temporary table of the
// tariff connection.
const QString kCallCopy = QStringLiteral("month_calls");

QString Month(const QDate& month)
{
    // e.g. 2024-03-01 gives "2024-03", the month folder's name.
    return month.toString(QStringLiteral("yyyy-MM"));
}

} // namespace

QString CMonthClose::FolderName(const QDate& month)
{
    return Month(month);
}

const QStringList CMonthClose::kDeltaFields{
    QStringLiteral("abonent"), QStringLiteral("prev_minutes"), QStringLiteral("prev_xr_price"),
    QStringLiteral("prev_gb_price"), QStringLiteral("minutes"), QStringLiteral("xr_price"),
    QStringLiteral("gb_price"), QStringLiteral("reason"),
};

QList<CMonthClose::Change> CMonthClose::Delta(const QList<QStringList>& before, const QList<QStringList>& after)
{
    // Summary rows: abonent, duration_min, xr_price, gb_price; no price is 0.
    struct Bill {
        // Amounts are summed as CDecimalSum and only converted to two decimals for the comparison.
        qint64 minutes = 0;
        CDecimalSum xr, gb;
    };
    auto bills = [](const QList<QStringList>& rows) {
        QMap<QString, Bill> map;
        for (const QStringList& row : rows) {
            Bill& b = map[row.value(0)];
            b.minutes += row.value(1).toLongLong();
            b.xr.Add(row.value(2));
            b.gb.Add(row.value(3));
        }
        return map;
    };
    // Two decimals, as the comparison and the letters show amounts.
    const auto money = [](const CDecimalSum& s) {
        // An empty sum (no prices) shows as 0.00. Amounts that differ by less than half a cent
        // format alike, so they are not reported as changes.
        return QString::number(s.IsEmpty() ? 0.0 : s.Text().toDouble(), 'f', 2);
    };
    const QMap<QString, Bill> was = bills(before);
    const QMap<QString, Bill> is = bills(after);
    QStringList abonents = was.keys() + is.keys();
    std::sort(abonents.begin(), abonents.end());
    // Sorted and deduplicated union of both months' subscribers, so the changes come out in
    // subscriber order.
    abonents.erase(std::unique(abonents.begin(), abonents.end()), abonents.end());
    QList<Change> changes;
    for (const QString& abonent : abonents) {
        const Bill b = was.value(abonent);
        const Bill n = is.value(abonent);
        // A subscriber present on one side only gets 0 minutes and 0.00 amounts on the other. The
        // reason is left empty for Build to fill.
        Change c{abonent, b.minutes, n.minutes, money(b.xr), money(b.gb), money(n.xr), money(n.gb), {}};
        if (c.prevMinutes != c.minutes || c.prevXr != c.xr || c.prevGb != c.gb)
            changes.append(c);
    }
    return changes;
}

CMonthClose::CMonthClose(Inputs inputs)
    : m_in(std::move(inputs))
{
}

void CMonthClose::WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    // Inside the hidden folder nobody reads the file before the folder's
    // rename, so it is written in place; every step is checked.
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes creation fail if the file already exists, so a file is never written over. Each
    // file goes into the freshly made work folder.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail(QStringLiteral("Не удалось создать файл"), path, errno);
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    // write() may write only part of the bytes, so the loop continues from where it stopped. EINTR
    // is retried, and a write of 0 bytes is reported as ENOSPC.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : ENOSPC;
            ::close(fd);
            Fail(QStringLiteral("Не удалось записать файл"), path, code);
        }
        data += n;
        left -= n;
    }
    // fsync before close, so the data is on disk before the folder is synced and renamed.
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        Fail(QStringLiteral("Не удалось записать файл"), path, code);
    }
    if (::close(fd) != 0)
        Fail(QStringLiteral("Не удалось записать файл"), path, errno);
}

QString CMonthClose::NotClosable(const QDate& month, const QDateTime& now)
{
    const QString name = FolderName(month);
    // Months before kFirstYear are refused.
    if (month.year() < kFirstYear)
        return QStringLiteral("Месяц %1 не закрыть: вызовы ведутся с %2 года").arg(name).arg(kFirstYear);
    // The month's last second is past once its next month has begun.
    const QDateTime end(month.addMonths(1), QTime(0, 0));
    if (now < end)
        return QStringLiteral("Месяц %1 ещё не закончился: закрыть (и сравнить) можно только прошедший месяц, "
                              "этот — не раньше %2")
            .arg(name, end.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return {};
}

CMonthClose::Result CMonthClose::Run(const QString& outDir, const QDate& month, bool force, CJobContext* job)
{
    const QString name = FolderName(month);
    if (const QString why = NotClosable(month, QDateTime::currentDateTime()); !why.isEmpty())
        throw CInputError(why);
    if (!QDir().mkpath(outDir))
        throw CExportError(QStringLiteral("Не удалось создать папку %1").arg(outDir));
    // An absolute folder, so the lock, work and final paths do not depend on the working
    // directory.
    const QDir out(QFileInfo(outDir).absoluteFilePath());

    // One close of a month at a time, whichever process runs it.
    const QString lockPath = out.filePath(QStringLiteral(".%1.lock").arg(name));
    QLockFile lock(lockPath);
    // Age never makes the lock stale, and tryLock(0) does not wait for it.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        // LockFailedError means another process holds the lock, whose PID is named when the lock
        // file tells. Any other error means the lock file could not be created in the folder.
        if (lock.error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host, app;
            const bool known = lock.getLockInfo(&pid, &host, &app);
            throw Busy(QStringLiteral("Месяц %1 сейчас закрывает другой процесс%2; этот запуск ничего не изменил "
                                      "(блокировка %3)")
                           .arg(name, known ? QStringLiteral(" (PID %1)").arg(pid) : QString(), lockPath)
                           .toStdString());
        }
        throw CExportError(QStringLiteral("Не удалось создать файл блокировки в папке %1: %2")
                               .arg(out.path(), CReplacingFile::Reason(CReplacingFile::FolderWriteError(out.path()))));
    }

    // What a killed run left behind; under the lock none of it is in use.
    for (const QString& stale :
         out.entryList({QStringLiteral(".%1.partial-*").arg(name)}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(out.filePath(stale)).removeRecursively();

    Result result;
    result.folder = out.filePath(name);
    // With --force an existing close is passed to Build as the earlier one, for the delta; without
    // it, the run stops before writing anything.
    const bool closed = QFileInfo::exists(result.folder);
    if (closed && !force)
        throw AlreadyClosed(QStringLiteral("Месяц %1 уже закрыт: %2 (--force закроет его заново, прежняя папка "
                                           "останется под датированным именем)")
                                .arg(name, result.folder)
                                .toStdString());

    // The leading dot hides the work folder. The PID keeps runs apart, and the stale-folder sweep
    // above removes such folders for any PID.
    const QString work =
        out.filePath(QStringLiteral(".%1.partial-%2").arg(name).arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(work))
        throw CExportError(QStringLiteral("Не удалось создать папку %1").arg(work));
    try {
        Build(work, month, closed ? result.folder : QString(), job, result);
        SyncFolder(work);
        if (job)
            job->SetStage(QStringLiteral("Папка ") + result.folder);
        // An earlier close is moved aside under a second-resolution stamp, adding -2, -3 … while a
        // name is taken. e.g. 2024-03.replaced-20240405-101500-2. isSymLink() also catches a
        // dangling link, which exists() does not see.
        if (QFileInfo::exists(result.folder)) {
            // Two re-closes within a second must not meet on one name.
            const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            result.replaced = out.filePath(QStringLiteral("%1.replaced-%2").arg(name, stamp));
            for (int n = 2; QFileInfo(result.replaced).exists() || QFileInfo(result.replaced).isSymLink(); ++n)
                result.replaced = out.filePath(QStringLiteral("%1.replaced-%2-%3").arg(name, stamp).arg(n));
            if (std::rename(QFile::encodeName(result.folder).constData(),
                            QFile::encodeName(result.replaced).constData()) != 0)
                Fail(QStringLiteral("Не удалось переименовать папку"), result.folder, errno);
        }
        // If the work folder cannot take the month's name, the earlier close is renamed back, and
        // the first error is reported.
        if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(result.folder).constData()) != 0) {
            const int code = errno;
            if (!result.replaced.isEmpty()) // the old month back in its place
                std::rename(QFile::encodeName(result.replaced).constData(),
                            QFile::encodeName(result.folder).constData());
            Fail(QStringLiteral("Не удалось переименовать папку"), work, code);
        }
    } catch (...) {
        // Any failure removes the work folder, so a failed run leaves no partial month behind.
        QDir(work).removeRecursively();
        throw;
    }
    // Syncs the output folder so both renames reach the disk.
    SyncFolder(out.path());
    return result;
}

void CMonthClose::Build(const QString& dir, const QDate& month, const QString& earlier, CJobContext* job,
                        Result& result)
{
    QList<File>& files = result.files;
    const QDir folder(dir);
    const QDate from = month;
    const QDate to = month.addMonths(1).addDays(-1);
    auto stage = [job](const QString& text) {
        if (job)
            job->SetStage(text);
    };
    auto added = [&](const QString& name, qint64 rows) {
        // The size is read from the disk, so `added` must follow the file's write.
        files.append({name, rows, QFileInfo(folder.filePath(name)).size()});
    };
    // The bytes of each CSV written, for the comparison with an earlier close.
    QHash<QString, QByteArray> written;
    // Only CSV files are kept in `written`. Workbooks, the DBF and the letters are not compared
    // with an earlier close.
    auto csv = [&](const QString& name, const QStringList& header, const QList<QStringList>& rows) {
        stage(QStringLiteral("Файл ") + name);
        const QByteArray bytes = CsvBytes(header, rows);
        WriteWholeFile(folder.filePath(name), bytes);
        written.insert(name, bytes);
        added(name, rows.size());
    };
    auto workbook = [&](const QString& name, const QString& templateFile, qint64 rows,
                        const std::function<void(C2Excel&)>& fill) {
        stage(QStringLiteral("Книга ") + name);
        C2Excel excel;
        excel.SetLog(m_in.log);
        const QString templatePath = m_in.templatePath(templateFile);
        // A missing template stops the close with the template's path.
        if (!excel.OpenTemplate(templatePath))
            throw CExportError(C2Excel::kNoTemplate + QLatin1Char(' ') + templatePath);
        fill(excel);
        // The month's folder is committed as a whole, after its last file.
        CWorkbookSave::To(excel, folder.filePath(name), nullptr);
        added(name, rows);
    };

    // Every job below reads the month's calls (and the previous month's) from
    // one private copy, taken by one statement: one snapshot, so a call the
    // switch writes meanwhile is in every file of the month or in none, and
    // no job locks the call records or waits for them.
    stage(QStringLiteral("Вызовы месяца"));
    // 0 means the month lives in the current call records; otherwise this is the year of the
    // archive table it lives in.
    const int archive = CArchiveYears::WhereMonthLives(m_in.tariff, m_in.log, m_in.callRecordDatabase, from, to);
    result.archiveYear = archive;
    CWorkTables copy(m_in.tariff, {kCallCopy}, m_in.log);
    const auto dropCopy = qScopeGuard([&copy] { copy.Drop(); });
    {
        // The copy runs from the first second of the previous month to the last second of this
        // one, so the comparison's previous month reads the same snapshot. For 2024-03 it covers
        // 2024-02-01 00:00:00 to 2024-03-31 23:59:59, from the archive table when the month lives
        // there.
        const CStatement take(
            QStringLiteral("create temporary table %1 (primary key (id)) as select connection.id, "
                           "connection.in_country, connection.in_zone, connection.in_ind, "
                           "connection.incomingCallTime, connection.calledNumber, connection.out_country, "
                           "connection.out_zone, connection.out_ind, connection.duration, connection.closereason "
                           "from %2 where connection.incomingCallTime >= ? and connection.incomingCallTime <= ?")
                .arg(kCallCopy, CRatingStatements(m_in.callRecordDatabase).SourceTable(archive)),
            {DayStart(month.addMonths(-1)), DayEnd(to)});
        // A leftover table of that name is dropped first, so the create does not fail on it.
        copy.Begin();
        copy.Execute(CWorkTables::DropStatement(kCallCopy));
        if (m_in.log)
            m_in.log->Write(EscapedText(take.Rendered()));
        // The copy is taken under the rating statements' minute-sum session settings.
        CSessionSettings(m_in.tariff, CRatingStatements::kMinuteSumSettings, m_in.log).Around([&] {
            copy.Execute(take);
        });
    }

    // The summary, plain and split, with its files.
    CSummaryStatement summary(m_in.tariff, m_in.callRecordDatabase, m_in.log);
    summary.ReadCallsFrom(kCallCopy);
    auto runSummary = [&](const QDate& first, const QDate& last, bool split) {
        // Year 0, because the copy already came from the month's own table.
        QSqlQuery query = summary.Run(first, last, 0, split);
        CQueryTexts texts = CQueryTexts::Read(query, job);
        query = QSqlQuery();
        return texts;
    };
    stage(QStringLiteral("Сводная по всем абонентам"));
    const CQueryTexts plain = runSummary(from, to, false);
    csv(QStringLiteral("summary.csv"), plain.fields, plain.rows);
    workbook(
        QStringLiteral("summary.xlsx"), QLatin1String(CSummaryExport::kTemplate), plain.rows.size(),
        [&](C2Excel& excel) { CSummaryExport::Fill(excel, plain.rows, CSummaryExport::Sum(plain.rows), from, to); });
    {
        const QList<CSummaryDbf::Entry> entries = CSummaryDbf::Entries(plain.rows, {});
        // The DBF is written only when every entry fits. Otherwise the close stops with the
        // problem text.
        if (const QString problem = CSummaryDbf::CheckFits(entries); !problem.isEmpty())
            throw CExportError(problem);
        stage(QStringLiteral("Файл DBF summary.dbf"));
        CSummaryDbf::Write(folder.filePath(QStringLiteral("summary.dbf")), entries);
        added(QStringLiteral("summary.dbf"), entries.size());
    }
    const CQueryTexts split = runSummary(from, to, true);
    csv(QStringLiteral("summary-split.csv"), split.fields, split.rows);
    workbook(
        QStringLiteral("summary-split.xlsx"), QLatin1String(CSummaryExport::kTemplate), split.rows.size(),
        [&](C2Excel& excel) { CSummaryExport::Fill(excel, split.rows, CSummaryExport::Sum(split.rows), from, to); });
    // The summary's work tables are dropped before MonthRows builds a summary of its own.
    summary.DropWorkTables();
    int previousArchive = 0;
    // The previous month is read from the copy first. It falls back to the current records or an
    // archive only when the copy holds no minute of it. A result from the copy reports `archive`
    // as its year.
    const QList<QStringList> previous =
        CBillComparison::MonthRows(m_in.tariff, m_in.callRecordDatabase, m_in.log, month.addMonths(-1), job,
                                   &previousArchive, kCallCopy, archive);
    result.comparisonNote = CBillComparison::PreviousNote(previous, month.addMonths(-1), previousArchive);

    // Both direction statistics.
    for (const auto id : {CDirectionKind::Station, CDirectionKind::Down}) {
        const CDirectionKind& kind = CDirectionKind::Get(id);
        const QString base =
            id == CDirectionKind::Station ? QStringLiteral("directions-station") : QStringLiteral("directions-down");
        stage(kind.caption);
        CDirectionStatistics statistics(m_in.tariff, m_in.callRecordDatabase, m_in.log);
        statistics.ReadCallsFrom(kCallCopy);
        QSqlQuery query = statistics.Run(kind, from, to);
        const QList<QStringList> rows = CDirectionStatistics::ReadRows(query);
        query = QSqlQuery();
        csv(base + QStringLiteral(".csv"), CDirectionStatistics::kFields, rows);
        workbook(base + QStringLiteral(".xlsx"), kind.templateFile, rows.size(), [&](C2Excel& excel) {
            CDirectionExport::Fill(excel, std::make_shared<CListRowSource>(rows), int(rows.size()),
                                   CDirectionStatistics::PeriodText(from, to));
        });
    }

    // What would go unbilled, and the bills beside last month's.
    stage(CUnpricedCalls::kTitle);
    CUnpricedCalls unpricedCalls(m_in.tariff, m_in.callRecordDatabase, m_in.log);
    unpricedCalls.ReadCallsFrom(kCallCopy);
    const CUnpricedCalls::Result unpriced = unpricedCalls.Run(from, to, 0, job);
    csv(QStringLiteral("unpriced.csv"), CUnpricedCalls::kFields, unpriced.rows);
    workbook(QStringLiteral("unpriced.xlsx"), QLatin1String(CUnpricedCalls::kTemplate), unpriced.rows.size(),
             [&](C2Excel& excel) { CUnpricedCalls::Fill(excel, unpriced, from, to); });
    result.unpricedMinutes = unpriced.minutes;
    // Only jump marks are collected in `marked`. New and vanished subscribers are not.
    const QList<QStringList> compared =
        CBillComparison::Compare(previous, plain.rows, m_in.compareThreshold, m_in.compareDropThreshold);
    csv(QStringLiteral("compare.csv"), CBillComparison::kFields, compared);
    for (const QStringList& row : compared)
        if (row.value(CBillComparison::Mark) == CBillComparison::kJump)
            result.marked << row.value(CBillComparison::Abonent);

    // Where every chargeable call of the month went.
    stage(QStringLiteral("Сверка вызовов месяца"));
    CReconciliation reconciliation(m_in.tariff, m_in.callRecordDatabase, m_in.log);
    reconciliation.ReadCallsFrom(kCallCopy);
    const CReconciliation::Result reconciled = reconciliation.Run(from, to, 0, job);
    csv(QStringLiteral("reconciliation.csv"), CReconciliation::kFields, reconciled.totals);
    csv(QStringLiteral("reconciliation-subscribers.csv"), CReconciliation::kSubscriberFields, reconciled.subscribers);
    csv(QStringLiteral("reconciliation-multiple.csv"), CReconciliation::kMultipleFields, reconciled.multiple);

    // The tariffs in force, as the month's statements read them.
    stage(QStringLiteral("Тарифы месяца"));
    for (const TariffTable& t : TariffTables()) {
        CSqlRunner runner(m_in.tariff, m_in.log, true);
        // The dated table binds the month's last second, then its first, matching the order of its
        // two placeholders.
        QSqlQuery query = runner.Open(CStatement(t.select, t.dated ? QVariantList{DayEnd(to), DayStart(from)}
                                                                   : QVariantList{}));
        CQueryTexts texts = CQueryTexts::Read(query, job);
        query = QSqlQuery();
        csv(t.file, texts.fields, texts.rows);
    }

    // A re-close: per subscriber, what changed since the earlier close and,
    // where the earlier folder tells, why.
    if (!earlier.isEmpty()) {
        result.reclosed = true;
        // A missing earlier summary reads as no rows, so every current subscriber appears as
        // changed.
        const QList<QStringList> before = ReadCsv(earlier + QStringLiteral("/summary.csv"));
        result.changes = Delta(before, plain.rows);
        const QHash<QString, QPair<qint64, qint64>> callsBefore =
            CallsByCaller(ReadCsv(earlier + QStringLiteral("/reconciliation-subscribers.csv")));
        const QHash<QString, QPair<qint64, qint64>> callsAfter = CallsByCaller(reconciled.subscribers);
        // A close without this file gives no reasons from calls; without the check, every
        // subscriber would read as having calls removed or added.
        const bool hadCalls = QFileInfo::exists(earlier + QStringLiteral("/reconciliation-subscribers.csv"));
        QStringList tariffsChanged;
        for (const TariffTable& t : TariffTables()) {
            QFile old(earlier + QLatin1Char('/') + t.file);
            // A missing earlier tariff file is marked "?", which turns off the tariff reason for
            // every subscriber. A differing file adds that table's description.
            if (!old.open(QIODevice::ReadOnly))
                tariffsChanged << QStringLiteral("?");
            else if (old.readAll() != written.value(t.file))
                tariffsChanged << t.what;
        }
        const bool tariffsKnown = !tariffsChanged.contains(QStringLiteral("?"));
        for (Change& c : result.changes) {
            QStringList why;
            if (hadCalls) {
                const QPair<qint64, qint64> was = callsBefore.value(c.abonent);
                const QPair<qint64, qint64> is = callsAfter.value(c.abonent);
                // Added or removed calls are reported first. Only when the call counts are equal
                // is a difference in minutes reported as changed durations.
                if (is.first > was.first)
                    why << QStringLiteral("добавлено вызовов: %1").arg(is.first - was.first);
                else if (is.first < was.first)
                    why << QStringLiteral("убрано вызовов: %1").arg(was.first - is.first);
                else if (is.second != was.second)
                    why << QStringLiteral("изменились длительности вызовов");
            }
            // The tariff reason is given only for a subscriber whose amount changed, and only when
            // at least one tariff file differs.
            if (tariffsKnown && !tariffsChanged.isEmpty() && (c.xr != c.prevXr || c.gb != c.prevGb))
                why << QStringLiteral("изменились тарифы (%1)").arg(tariffsChanged.join(QStringLiteral(", ")));
            c.reason = why.isEmpty() ? QStringLiteral("причина не установлена") : why.join(QStringLiteral("; "));
            // Set when any subscriber's amount differs, not when only its minutes do.
            if (c.xr != c.prevXr || c.gb != c.prevGb)
                result.amountsChanged = true;
        }
        QList<QStringList> rows;
        for (const Change& c : result.changes)
            rows.append({c.abonent, QString::number(c.prevMinutes), c.prevXr, c.prevGb, QString::number(c.minutes),
                         c.xr, c.gb, c.reason});
        csv(QStringLiteral("delta.csv"), kDeltaFields, rows);
    }

    // How the close ran: enough to explain its figures a year later.
    {
        // closed_at is local time written in ISO form with its UTC offset. Entries from m_in.info
        // follow the fixed keys.
        QList<QStringList> info{{QStringLiteral("month"), FolderName(month)},
                                {QStringLiteral("closed_at"),
                                 QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                     .toString(Qt::ISODate)},
                                {QStringLiteral("user"), UserName()},
                                {QStringLiteral("host"), QSysInfo::machineHostName()},
                                {QStringLiteral("call_records"), m_in.callRecordDatabase},
                                {QStringLiteral("compareThreshold"), QString::number(m_in.compareThreshold)},
                                {QStringLiteral("compareDropThreshold"), QString::number(m_in.compareDropThreshold)}};
        for (const auto& [key, value] : m_in.info)
            info.append({key, value});
        if (archive > 0) // the month lives only in its year's archive
            info.append({QStringLiteral("month_archive"), QString::number(archive)});
        if (previousArchive > 0)
            info.append({QStringLiteral("previous_month_archive"), QString::number(previousArchive)});
        if (!earlier.isEmpty())
            info.append({QStringLiteral("replaces_close"), earlier});
        csv(QStringLiteral("close-info.csv"), {QStringLiteral("key"), QStringLiteral("value")}, info);
    }

    // Each centre's letter as the report prints it (UTF-8, CR LF).
    if (!m_in.country.isOpen())
        throw CDbError(QStringLiteral("База данных вызовов не подключена: письма ЦУЭС не сформированы"));
    const QList<CCentreReport::Centre> centres = CCentreReport::Centres(m_in.country);
    // The letters folder is created only when there are centres.
    if (!centres.isEmpty() && !folder.mkdir(QStringLiteral("letters")))
        throw CExportError(
            QStringLiteral("Не удалось создать папку %1").arg(folder.filePath(QStringLiteral("letters"))));
    const QString templateText = CCentreReport::DefaultTemplate();
    for (int i = 0; i < centres.size(); ++i) {
        const CCentreReport::Centre& c = centres.at(i);
        stage(CCentreReport::StageText(c, i, int(centres.size())));
        // Letters read from the same call copy as every other file, with cues_index taken from the
        // call records database.
        const QString text =
            CCentreReport::Build(m_in.tariff, {kCallCopy, DbName::Table(m_in.callRecordDatabase, QStringLiteral("cues_index"))},
                                 c, month.year(), month.month(), templateText);
        const QString name = QStringLiteral("letters/centre-%1.txt").arg(c.id);
        WriteWholeFile(folder.filePath(name), text.toUtf8());
        // The row count of a letter is its number of CR LF line ends.
        added(name, text.count(QStringLiteral("\r\n")));
    }
    if (!centres.isEmpty())
        SyncFolder(folder.filePath(QStringLiteral("letters")));

    // The manifests: what each file holds, and the checksums of all of them
    // (sha256sum -c MANIFEST.sha256 in the folder checks the month).
    QList<QStringList> listing;
    // MANIFEST.csv lists every file written before it, and the checksums then cover it as well.
    // The names include subfolders, e.g. letters/centre-7.txt.
    for (const File& f : files)
        listing.append({f.name, QString::number(f.rows), QString::number(f.bytes)});
    csv(QStringLiteral("MANIFEST.csv"), {QStringLiteral("file"), QStringLiteral("rows"), QStringLiteral("bytes")},
        listing);
    QByteArray sums;
    for (const File& f : files) {
        QFile file(folder.filePath(f.name));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            throw CExportError(QStringLiteral("Не удалось прочитать файл %1").arg(file.fileName()));
        // Each line is hex digest, two spaces, name and LF: the format sha256sum -c reads.
        sums += hash.result().toHex() + "  " + QFile::encodeName(f.name) + '\n';
    }
    WriteWholeFile(folder.filePath(QStringLiteral("MANIFEST.sha256")), sums);
    // MANIFEST.sha256 is listed in `files` but not in either manifest. Its row count is the number
    // of checksum lines, taken before it is appended.
    added(QStringLiteral("MANIFEST.sha256"), files.size());
}
