/* The reference for the workbook benchmark: a plain C program on
 * libxlsxwriter (constant memory mode) writing the same cells as
 * pricel-bench-export with their native types (the date-time column as
 * dates, numbers as numbers, texts as strings), with nothing else of the
 * template, and compressing at the exporter's deflate level (1): the
 * library asks zlib for its default level, so deflateInit2_ is taken here
 * and passed on with level 1.
 *
 *   pricel-bench-xlsxref [ROWS] [OUT.xlsx]
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <xlsxwriter.h>
#include <zlib.h>

enum { kDeflateLevel = 1 };

typedef int (*DeflateInit2)(z_streamp, int, int, int, int, int, const char*, int);

int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                  const char* version, int stream_size)
{
    static DeflateInit2 real = NULL;
    (void)level;
    if (!real)
        real = (DeflateInit2)dlsym(RTLD_NEXT, "deflateInit2_");
    return real(strm, kDeflateLevel, method, windowBits, memLevel, strategy, version, stream_size);
}

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? atoi(argv[1]) : 1000000;
    const char* out = argc > 2 ? argv[2] : "/tmp/pricel-bench-ref.xlsx";
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    lxw_workbook_options options = {0};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(out, &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, NULL);
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd.mm.yyyy hh:mm:ss");
    for (int i = 0; i < rows; ++i) {
        /* The cells of BenchRows::Row(i). */
        const lxw_row_t r = (lxw_row_t)(i + 4);
        lxw_datetime dt = {2026, 11, i % 28 + 1, 10, i % 60, 0.0};
        worksheet_write_datetime(sheet, r, 0, &dt, dateFormat);
        worksheet_write_number(sheet, r, 1, 495123, NULL);
        worksheet_write_number(sheet, r, 2, 60 + i % 500, NULL);
        worksheet_write_number(sheet, r, 3, 1 + i % 9, NULL);
        worksheet_write_string(sheet, r, 4, "Россия", NULL);
        worksheet_write_number(sheet, r, 5, 4.0, NULL);
        worksheet_write_number(sheet, r, 6, 4.8, NULL);
        worksheet_write_number(sheet, r, 7, 12, NULL);
        worksheet_write_string(sheet, r, 8, "СНГ", NULL);
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
        fprintf(stderr, "could not write %s\n", out);
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    struct rusage usage = {0};
    getrusage(RUSAGE_SELF, &usage);
    printf("%d rows in %.1f s, peak memory %.0f MiB, %s\n", rows,
           (double)(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9, usage.ru_maxrss / 1024.0, out);
    return 0;
}
