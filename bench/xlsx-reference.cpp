// The reference for the workbook benchmark: libxlsxwriter in its constant
// memory mode writes the same cells as pricel-bench-export (the same texts;
// numbers as numbers and the date-time column as dates, as the exporter
// makes of them), with nothing else of the template.
//
//   pricel-bench-xlsxref [ROWS] [OUT.xlsx]

#include "BenchRows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cstdio>
#include <sys/resource.h>
#include <xlsxwriter.h>

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QByteArray out = argc > 2 ? QByteArray(argv[2]) : QDir::temp().filePath(QStringLiteral("pricel-bench-ref.xlsx")).toLocal8Bit();
    QElapsedTimer timer;
    timer.start();
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = nullptr;
    lxw_workbook* book = workbook_new_opt(out.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd.mm.yyyy hh:mm:ss");
    // Which columns hold numbers is the same on every row: decided on the first.
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]{0,14})(\\.[0-9]+)?$"));
    const QStringList first = BenchRows::Row(0);
    QList<bool> numeric;
    for (const QString& text : first)
        numeric << number.match(text).hasMatch();
    for (int i = 0; i < rows; ++i) {
        const QStringList row = BenchRows::Row(i);
        const lxw_row_t r = lxw_row_t(i + 4);
        for (int c = 0; c < row.size(); ++c) {
            const QString& text = row.at(c);
            if (c == 0) {
                // yyyy-MM-dd HH:mm:ss
                auto part = [&text](int from, int n) { return QStringView(text).mid(from, n).toInt(); };
                lxw_datetime dt {part(0, 4), part(5, 2), part(8, 2), part(11, 2), part(14, 2), double(part(17, 2))};
                worksheet_write_datetime(sheet, r, lxw_col_t(c), &dt, dateFormat);
            } else if (numeric.at(c)) {
                worksheet_write_number(sheet, r, lxw_col_t(c), text.toDouble(), nullptr);
            } else {
                worksheet_write_string(sheet, r, lxw_col_t(c), text.toUtf8().constData(), nullptr);
            }
        }
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::fprintf(stderr, "could not write %s\n", out.constData());
        return 1;
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d rows in %.1f s, peak memory %.0f MiB, %s\n", rows, timer.elapsed() / 1000.0,
                usage.ru_maxrss / 1024.0, out.constData());
    return 0;
}
