// Writes a workbook with a block of N statement rows (default 1 000 000)
// through the exporter and reports the time and the peak memory. The rows
// come from a generator, so the figure is the exporter's own.
//
//   build/pricel-bench-export [ROWS] [OUT.xlsx]

#include "BenchRows.h"
#include "export/C2Excel.h"
#include "billing/CSubscriberStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString out =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::temp().filePath(QStringLiteral("pricel-bench.xlsx"));
    QElapsedTimer timer;
    timer.start();
    C2Excel excel;
    if (!excel.OpenTemplate(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("AbonStat.xltx")))) {
        std::fprintf(stderr, "no template beside the program\n");
        return 1;
    }
    excel.InsertRows(5, rows - 2);
    excel.SetRangeValues(5, 1, std::make_shared<BenchRows>(rows), CSubscriberStatement::kColumns, rows);
    excel.FormatCell(1, 1, 2, 14);
    excel.SetCellText(1, 1, QStringLiteral("bench"));
    excel.FormatCell(rows + 7, 1, 2, 14);
    excel.SetCellText(rows + 7, 1, QStringLiteral("Итого: "));
    excel.SaveAs(out);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d rows in %.1f s, peak memory %.0f MiB, %s\n", rows, timer.elapsed() / 1000.0,
                usage.ru_maxrss / 1024.0, qPrintable(out));
    return 0;
}
