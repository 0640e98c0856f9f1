#include "C2Excel.h"

#include "CSheetStreamer.h"
#include "CSpreadsheetOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <cstdio>
#include <vector>
#include <zip.h>

const QString C2Excel::kNoSpreadsheet
    = QStringLiteral("Невозможно открыть Microsoft Excel!Возможно Excel не установлен на компьютере.");
const QString C2Excel::kNoTemplate = QStringLiteral("Ошибка открытия книг Microsoft Excel!");

namespace {

const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool ReadEntry(zip_t* zip, const char* name, QByteArray* data)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return false;
    zip_file_t* file = zip_fopen(zip, name, 0);
    if (!file)
        return false;
    data->resize(static_cast<qsizetype>(st.size));
    const zip_int64_t n = zip_fread(file, data->data(), st.size);
    zip_fclose(file);
    return n == static_cast<zip_int64_t>(st.size);
}

// The part a relationship points at, as a path inside the package.
QString ResolveTarget(const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

} // namespace

struct C2Excel::Template {
    zip_t* zip = nullptr;
    QString path;
    QString sheetPart;
    QString stylesPart;
    QByteArray sheet;
    QByteArray contentTypes;
    CXlsxStyles styles;

    ~Template()
    {
        if (zip)
            zip_discard(zip);
    }

    bool Load(const QString& file)
    {
        path = file;
        int error = 0;
        zip = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &error);
        if (!zip)
            return false;
        QByteArray workbook, rels, stylesXml;
        if (!ReadEntry(zip, "xl/workbook.xml", &workbook) || !ReadEntry(zip, "xl/_rels/workbook.xml.rels", &rels)
            || !ReadEntry(zip, "[Content_Types].xml", &contentTypes))
            return false;

        QString firstSheetId;
        QXmlStreamReader wb(workbook);
        while (!wb.atEnd() && firstSheetId.isEmpty()) {
            if (wb.readNext() == QXmlStreamReader::StartElement && wb.name() == QLatin1String("sheet"))
                firstSheetId = wb.attributes().value(QLatin1String(kRelNs), QLatin1String("id")).toString();
        }
        QXmlStreamReader rr(rels);
        while (!rr.atEnd()) {
            if (rr.readNext() != QXmlStreamReader::StartElement || rr.name() != QLatin1String("Relationship"))
                continue;
            const auto a = rr.attributes();
            const QString target = ResolveTarget(a.value(QLatin1String("Target")).toString());
            if (a.value(QLatin1String("Id")) == firstSheetId)
                sheetPart = target;
            if (a.value(QLatin1String("Type")).endsWith(QLatin1String("/styles")))
                stylesPart = target;
        }
        if (firstSheetId.isEmpty() || sheetPart.isEmpty() || stylesPart.isEmpty())
            return false;
        return ReadEntry(zip, sheetPart.toUtf8().constData(), &sheet)
            && ReadEntry(zip, stylesPart.toUtf8().constData(), &stylesXml) && styles.Load(stylesXml);
    }
};

C2Excel::C2Excel(const CSpreadsheetOpener* opener)
    : m_opener(opener)
{
}

C2Excel::~C2Excel() = default;

bool C2Excel::Connect()
{
    return m_opener && m_opener->Available();
}

bool C2Excel::OpenTemplate(const QString& path)
{
    auto t = std::make_unique<Template>();
    if (!t->Load(path))
        return false;
    m_template = std::move(t);
    return true;
}

void C2Excel::InsertRows(int row, int count)
{
    m_edits.InsertRows(row, count);
}

void C2Excel::SetRangeValues(int row, int column, std::shared_ptr<CRowSource> rows, int columnCount, int rowCount)
{
    m_edits.SetBlock(row, column, std::move(rows), columnCount, rowCount);
}

void C2Excel::SetCellText(int row, int column, const QString& text)
{
    m_edits.SetValue(row, column, text);
}

void C2Excel::SetCellValue(int row, int column, const QVariant& value)
{
    m_edits.SetValue(row, column, value);
}

void C2Excel::FormatCell(int row, int column, int alignment, int fontSize)
{
    m_edits.SetFormat(row, column, alignment, fontSize);
}

void C2Excel::SaveAs(const QString& path)
{
    if (!m_template)
        throw CExportError(kNoTemplate);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw CExportError(QStringLiteral("Не удалось создать папку %1").arg(info.absolutePath()));

    // The sheet is streamed to a file first: the package is then assembled
    // from it without holding the rows in memory.
    QTemporaryFile sheetFile(info.absoluteDir().filePath(QStringLiteral(".pricel-sheet-XXXXXX")));
    if (!sheetFile.open())
        throw CExportError(QStringLiteral("Не удалось записать файл в %1").arg(info.absolutePath()));
    CSheetStreamer streamer(m_edits, m_template->styles);
    if (!streamer.Write(m_template->sheet, sheetFile) || !sheetFile.flush())
        throw CExportError(QStringLiteral("Не удалось записать лист книги: %1").arg(streamer.Error()));
    sheetFile.close();

    std::vector<QByteArray> buffers; // libzip reads them at close
    buffers.reserve(4);
    QByteArray contentTypes = m_template->contentTypes;
    contentTypes.replace("spreadsheetml.template.main+xml", "spreadsheetml.sheet.main+xml");

    const QString partial = path + QStringLiteral(".part");
    int error = 0;
    zip_t* out = zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!out)
        throw CExportError(QStringLiteral("Не удалось создать файл %1").arg(partial));
    auto fail = [&](const QString& what) {
        zip_discard(out);
        QFile::remove(partial);
        throw CExportError(what);
    };

    const zip_int64_t entries = zip_get_num_entries(m_template->zip, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* rawName = zip_get_name(m_template->zip, static_cast<zip_uint64_t>(i), 0);
        if (!rawName)
            fail(QStringLiteral("Повреждён шаблон %1").arg(m_template->path));
        const QString name = QString::fromUtf8(rawName);
        zip_source_t* source = nullptr;
        if (name == m_template->sheetPart) {
            source = zip_source_file(out, QFile::encodeName(sheetFile.fileName()).constData(), 0, -1);
        } else if (name == m_template->stylesPart && m_template->styles.Changed()) {
            buffers.push_back(m_template->styles.Save());
            source = zip_source_buffer(out, buffers.back().constData(), static_cast<zip_uint64_t>(buffers.back().size()), 0);
        } else if (name == QLatin1String("[Content_Types].xml")) {
            buffers.push_back(contentTypes);
            source = zip_source_buffer(out, buffers.back().constData(), static_cast<zip_uint64_t>(buffers.back().size()), 0);
        } else {
            source = zip_source_zip(out, m_template->zip, static_cast<zip_uint64_t>(i), 0, 0, -1);
        }
        const zip_int64_t added = source ? zip_file_add(out, rawName, source, ZIP_FL_ENC_UTF_8) : -1;
        if (added < 0) {
            if (source)
                zip_source_free(source);
            fail(QStringLiteral("Не удалось записать файл %1").arg(partial));
        }
        // The sheet is most of the package: the fastest deflate level keeps a
        // large export quick at little cost in size.
        if (name == m_template->sheetPart)
            zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 1);
    }
    if (zip_close(out) != 0) {
        const QString reason = QString::fromUtf8(zip_strerror(out));
        zip_discard(out);
        QFile::remove(partial);
        throw CExportError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, reason));
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(partial);
        throw CExportError(QStringLiteral("Не удалось записать файл %1").arg(path));
    }
}

QString C2Excel::Release()
{
    if (!m_template || !m_opener)
        throw CExportError(kNoTemplate);
    if (m_released)
        return {};
    m_released = true;
    const QString path = m_opener->FreshName(QFileInfo(m_template->path).completeBaseName());
    SaveAs(path);
    if (!m_opener->Open(path))
        throw CExportError(QStringLiteral("Книга сохранена в %1, но программа электронных таблиц не запустилась")
                               .arg(path));
    return path;
}
