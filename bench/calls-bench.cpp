// The call record browser on a large table: how soon the first page is
// there, how long the count takes, and the memory the grid's rows take as
// more pages are read; then every record streamed as the export reads them.
//
//   build/pricel-bench-calls [--config FILE] [PAGES]
//   build/pricel-bench-calls [--config FILE] --stream
//   build/pricel-bench-calls [--config FILE] --grid [PAGES]
//
// Reads the server and user from pricel.ini (as the program does); PAGES
// (default 200) pages of the window's size go into the grid's model.
// With --stream every record is read as the browser pages through them and
// written to standard output as tab-separated texts (the client's batch
// form), for timing against the client. With --grid it ends after the
// grid's figures and the month's.

#include "shell/CAppCore.h"
#include "stats/CCallPager.h"
#include "stats/CCallRecordModel.h"
#include "shell/db/CDbConnections.h"
#include "shell/db/CRowReader.h"
#include "shell/FieldText.h"
#include "shell/LocalTimeZone.h"
#include "stats/ui/TfrmStat.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// The resident memory now, in KiB (the peak would hide what the grid holds).
long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    KeepLocalTimeZone();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString ini = CAppCore::DefaultIniPath();
    if (args.size() >= 2 && args.first() == QLatin1String("--config")) {
        ini = args.at(1);
        args = args.mid(2);
    }
    const bool stream = args.value(0) == QLatin1String("--stream");
    const bool gridOnly = args.value(0) == QLatin1String("--grid");
    if (gridOnly)
        args.removeFirst();
    const int pages = args.isEmpty() || stream ? 200 : args.first().toInt();
    CAppCore core(QStringLiteral("bench"));
    core.Start(ini);
    QString error;
    if (!CDbConnections::Open(core.Db().DBTariff(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 3;
    }
    const QString callRecords = core.Db().CountryDatabaseName();
    QElapsedTimer clock;
    if (stream) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return 1;
        // As the export reads them: bounded by the newest id, one ordered statement.
        CCallPager pager(core.Db().DBTariff(), callRecords, {}, nullptr);
        pager.Newest();
        CRowReader reader(core.Db().DBTariff(), nullptr);
        pager.OpenAll(reader);
        QByteArray line;
        qint64 n = 0;
        while (reader.Next()) {
            line.truncate(0);
            for (int i = 0; i < CCallStatements::kColumns; ++i) {
                if (i > 0)
                    line += '\t';
                line += reader.Text(i).toUtf8();
            }
            line += '\n';
            out.write(line);
            if (++n == TfrmStat::kPageSize)
                out.flush(); // the first rows are there
        }
        return out.flush() ? 0 : 1;
    }

    CCallRecordModel model;
    model.Reset(CCallStatements::kTitles);
    const long before = ResidentKiB();
    clock.start();
    CCallPager pager(core.Db().DBTariff(), callRecords, {}, nullptr);
    QList<QVariantList> rows;
    // The size of what the grid shows: every value as its text, in UTF-8.
    qint64 shownBytes = 0;
    auto keep = [&rows, &shownBytes](const QVariantList& v) {
        for (const QVariant& value : v)
            shownBytes += FieldText(value).toUtf8().size();
        rows << v;
    };
    pager.ReadPage(TfrmStat::kPageSize, keep);
    model.SetRows(model.rowCount(), rows);
    std::printf("first page of %d rows: %lld ms\n", int(rows.size()), clock.elapsed());

    clock.restart();
    const qint64 count = CCallPager(core.Db().DBTariff(), callRecords, {}, nullptr).Count().count;
    std::printf("count(*) of %lld records: %lld ms\n", count, clock.elapsed());

    clock.restart();
    for (int i = 1; i < pages && !pager.AtEnd(); ++i) {
        rows.clear();
        pager.ReadPage(TfrmStat::kPageSize, keep);
        model.SetRows(model.rowCount(), rows);
    }
    rows.clear();
    const long after = ResidentKiB();
    std::printf("%d rows in the grid's model: %lld ms, %.0f bytes per row (%ld KiB resident, %lld distinct texts)\n",
                model.rowCount(), clock.elapsed(), double(after - before) * 1024.0 / std::max(1, model.rowCount()),
                after, qint64(model.TextCount()));
    std::printf("the values shown: %lld bytes as text; the grid's rows take %.2f times that\n", shownBytes,
                double(after - before) * 1024.0 / std::max<qint64>(1, shownBytes));

    // The usual choice: the calls of the previous month.
    CCallFilter month;
    month.usePeriod = true;
    month.from = QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1).addMonths(-1);
    month.to = month.from.addMonths(1).addDays(-1);
    clock.restart();
    CCallPager monthPager(core.Db().DBTariff(), callRecords, month, nullptr);
    int monthRows = monthPager.ReadPage(TfrmStat::kPageSize, [](const QVariantList&) {});
    std::printf("first page of the previous month (%d rows): %lld ms\n", monthRows, clock.elapsed());
    clock.restart();
    for (int i = 0; i < 20 && !monthPager.AtEnd(); ++i)
        monthRows += monthPager.ReadPage(TfrmStat::kPageSize, [](const QVariantList&) {});
    std::printf("the next 20 pages of the month: %lld ms\n", clock.elapsed());
    clock.restart();
    const qint64 monthCount = CCallPager(core.Db().DBTariff(), callRecords, month, nullptr).Count().count;
    std::printf("count of the month (%lld records): %lld ms\n", monthCount, clock.elapsed());

    if (gridOnly)
        return 0;
    clock.restart();
    auto all = std::make_shared<CCallPager>(core.Db().DBTariff(), callRecords, CCallFilter{}, nullptr);
    all->Count();
    CCallRowSource source(all, TfrmStat::kExportPageSize);
    QStringList row;
    qint64 streamed = 0;
    long peak = 0;
    while (source.Next(row)) {
        if (++streamed % 100000 == 0)
            peak = std::max(peak, ResidentKiB());
    }
    std::printf("every record streamed as the export reads them: %lld rows, %lld ms, at most %ld KiB resident\n",
                streamed, clock.elapsed(), std::max(peak, ResidentKiB()));
    return 0;
}
