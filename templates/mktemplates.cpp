// Writes the workbook templates the windows fill, into the folder given:
//   pricel-mktemplates OUTDIR
// Each template's first sheet is laid out for the cells its window writes:
// titles of the columns, widths, number formats of the data rows, and the
// formats of the totals. The files are .xltx (a workbook marked as template).

#include <xlsxwriter.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Code: digits that are a code, not a number (zones, indexes), kept as text.
enum Kind { Text, Integer, Money, DateTime, Percent, Code };

// The kind picks the data-row format: it indexes Formats::data, so the enum order is also the
// order of the number formats in MakeFormats.
struct Column {
    const char* top; // upper title; merged across neighbours with the same text
    const char* bottom; // lower title, or nullptr for a title over both rows
    double width;
    Kind kind;
};

// All row and column numbers here are 1-based as on the sheet; WriteLayout subtracts one for
// libxlsxwriter's 0-based rows.
struct Layout {
    const char* file;
    const char* title; // fixed title in A1, or nullptr when the window writes it
    int headerRow; // first title row (two rows when any column has a bottom)
    int dataRow; // first data row; the template has two
    std::vector<Column> columns;
    int totalsRow; // first row of the totals (for two data rows), 0 for none
    int hiddenColumn; // 1-based column to hide, 0 for none
    const char* footer; // a line below everything, moved down as rows go in
};

// One set of formats per workbook; data holds one entry per Kind, in enum order.
struct Formats {
    lxw_format* title;
    lxw_format* header;
    lxw_format* data[6];
    lxw_format* totalInteger;
    lxw_format* totalMoney;
    lxw_format* footer;
};

// Each call adds new formats to the workbook, so WriteLayout calls it once per workbook, for its
// one sheet.
Formats MakeFormats(lxw_workbook* wb)
{
    Formats f{};
    f.title = workbook_add_format(wb);
    format_set_bold(f.title);
    format_set_font_size(f.title, 14);
    f.header = workbook_add_format(wb);
    format_set_bold(f.header);
    format_set_align(f.header, LXW_ALIGN_CENTER);
    format_set_align(f.header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_text_wrap(f.header);
    format_set_border(f.header, LXW_BORDER_THIN);
    format_set_bg_color(f.header, 0xD9D9D9);
    // The entries line up with Kind: Text gets no number format (General), Integer and Money whole
    // and two-decimal numbers, Percent also two decimals, and Code the text format "@", so zone
    // and index codes stay text.
    const char* numberFormats[6] = {nullptr, "0", "0.00", "dd.mm.yyyy hh:mm:ss", "0.00", "@"};
    for (int k = 0; k < 6; ++k) {
        f.data[k] = workbook_add_format(wb);
        format_set_border(f.data[k], LXW_BORDER_THIN);
        if (numberFormats[k])
            format_set_num_format(f.data[k], numberFormats[k]);
    }
    f.totalInteger = workbook_add_format(wb);
    format_set_num_format(f.totalInteger, "0");
    f.totalMoney = workbook_add_format(wb);
    format_set_num_format(f.totalMoney, "0.00");
    f.footer = workbook_add_format(wb);
    format_set_italic(f.footer);
    return f;
}

void WriteLayout(const Layout& l, lxw_workbook* wb)
{
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Лист1");
    const Formats f = MakeFormats(wb);
    worksheet_set_landscape(ws);
    worksheet_set_paper(ws, 9); // A4
    // One page wide and as many pages tall as the rows need.
    worksheet_fit_to_pages(ws, 1, 0);
    worksheet_set_row(ws, 0, 20, nullptr);
    if (l.title)
        worksheet_write_string(ws, 0, 0, l.title, f.title);

    // One column with a lower title turns the whole header into two rows; the columns without one
    // are then merged down over both rows.
    bool twoLevels = false;
    for (const Column& c : l.columns)
        twoLevels = twoLevels || c.bottom;
    const int top = l.headerRow - 1;
    const int count = static_cast<int>(l.columns.size());
    for (int i = 0; i < count; ++i) {
        const Column& c = l.columns[static_cast<size_t>(i)];
        lxw_row_col_options options{};
        // hiddenColumn is 1-based: AbonStatGB's 6 hides index 5, "Стоимость Х/Р", and AbonStatXZ's
        // 7 hides "Стоимость Г/Б".
        options.hidden = (i + 1 == l.hiddenColumn) ? 1 : 0;
        worksheet_set_column_opt(ws, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), c.width, nullptr, &options);
        if (!twoLevels) {
            worksheet_write_string(ws, top, static_cast<lxw_col_t>(i), c.top, f.header);
        } else if (!c.bottom) {
            worksheet_merge_range(ws, top, static_cast<lxw_col_t>(i), top + 1, static_cast<lxw_col_t>(i), c.top,
                                  f.header);
        } else {
            // last runs to the end of the neighbours that have a lower title and the same upper
            // one; for the statement columns, at "Длительность" / "в сек" (index 2) it stops at
            // index 3, so C3:D3 gets one merged upper title.
            int last = i;
            while (last + 1 < count && l.columns[static_cast<size_t>(last + 1)].bottom &&
                   std::strcmp(l.columns[static_cast<size_t>(last + 1)].top, c.top) == 0)
                ++last;
            // Only the first column of a group writes the upper title, so the merged range is
            // written once and never overlapped; the directions layout's second "Исходящие" at
            // index 8 is not next to the first pair and so starts a group of its own.
            const bool startsGroup = i == 0 || !l.columns[static_cast<size_t>(i - 1)].bottom ||
                                     std::strcmp(l.columns[static_cast<size_t>(i - 1)].top, c.top) != 0;
            if (startsGroup) {
                if (last > i)
                    worksheet_merge_range(ws, top, static_cast<lxw_col_t>(i), top, static_cast<lxw_col_t>(last), c.top,
                                          f.header);
                else
                    worksheet_write_string(ws, top, static_cast<lxw_col_t>(i), c.top, f.header);
            }
            worksheet_write_string(ws, top + 1, static_cast<lxw_col_t>(i), c.bottom, f.header);
        }
    }
    worksheet_set_row(ws, top, 18, nullptr);
    if (twoLevels)
        worksheet_set_row(ws, top + 1, 18, nullptr);

    // Two formatted data rows: the block starts on the first, rows are
    // inserted at the second, so every data row takes these formats.
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < count; ++i)
            worksheet_write_blank(ws, l.dataRow - 1 + r, static_cast<lxw_col_t>(i),
                                  f.data[l.columns[static_cast<size_t>(i)].kind]);

    // Column D of rows totalsRow to totalsRow+4: with totalsRow 9 the totals take D9 to D13.
    if (l.totalsRow) {
        // Count, length, the two sums and the impulses in column D.
        lxw_format* kinds[5] = {f.totalInteger, f.totalInteger, f.totalMoney, f.totalMoney, f.totalInteger};
        for (int r = 0; r < 5; ++r)
            worksheet_write_blank(ws, l.totalsRow - 1 + r, 3, kinds[r]);
    }
    if (l.footer) {
        // The footer leaves one empty row: after totals at rows 9–13 it goes on row 15 (0-based
        // 14); without totals, after data rows 5 and 6, on row 8.
        const int footerRow = (l.totalsRow ? l.totalsRow + 6 : l.dataRow + 3) - 1;
        worksheet_write_string(ws, footerRow, 0, l.footer, f.footer);
        worksheet_set_row(ws, footerRow, 24, nullptr);
    }
}

// libxlsxwriter writes workbooks; a template differs only in its main content type.
bool MarkAsTemplate(const std::string& path)
{
    // Reopens the package that workbook_close wrote and changes only its [Content_Types].xml
    // entry; every failure discards the changes and returns false.
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), 0, &error);
    if (!zip)
        return false;
    const char* name = "[Content_Types].xml";
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name, 0, &st) != 0) {
        zip_discard(zip);
        return false;
    }
    // The buffer is sized to the entry's uncompressed size, and the read counts only if it returns
    // exactly that many bytes.
    std::string text(st.size, '\0');
    zip_file_t* f = zip_fopen(zip, name, 0);
    const bool read = f && zip_fread(f, text.data(), st.size) == static_cast<zip_int64_t>(st.size);
    if (f)
        zip_fclose(f);
    const std::string from = "spreadsheetml.sheet.main+xml";
    const auto at = text.find(from);
    // No sheet content type found means there is nothing to turn into a template, which is taken
    // as a failure.
    if (!read || at == std::string::npos) {
        zip_discard(zip);
        return false;
    }
    // Only the first occurrence is replaced.
    text.replace(at, from.size(), "spreadsheetml.template.main+xml");
    // The data goes to libzip in a malloc'd copy: with its last argument 1, zip_source_buffer
    // frees the buffer itself, and the data must still exist at zip_close, after text is gone.
    char* copy = static_cast<char*>(std::malloc(text.size()));
    std::memcpy(copy, text.data(), text.size());
    zip_source_t* source = zip_source_buffer(zip, copy, text.size(), 1);
    // ZIP_FL_OVERWRITE replaces the entry of the same name instead of failing on it.
    if (!source || zip_file_add(zip, name, source, ZIP_FL_OVERWRITE) < 0) {
        zip_discard(zip);
        return false;
    }
    // The new entry is written only here; a failing close also reports false.
    return zip_close(zip) == 0;
}

const char* const kSignature = "Ответственный за тарификацию: ____________________";

// Shared by the three AbonStat templates, which differ only in the hidden column.
std::vector<Column> StatementColumns()
{
    return {{"Время вызова", nullptr, 20, DateTime},
            {"Набранный номер", nullptr, 15, Integer},
            {"Длительность", "в сек", 10, Integer},
            {"Длительность", "в мин", 10, Integer},
            {"Страна", nullptr, 16, Text},
            {"Стоимость", "Х/Р", 11, Money},
            {"Стоимость", "Г/Б", 11, Money},
            {"Импульсов", nullptr, 11, Integer},
            {"Тариф", nullptr, 12, Text}};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pricel-mktemplates OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Fields in Layout order: file, fixed title, header row, first data row, columns, totals row,
    // hidden column, footer. ConStat.xltx is the template that TfrmStat::kTemplate names.
    const std::vector<Layout> layouts{
        {"AbonStat.xltx", nullptr, 3, 5, StatementColumns(), 9, 0, kSignature},
        {"AbonStatGB.xltx", nullptr, 3, 5, StatementColumns(), 9, 6, kSignature},
        {"AbonStatXZ.xltx", nullptr, 3, 5, StatementColumns(), 9, 7, kSignature},
        {"AllAbonStat.xltx",
         nullptr,
         3,
         4,
         {{"Абонент", nullptr, 12, Integer},
          {"Тариф. минут", nullptr, 12, Integer},
          {"Стоимость Х/Р", nullptr, 14, Money},
          {"Стоимость Г/Б", nullptr, 14, Money},
          {"Импульсов", nullptr, 12, Integer},
          {"Тариф", nullptr, 12, Text}},
         9,
         0,
         kSignature},
        {"ConStat.xltx",
         "Статистика соединений по ТИВАР",
         3,
         4,
         {{"Исх. страна", nullptr, 9, Integer},
          {"Исх. зона", nullptr, 8, Integer},
          {"Исх. индекс", nullptr, 8, Integer},
          {"Исх. канал", nullptr, 8, Integer},
          {"Время исх. вызова", nullptr, 19, DateTime},
          {"Набранный номер", nullptr, 14, Integer},
          {"Выз. страна", nullptr, 9, Integer},
          {"Выз. зона", nullptr, 8, Integer},
          {"Выз. индекс", nullptr, 8, Integer},
          {"Выз. канал", nullptr, 8, Integer},
          {"Время подтверждения вызова", nullptr, 19, DateTime},
          {"Время разъединения", nullptr, 19, DateTime},
          {"Продолжительность", nullptr, 10, Integer},
          {"Причина разъединения", nullptr, 24, Text}},
         0,
         0,
         nullptr},
    };
    // The two direction templates differ only in file and title: a two-row header on rows 5–6 and
    // data from row 7.
    auto directions = [](const char* file, const char* title) {
        return Layout{file,
                      title,
                      5,
                      7,
                      {{"Направление", nullptr, 14, Text},
                       {"Входящие", "Всего", 9, Integer},
                       {"Входящие", "Неуспешных", 11, Integer},
                       {"Входящие", "% неусп.", 9, Percent},
                       {"Исходящие", "Всего", 9, Integer},
                       {"Исходящие", "Неуспешных", 11, Integer},
                       {"Входящие сбросы", "OCC", 8, Integer},
                       {"Входящие сбросы", "DER", 8, Integer},
                       {"Исходящие", "% неусп.", 9, Percent}},
                      0,
                      0,
                      nullptr};
    };
    std::vector<Layout> all = layouts;
    all.push_back({"Unpriced.xltx",
                   "Нетарифицированные вызовы",
                   4,
                   5,
                   {{"Страна", nullptr, 8, Integer},
                    {"Зона", nullptr, 7, Code},
                    {"Индекс", nullptr, 7, Code},
                    {"Название страны", nullptr, 18, Text},
                    {"Причина", nullptr, 24, Text},
                    {"Тариф", nullptr, 14, Text},
                    {"Вызовов", nullptr, 9, Integer},
                    {"Минут", nullptr, 9, Integer},
                    {"Абонентов", nullptr, 10, Integer},
                    {"Первый вызов", nullptr, 19, DateTime},
                    {"Последний вызов", nullptr, 19, DateTime}},
                   0,
                   0,
                   nullptr});
    all.push_back(directions("ViaStation.xltx", "Статистика по межстанционным направлениям"));
    all.push_back(directions("ViaDown.xltx", "Статистика по низовым направлениям"));

    // The first failure stops the run with status 1; the templates written before it stay in the
    // folder.
    for (const Layout& l : all) {
        const std::string path = dir + "/" + l.file;
        lxw_workbook* wb = workbook_new(path.c_str());
        // This failure returns without a message.
        if (!wb)
            return 1;
        WriteLayout(l, wb);
        // MarkAsTemplate runs only after the workbook was closed without error, since it reopens
        // the finished file.
        if (workbook_close(wb) != LXW_NO_ERROR || !MarkAsTemplate(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
