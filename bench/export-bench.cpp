// Writes a workbook with a block of N statement rows (default 1 000 000)
// through the exporter and reports the time and the peak memory. The rows
// come from a generator, so the figure is the exporter's own.
//
//   build/pricel-bench-export [ROWS] [OUT.xlsx]

#include "C2Excel.h"
#include "CSubscriberStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

class GeneratedRows : public CRowSource {
public:
    explicit GeneratedRows(int count)
        : m_count(count)
    {
    }
    bool Next(QStringList& row) override
    {
        if (m_next >= m_count)
            return false;
        const int i = m_next++;
        row = {QStringLiteral("2026-11-%1 10:%2:00").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')),
               QStringLiteral("495123"), QString::number(60 + i % 500), QString::number(1 + i % 9), QStringLiteral("Россия"),
               QStringLiteral("4.0000"), QStringLiteral("4.8000"), QStringLiteral("12"), QStringLiteral("СНГ")};
        return true;
    }

private:
    int m_count;
    int m_next = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::temp().filePath(QStringLiteral("pricel-bench.xlsx"));
    QElapsedTimer timer;
    timer.start();
    C2Excel excel;
    if (!excel.OpenTemplate(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("AbonStat.xltx")))) {
        std::fprintf(stderr, "no template beside the program\n");
        return 1;
    }
    excel.InsertRows(5, rows - 2);
    excel.SetRangeValues(5, 1, std::make_shared<GeneratedRows>(rows), CSubscriberStatement::kColumns, rows);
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
