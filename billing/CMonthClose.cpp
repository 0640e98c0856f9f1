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

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSqlQuery>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

[[noreturn]] void Fail(const QString& what, const QString& path, int code)
{
    throw CExportError(QStringLiteral("%1 %2: %3").arg(what, path, CReplacingFile::Reason(code)));
}

// A folder's entries reach the disk: after the files in it were written, and
// after a rename in it.
void SyncFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        Fail(QStringLiteral("Не удалось записать папку"), path, code);
    }
    ::close(fd);
}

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

QString Month(const QDate& month)
{
    return month.toString(QStringLiteral("yyyy-MM"));
}

} // namespace

QString CMonthClose::FolderName(const QDate& month)
{
    return Month(month);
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
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail(QStringLiteral("Не удалось создать файл"), path, errno);
    const char* data = bytes.constData();
    qint64 left = bytes.size();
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
    if (::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        Fail(QStringLiteral("Не удалось записать файл"), path, code);
    }
    if (::close(fd) != 0)
        Fail(QStringLiteral("Не удалось записать файл"), path, errno);
}

CMonthClose::Result CMonthClose::Run(const QString& outDir, const QDate& month, bool force, CJobContext* job)
{
    const QString name = FolderName(month);
    if (!QDir().mkpath(outDir))
        throw CExportError(QStringLiteral("Не удалось создать папку %1").arg(outDir));
    const QDir out(QFileInfo(outDir).absoluteFilePath());

    // One close of a month at a time, whichever process runs it.
    QLockFile lock(out.filePath(QStringLiteral(".%1.lock").arg(name)));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError)
            throw CExportError(QStringLiteral("Месяц %1 уже закрывается другим запуском (%2)")
                                   .arg(name, out.filePath(QStringLiteral(".%1.lock").arg(name))));
        throw CExportError(QStringLiteral("Не удалось создать файл блокировки в папке %1: %2")
                               .arg(out.path(), CReplacingFile::Reason(CReplacingFile::FolderWriteError(out.path()))));
    }

    Result result;
    result.folder = out.filePath(name);
    if (QFileInfo::exists(result.folder) && !force)
        throw AlreadyClosed(QStringLiteral("Месяц %1 уже закрыт: %2 (--force закроет его заново, прежняя папка "
                                           "останется под датированным именем)")
                                .arg(name, result.folder)
                                .toStdString());

    // What a killed run left behind; under the lock none of it is in use.
    for (const QString& stale :
         out.entryList({QStringLiteral(".%1.partial-*").arg(name)}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(out.filePath(stale)).removeRecursively();

    const QString work =
        out.filePath(QStringLiteral(".%1.partial-%2").arg(name).arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(work))
        throw CExportError(QStringLiteral("Не удалось создать папку %1").arg(work));
    try {
        Build(work, month, job, result.files);
        SyncFolder(work);
        if (job)
            job->SetStage(QStringLiteral("Папка ") + result.folder);
        if (QFileInfo::exists(result.folder)) {
            result.replaced =
                out.filePath(QStringLiteral("%1.replaced-%2")
                                 .arg(name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
            if (std::rename(QFile::encodeName(result.folder).constData(),
                            QFile::encodeName(result.replaced).constData()) != 0)
                Fail(QStringLiteral("Не удалось переименовать папку"), result.folder, errno);
        }
        if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(result.folder).constData()) != 0) {
            const int code = errno;
            if (!result.replaced.isEmpty()) // the old month back in its place
                std::rename(QFile::encodeName(result.replaced).constData(),
                            QFile::encodeName(result.folder).constData());
            Fail(QStringLiteral("Не удалось переименовать папку"), work, code);
        }
    } catch (...) {
        QDir(work).removeRecursively();
        throw;
    }
    SyncFolder(out.path());
    return result;
}

void CMonthClose::Build(const QString& dir, const QDate& month, CJobContext* job, QList<File>& files)
{
    const QDir folder(dir);
    const QDate from = month;
    const QDate to = month.addMonths(1).addDays(-1);
    auto stage = [job](const QString& text) {
        if (job)
            job->SetStage(text);
    };
    auto added = [&](const QString& name, qint64 rows) {
        files.append({name, rows, QFileInfo(folder.filePath(name)).size()});
    };
    auto csv = [&](const QString& name, const QStringList& header, const QList<QStringList>& rows) {
        stage(QStringLiteral("Файл ") + name);
        WriteWholeFile(folder.filePath(name), CsvBytes(header, rows));
        added(name, rows.size());
    };
    auto workbook = [&](const QString& name, const QString& templateFile, qint64 rows,
                        const std::function<void(C2Excel&)>& fill) {
        stage(QStringLiteral("Книга ") + name);
        C2Excel excel;
        excel.SetLog(m_in.log);
        const QString templatePath = m_in.templatePath(templateFile);
        if (!excel.OpenTemplate(templatePath))
            throw CExportError(C2Excel::kNoTemplate + QLatin1Char(' ') + templatePath);
        fill(excel);
        // The month's folder is committed as a whole, after its last file.
        CWorkbookSave::To(excel, folder.filePath(name), nullptr);
        added(name, rows);
    };

    // The summary, plain and split, with its files.
    CSummaryStatement summary(m_in.tariff, m_in.callRecordDatabase, m_in.log);
    auto runSummary = [&](const QDate& first, const QDate& last, bool split) {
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
    const CQueryTexts previous = runSummary(month.addMonths(-1), month.addDays(-1), false);
    summary.DropWorkTables();

    // Both direction statistics.
    for (const auto id : {CDirectionKind::Station, CDirectionKind::Down}) {
        const CDirectionKind& kind = CDirectionKind::Get(id);
        const QString base =
            id == CDirectionKind::Station ? QStringLiteral("directions-station") : QStringLiteral("directions-down");
        stage(kind.caption);
        CDirectionStatistics statistics(m_in.tariff, m_in.callRecordDatabase, m_in.log);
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
    const CUnpricedCalls::Result unpriced =
        CUnpricedCalls(m_in.tariff, m_in.callRecordDatabase, m_in.log).Run(from, to, 0, job);
    csv(QStringLiteral("unpriced.csv"), CUnpricedCalls::kFields, unpriced.rows);
    workbook(QStringLiteral("unpriced.xlsx"), QLatin1String(CUnpricedCalls::kTemplate), unpriced.rows.size(),
             [&](C2Excel& excel) { CUnpricedCalls::Fill(excel, unpriced, from, to); });
    csv(QStringLiteral("compare.csv"), CBillComparison::kFields,
        CBillComparison::Compare(previous.rows, plain.rows, m_in.compareThreshold));

    // Each centre's letter as the report prints it (UTF-8, CR LF).
    if (!m_in.country.isOpen())
        throw CDbError(QStringLiteral("База данных вызовов не подключена: письма ЦУЭС не сформированы"));
    const QList<CCentreReport::Centre> centres = CCentreReport::Centres(m_in.country);
    if (!centres.isEmpty() && !folder.mkdir(QStringLiteral("letters")))
        throw CExportError(
            QStringLiteral("Не удалось создать папку %1").arg(folder.filePath(QStringLiteral("letters"))));
    const QString templateText = CCentreReport::DefaultTemplate();
    for (int i = 0; i < centres.size(); ++i) {
        const CCentreReport::Centre& c = centres.at(i);
        stage(CCentreReport::StageText(c, i, int(centres.size())));
        const QString text = CCentreReport::Build(m_in.country, c, month.year(), month.month(), templateText);
        const QString name = QStringLiteral("letters/centre-%1.txt").arg(c.id);
        WriteWholeFile(folder.filePath(name), text.toUtf8());
        added(name, text.count(QStringLiteral("\r\n")));
    }
    if (!centres.isEmpty())
        SyncFolder(folder.filePath(QStringLiteral("letters")));

    // The manifests: what each file holds, and the checksums of all of them
    // (sha256sum -c MANIFEST.sha256 in the folder checks the month).
    QList<QStringList> listing;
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
        sums += hash.result().toHex() + "  " + QFile::encodeName(f.name) + '\n';
    }
    WriteWholeFile(folder.filePath(QStringLiteral("MANIFEST.sha256")), sums);
    added(QStringLiteral("MANIFEST.sha256"), files.size());
}
