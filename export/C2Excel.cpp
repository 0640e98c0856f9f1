/*
 * Fills a spreadsheet workbook template and writes the result as a new .xlsx package. OpenTemplate
 * loads the template's zip through the nested Template, which finds the first sheet and sorts the
 * parts that can point at its rows; the setters only record edits in m_edits. Save streams the
 * first sheet through CSheetStreamer with those edits, rewrites the parts whose row references or
 * formulas the inserted rows moved (RewriteParts), and copies every other entry unchanged into a
 * CZipWriter in the template's order. The package goes into a CReplacingFile, which is committed
 * only after the whole zip is finished.
 */
#include "export/C2Excel.h"

#include "shell/ResultNames.h"
#include "shell/Messages.h"

#include "export/CDrawingAnchors.h"
#include "export/CFormulaSheet.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "shell/CReplacingFile.h"
#include "export/CSheetStreamer.h"
#include "export/CSpreadsheetOpener.h"
#include "export/CXmlRewriter.h"
#include "export/CZipWriter.h"
#include "export/CellRef.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <zip.h>
#include <zlib.h>

const QString C2Excel::kNoSpreadsheet =
    QStringLiteral("Невозможно открыть Microsoft Excel!Возможно Excel не установлен на компьютере.");
const QString C2Excel::kNoTemplate = QStringLiteral("Ошибка открытия книг Microsoft Excel!");

namespace {

// Sizes data from the entry's stat, then reads it in one call; false when the entry is missing,
// its size is not known, or fewer bytes come back than stated, in which case data may already have
// been resized.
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
QString ResolveTarget(const QString& folder, const QString& target)
{
    // A leading slash means the target is relative to the package root, so only the slash is
    // dropped; otherwise it is relative to the source part's folder and cleanPath resolves "..",
    // e.g. folder xl/worksheets and target ../tables/table1.xml give xl/tables/table1.xml.
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    return QDir::cleanPath(folder + QLatin1Char('/') + target);
}

// The relationships part of a part: xl/worksheets/_rels/sheet1.xml.rels for xl/worksheets/sheet1.xml.
QString RelationshipsOf(const QString& part)
{
    const QFileInfo info(part);
    return info.path() + QStringLiteral("/_rels/") + info.fileName() + QStringLiteral(".rels");
}

struct Relationship {
    QString id, type, target;
};

// Returns each internal relationship in document order with its target resolved; external targets
// name no part of the package and are skipped. On malformed XML the reader reports atEnd, so the
// list holds what was read up to the error.
QList<Relationship> ReadRelationships(const QByteArray& xml, const QString& folder)
{
    QList<Relationship> out;
    QXmlStreamReader rr(xml);
    while (!rr.atEnd()) {
        if (rr.readNext() != QXmlStreamReader::StartElement || rr.name() != QLatin1String("Relationship"))
            continue;
        const auto a = rr.attributes();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        out.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                    ResolveTarget(folder, a.value(QLatin1String("Target")).toString())});
    }
    return out;
}

// Only the last segment of the type URI is compared, so any namespace prefix matches; the slash
// keeps e.g. "comments" from matching a type ending in "threadedComments".
bool TypeIs(const QString& type, const char* last)
{
    return type.endsWith(QLatin1Char('/') + QLatin1String(last));
}

} // namespace

// The open template package and what Load learns from it. The zip stays open as long as the object
// lives, because RewriteParts, TableColumnFormulas and Save read further entries from it; it is
// only read, and zip_discard closes it without writing.
struct C2Excel::Template {
    zip_t* zip = nullptr;
    QString path;
    QString sheetPart;
    QString sheetName;
    QString stylesPart;
    QString calcChainPart;
    QByteArray sheet;
    QByteArray workbook;
    QByteArray workbookRels;
    QByteArray contentTypes;
    // Loaded from the styles part; the sheet streamer may add formats to it, and Save writes it
    // anew only when Changed() reports that.
    CXlsxStyles styles;
    // Parts of the first sheet whose row references move with its rows.
    QStringList tables, comments, vmlDrawings, drawings, pivotTables;
    // Parts whose formulas may name the first sheet: charts, and the other sheets.
    QStringList formulaParts, otherSheets;
    // Pivot caches, whose source may be a range of the first sheet.
    QStringList pivotCaches;
    // Form controls' properties of the first sheet; drawings, controls and
    // notes' shapes of the other sheets, whose links to cells may name the first.
    QStringList controls, otherDrawings, otherControls, otherVmlDrawings;

    ~Template()
    {
        if (zip)
            zip_discard(zip);
    }

    // Returns false on any failure; OpenTemplate then drops the whole object, so a half-filled
    // Template is never kept.
    bool Load(const QString& file)
    {
        path = file;
        int error = 0;
        zip = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &error);
        if (!zip)
            return false;
        QByteArray stylesXml;
        if (!ReadEntry(zip, "xl/workbook.xml", &workbook) ||
            !ReadEntry(zip, "xl/_rels/workbook.xml.rels", &workbookRels) ||
            !ReadEntry(zip, "[Content_Types].xml", &contentTypes))
            return false;

        QString firstSheetId;
        QXmlStreamReader wb(workbook);
        // Stops at the first sheet element carrying a prefixed id, so the first sheet in workbook
        // order is the one filled; sheetName comes from that same element.
        while (!wb.atEnd() && firstSheetId.isEmpty()) {
            if (wb.readNext() == QXmlStreamReader::StartElement && wb.name() == QLatin1String("sheet")) {
                for (const QXmlStreamAttribute& a : wb.attributes()) {
                    // r:id, whatever the prefix of the relationships namespace
                    if (a.name() == QLatin1String("id") && !a.prefix().isEmpty())
                        firstSheetId = a.value().toString();
                }
                sheetName = wb.attributes().value(QLatin1String("name")).toString();
            }
        }
        // Workbook relationships resolve against "xl", the folder of xl/workbook.xml. Each
        // worksheet other than the first one goes to otherSheets.
        for (const Relationship& r : ReadRelationships(workbookRels, QStringLiteral("xl"))) {
            if (r.id == firstSheetId)
                sheetPart = r.target;
            else if (TypeIs(r.type, "worksheet"))
                otherSheets << r.target;
            if (TypeIs(r.type, "pivotCacheDefinition"))
                pivotCaches << r.target;
            if (TypeIs(r.type, "styles"))
                stylesPart = r.target;
            if (TypeIs(r.type, "calcChain"))
                calcChainPart = r.target;
        }
        // Without the first sheet's id, its part or a styles part the template is refused.
        if (firstSheetId.isEmpty() || sheetPart.isEmpty() || stylesPart.isEmpty())
            return false;
        const QFileInfo sheetInfo(sheetPart);
        QByteArray sheetRels;
        // The first sheet's relationships part is optional; when it is absent the sheet has no
        // tables, notes, drawings, pivot tables or controls to move.
        if (ReadEntry(zip,
                      (sheetInfo.path() + QStringLiteral("/_rels/") + sheetInfo.fileName() + QStringLiteral(".rels"))
                          .toUtf8()
                          .constData(),
                      &sheetRels)) {
            for (const Relationship& r : ReadRelationships(sheetRels, sheetInfo.path())) {
                if (TypeIs(r.type, "table"))
                    tables << r.target;
                else if (TypeIs(r.type, "comments") || TypeIs(r.type, "threadedComment"))
                    comments << r.target;
                else if (TypeIs(r.type, "vmlDrawing"))
                    vmlDrawings << r.target;
                else if (TypeIs(r.type, "drawing"))
                    drawings << r.target;
                else if (TypeIs(r.type, "pivotTable"))
                    pivotTables << r.target;
                else if (TypeIs(r.type, "ctrlProp"))
                    controls << r.target;
            }
        }
        // Of the other sheets only drawings, controls and VML shapes are kept, because their cell
        // links may name the first sheet.
        for (const QString& other : otherSheets) {
            QByteArray rels;
            if (!ReadEntry(zip, RelationshipsOf(other).toUtf8().constData(), &rels))
                continue;
            for (const Relationship& r : ReadRelationships(rels, QFileInfo(other).path())) {
                if (TypeIs(r.type, "drawing"))
                    otherDrawings << r.target;
                else if (TypeIs(r.type, "ctrlProp"))
                    otherControls << r.target;
                else if (TypeIs(r.type, "vmlDrawing"))
                    otherVmlDrawings << r.target;
            }
        }
        // Charts are found by entry name rather than by relationships, so every chart part in the
        // package is checked, whichever sheet or chart sheet holds it.
        const zip_int64_t entries = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < entries; ++i) {
            const QString name = QString::fromUtf8(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
            if (name.startsWith(QLatin1String("xl/charts/chart")) && name.endsWith(QLatin1String(".xml")))
                formulaParts << name;
        }
        // The sheet and styles are read last; styles.Load must also accept the styles XML.
        return ReadEntry(zip, sheetPart.toUtf8().constData(), &sheet) &&
               ReadEntry(zip, stylesPart.toUtf8().constData(), &stylesXml) && styles.Load(stylesXml);
    }
};

C2Excel::C2Excel(const CSpreadsheetOpener* opener)
    : m_opener(opener)
{
}

C2Excel::~C2Excel() = default;

// True only when an opener is set and reports itself available.
bool C2Excel::Connect()
{
    return m_opener && m_opener->Available();
}

// A template that fails to load leaves any previously opened template in place.
bool C2Excel::OpenTemplate(const QString& path)
{
    auto t = std::make_unique<Template>();
    if (!t->Load(path))
        return false;
    m_template = std::move(t);
    return true;
}

// Only recorded; the sheet streamer and RewriteParts apply every recorded insert later, in the
// order Inserts() lists them.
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

QString C2Excel::TooManyRowsMessage(qint64 rows)
{
    // Numbers are formatted with Russian digit grouping to match the message text.
    const QLocale ru(QLocale::Russian);
    return QStringLiteral(
               "Результат не помещается на лист книги: на листе не более %1 строк, а нужно %2. Книга не записана.")
        .arg(ru.toString(CellRef::kMaxRows), ru.toString(rows));
}

// Every part besides the sheet that points at the sheet's rows, moved as the
// inserts moved the rows; the calculation chain is left out and the workbook
// asks to be recalculated on opening, as its formulas and values changed.
std::map<QString, QByteArray> C2Excel::RewriteParts(bool* ok) const
{
    // Needs m_template; Save checks it before calling. Returns only the changed parts keyed by
    // entry name; *ok turns false when any part could not be read or rewritten.
    const Template& t = *m_template;
    const auto& inserts = m_edits.Inserts();
    const QString sheet = t.sheetName;
    // Each insert is applied in turn, so a later insert sees rows already moved by the earlier
    // ones.
    auto shiftRefs = [&](QString refs) {
        for (const auto& insert : inserts)
            refs = CellRef::ShiftRows(refs, insert.row, insert.count);
        return refs;
    };
    auto shiftFormula = [&](QString formula, bool own) {
        for (const auto& insert : inserts)
            formula = CellRef::ShiftFormula(formula, insert.row, insert.count, sheet, own);
        return formula;
    };
    // The row is 0-based while insert.row is compared as 1-based, hence row + 1: with an insert
    // {row 5, count 3}, 0-based row 4 becomes 7 and row 3 stays.
    auto shiftRow0 = [&](qint64 row) { // 0-based, as drawings count
        for (const auto& insert : inserts)
            if (row + 1 >= insert.row)
                row += insert.count;
        return row;
    };
    std::map<QString, QByteArray> parts;
    *ok = true;
    // A part that fails to rewrite is not stored and marks the whole result as failed, which makes
    // Save refuse the template.
    auto rewrite = [&](const QString& name, const QByteArray& xml, const CXmlRewriter& rewriter) {
        QByteArray out;
        if (rewriter.Rewrite(xml, &out))
            parts[name] = out;
        else
            *ok = false;
    };
    // A missing entry yields empty data and marks the result as failed.
    auto read = [&](const QString& name) {
        QByteArray data;
        if (!ReadEntry(t.zip, name.toUtf8().constData(), &data))
            *ok = false;
        return data;
    };

    {
        CXmlRewriter w;
        bool calcPr = false;
        // An existing fullCalcOnLoad is dropped before the new one is appended, so the attribute
        // never appears twice.
        w.start = [&](QStringView name, QXmlStreamAttributes& a) {
            if (name == QLatin1String("calcPr")) {
                calcPr = true;
                QXmlStreamAttributes changed;
                for (const QXmlStreamAttribute& x : a)
                    if (x.qualifiedName() != QLatin1String("fullCalcOnLoad"))
                        changed.append(x);
                changed.append(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
                a = changed;
            }
            return true;
        };
        w.text = [&](QStringView element, const QString& text) {
            return element == QLatin1String("definedName") ? shiftFormula(text, false) : text;
        };
        // Top-level workbook elements that must come after calcPr; when the workbook has no
        // calcPr, one is written before the first of these children, or else before the root's
        // closing tag, and the flag keeps it to one.
        static const QStringList afterCalcPr = {"oleSize",        "customWorkbookViews", "pivotCaches",
                                                "smartTagPr",     "smartTagTypes",       "webPublishing",
                                                "fileRecoveryPr", "webPublishObjects",   "extLst"};
        w.before = [&](QStringView name, bool end, int depth, const QString& prefix) {
            if (calcPr || !((end && depth == 0) || (!end && depth == 1 && afterCalcPr.contains(name.toString()))))
                return QString();
            calcPr = true;
            // The root's namespace prefix is reused so the new element lands in the same namespace
            // as its siblings.
            return QLatin1Char('<') + prefix + QStringLiteral("calcPr fullCalcOnLoad=\"1\"/>");
        };
        rewrite(QStringLiteral("xl/workbook.xml"), t.workbook, w);
    }
    if (!t.calcChainPart.isEmpty()) {
        CXmlRewriter rels;
        // The calcChain relationship is removed because Save leaves the calcChain part out of the
        // package.
        rels.start = [](QStringView name, QXmlStreamAttributes& a) {
            return !(name == QLatin1String("Relationship") &&
                     TypeIs(a.value(QLatin1String("Type")).toString(), "calcChain"));
        };
        rewrite(QStringLiteral("xl/_rels/workbook.xml.rels"), t.workbookRels, rels);
    }
    {
        CXmlRewriter types;
        // PartName in content types is absolute, hence the leading slash; the override is only
        // matched when the template has a calcChain part.
        const QString calcChain = QLatin1Char('/') + t.calcChainPart;
        types.start = [&](QStringView name, QXmlStreamAttributes& a) {
            return !(name == QLatin1String("Override") && !t.calcChainPart.isEmpty() &&
                     a.value(QLatin1String("PartName")) == calcChain);
        };
        QByteArray out;
        if (types.Rewrite(t.contentTypes, &out))
            parts[QStringLiteral("[Content_Types].xml")] =
                out.replace("spreadsheetml.template.main+xml", "spreadsheetml.sheet.main+xml");
        else
            *ok = false;
    }
    // Every formula of the other sheets loses its stored result, so the
    // values are worked out again even where no row went in.
    for (const QString& name : t.otherSheets) {
        // Runs even without inserts, so the other sheets' formulas drop their stored results and
        // are calculated again.
        QByteArray out;
        if (CFormulaSheet::Rewrite(read(name), &out, [&](const QString& f) { return shiftFormula(f, false); }))
            parts[name] = out;
        else
            *ok = false;
    }
    // A pivot table over the first sheet counts its rows anew when opened.
    for (const QString& name : t.pivotCaches) {
        CXmlRewriter w;
        // The root gets refreshOnLoad="1" in place of any existing value; a worksheetSource naming
        // the first sheet (case-insensitive) and carrying no id attribute gets its ref shifted. An
        // empty shift result keeps the original value.
        w.start = [&](QStringView element, QXmlStreamAttributes& a) {
            const bool root = element == QLatin1String("pivotCacheDefinition");
            bool here = false; // a range of the first sheet, in this workbook
            if (element == QLatin1String("worksheetSource")) {
                here = a.value(QLatin1String("sheet")).compare(sheet, Qt::CaseInsensitive) == 0;
                for (const QXmlStreamAttribute& x : a)
                    here = here && x.name() != QLatin1String("id");
            }
            if (!root && !here)
                return true;
            QXmlStreamAttributes changed;
            for (const QXmlStreamAttribute& x : a) {
                if (root && x.qualifiedName() == QLatin1String("refreshOnLoad"))
                    continue;
                const QString moved = here && x.qualifiedName() == QLatin1String("ref")
                                          ? shiftRefs(x.value().toString())
                                          : x.value().toString();
                changed.append(x.qualifiedName().toString(), moved.isEmpty() ? x.value().toString() : moved);
            }
            if (root)
                changed.append(QStringLiteral("refreshOnLoad"), QStringLiteral("1"));
            a = changed;
            return true;
        };
        rewrite(name, read(name), w);
    }
    // Without inserts no row reference moved; the parts above still had to change for
    // recalculation, calcChain removal and the content type.
    if (inserts.empty())
        return parts;

    // Links inside the workbook, written as a relationship's target "#Sheet!A1".
    for (const QString& sheetPart : QStringList{t.sheetPart} + t.otherSheets) {
        const QString name = RelationshipsOf(sheetPart);
        QByteArray xml;
        if (!ReadEntry(t.zip, name.toUtf8().constData(), &xml))
            continue;
        const bool own = sheetPart == t.sheetPart;
        CXmlRewriter w;
        w.start = [&](QStringView element, QXmlStreamAttributes& a) {
            if (element != QLatin1String("Relationship") ||
                !TypeIs(a.value(QLatin1String("Type")).toString(), "hyperlink") ||
                !a.value(QLatin1String("Target")).startsWith(QLatin1Char('#')))
                return true;
            QXmlStreamAttributes changed;
            for (const QXmlStreamAttribute& x : a)
                changed.append(x.qualifiedName().toString(),
                               x.qualifiedName() == QLatin1String("Target")
                                   ? QLatin1Char('#') + shiftFormula(x.value().mid(1).toString(), own)
                                   : x.value().toString());
            a = changed;
            return true;
        };
        rewrite(name, xml, w);
    }
    for (const QString& name : t.pivotTables) {
        CXmlRewriter w;
        // Only the location's ref places a pivot table on the sheet, so only that attribute moves.
        w.start = [&](QStringView element, QXmlStreamAttributes& a) {
            if (element != QLatin1String("location"))
                return true;
            QXmlStreamAttributes changed;
            for (const QXmlStreamAttribute& x : a)
                changed.append(x.qualifiedName().toString(), x.qualifiedName() == QLatin1String("ref")
                                                                 ? shiftRefs(x.value().toString())
                                                                 : x.value().toString());
            a = changed;
            return true;
        };
        rewrite(name, read(name), w);
    }

    for (const QString& name : t.tables) {
        CXmlRewriter w;
        // Every ref attribute in a table part moves, the table's own and its autoFilter's alike;
        // text of elements whose name ends in "Formula" is shifted as a formula of the first
        // sheet.
        w.start = [&](QStringView, QXmlStreamAttributes& a) {
            QXmlStreamAttributes changed;
            for (const QXmlStreamAttribute& x : a)
                changed.append(x.qualifiedName().toString(), x.qualifiedName() == QLatin1String("ref")
                                                                 ? shiftRefs(x.value().toString())
                                                                 : x.value().toString());
            a = changed;
            return true;
        };
        w.text = [&](QStringView element, const QString& text) {
            return element.endsWith(QLatin1String("Formula")) ? shiftFormula(text, true) : text;
        };
        rewrite(name, read(name), w);
    }
    for (const QString& name : t.comments) {
        CXmlRewriter w;
        // Only comment and threadedComment elements carry the cell ref of a note.
        w.start = [&](QStringView element, QXmlStreamAttributes& a) {
            if (element == QLatin1String("comment") || element == QLatin1String("threadedComment")) {
                QXmlStreamAttributes changed;
                for (const QXmlStreamAttribute& x : a)
                    changed.append(x.qualifiedName().toString(), x.qualifiedName() == QLatin1String("ref")
                                                                     ? shiftRefs(x.value().toString())
                                                                     : x.value().toString());
                a = changed;
            }
            return true;
        };
        rewrite(name, read(name), w);
    }
    for (const QString& name : t.drawings) {
        QByteArray out;
        // The anchors also need the template sheet and the edits, besides the formula shift for
        // linked cells.
        if (CDrawingAnchors::Rewrite(read(name), &out, t.sheet, m_edits,
                                     [&](const QString& f) { return shiftFormula(f, true); }))
            parts[name] = out;
        else
            *ok = false;
    }
    // Objects linked to cells: text boxes, form controls (their cell and list).
    auto moveLinks = [&](const QString& name, bool own) {
        // Every element's attributes are passed to MoveCellLinks, which picks out the cell-link
        // attributes itself.
        CXmlRewriter w;
        w.start = [&](QStringView, QXmlStreamAttributes& a) {
            CDrawingAnchors::MoveCellLinks(a, [&](const QString& f) { return shiftFormula(f, own); });
            return true;
        };
        rewrite(name, read(name), w);
    };
    // Controls of the first sheet shift with own set; drawings and controls of other sheets do
    // not.
    for (const QString& name : t.controls)
        moveLinks(name, true);
    for (const QString& name : t.otherDrawings + t.otherControls)
        moveLinks(name, false);
    // A legacy control's links in its VML shape (<x:FmlaLink>$D$9</x:FmlaLink>).
    auto moveVmlLinks = [&](QString vml, bool own) {
        static const QRegularExpression link(QStringLiteral("(<(?:\\w+:)?Fmla(?:Link|Range|Txbx|Group)>)([^<]*)"));
        QString out;
        qsizetype last = 0;
        for (auto it = link.globalMatch(vml); it.hasNext();) {
            const auto m = it.next();
            out += QStringView(vml).mid(last, m.capturedStart(2) - last);
            // The part is read byte for byte; its formulas are UTF-8 (sheet names).
            const QString formula = QString::fromUtf8(m.captured(2).toLatin1());
            out += QString::fromLatin1(shiftFormula(formula, own).toUtf8());
            last = m.capturedEnd(2);
        }
        return out + vml.mid(last);
    };
    // Other sheets' shapes sit on their own rows, so only their links are moved.
    for (const QString& name : t.otherVmlDrawings)
        parts[name] = moveVmlLinks(QString::fromLatin1(read(name)), false).toLatin1();
    // The notes' and controls' shapes: VML is often not well-formed XML, so
    // only its row numbers and links are touched, shape by shape. A note's
    // box moves whole with its cell (as Calc moves it); a shape of no cell
    // moves each edge with its row.
    for (const QString& name : t.vmlDrawings) {
        // Matches each ClientData element, self-closing or with a body, non-greedily so one match
        // never spans two shapes.
        static const QRegularExpression shape(
            QStringLiteral("<(?:\\w+:)?ClientData\\b[^>]*?(?:/>|>.*?</(?:\\w+:)?ClientData>)"),
                                              QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression row(QStringLiteral("(<(?:\\w+:)?Row>\\s*)(\\d+)"));
        static const QRegularExpression anchor(QStringLiteral("(<(?:\\w+:)?Anchor>)([^<]*)"));
        const QString vml = moveVmlLinks(QString::fromLatin1(read(name)), true);
        QString out;
        qsizetype last = 0;
        for (auto it = shape.globalMatch(vml); it.hasNext();) {
            const auto m = it.next();
            QString data = m.captured(0);
            // A shape with a Row is a note and moves by its cell's delta; -1 marks a shape without
            // one, whose edges each move with their own row.
            qint64 delta = -1; // none: each edge with its row
            if (const auto r = row.match(data); r.hasMatch()) {
                const qint64 cell = r.captured(2).toLongLong();
                // Row is 0-based: Row 4 with an insert {row 5, count 3} gives delta 3 and Row 7; a
                // delta of 0 keeps the box where it is even if its bottom edge lies past the
                // insert.
                delta = shiftRow0(cell) - cell;
                data.replace(r.capturedStart(2), r.capturedLength(2), QString::number(cell + delta));
            }
            if (const auto a = anchor.match(data); a.hasMatch()) {
                QStringList numbers = a.captured(2).split(QLatin1Char(','));
                // The eight Anchor numbers are column and offset pairs for the left, top, right
                // and bottom edges, so indices 2 and 6 are the top and bottom rows: "1, 15, 3, 10,
                // 3, 15, 7, 4" with delta 3 gives rows 6 and 10. Other counts are left alone.
                if (numbers.size() == 8) {
                    for (int i : {2, 6}) {
                        const qint64 was = numbers[i].trimmed().toLongLong();
                        numbers[i] = QStringLiteral(" ") + QString::number(delta >= 0 ? was + delta : shiftRow0(was));
                    }
                    data.replace(a.capturedStart(2), a.capturedLength(2), numbers.join(QLatin1Char(',')));
                }
            }
            out += QStringView(vml).mid(last, m.capturedStart(0) - last);
            out += data;
            last = m.capturedEnd(0);
        }
        parts[name] = (out + vml.mid(last)).toLatin1();
    }
    // Chart series name their sheet explicitly, so chart formulas shift with own false.
    for (const QString& name : t.formulaParts) {
        CXmlRewriter w;
        w.text = [&](QStringView element, const QString& text) {
            return element == QLatin1String("f") ? shiftFormula(text, false) : text;
        };
        rewrite(name, read(name), w);
    }
    return parts;
}

// The calculated columns of the first sheet's tables, over the table's body
// as the inserts left it: Excel fills them into every row of the table.
std::vector<CSheetStreamer::ColumnFormula> C2Excel::TableColumnFormulas() const
{
    // Empty without inserts, since the template's own rows then already hold the formulas. Each
    // formula is tied to the table's body rows after the inserts and to the template row it was
    // written for.
    std::vector<CSheetStreamer::ColumnFormula> out;
    const Template& t = *m_template;
    const auto& inserts = m_edits.Inserts();
    if (inserts.empty())
        return out;
    for (const QString& name : t.tables) {
        QByteArray xml;
        if (!ReadEntry(t.zip, name.toUtf8().constData(), &xml))
            continue;
        QXmlStreamReader r(xml);
        QString ref;
        // A table with no headerRowCount has one header row; a missing totalsRowCount reads as 0.
        int header = 1, totals = 0, column = 0;
        std::vector<std::pair<int, QString>> formulas; // column of the table (0-based), formula
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto a = r.attributes();
            if (r.name() == QLatin1String("table")) {
                ref = a.value(QLatin1String("ref")).toString();
                if (a.hasAttribute(QLatin1String("headerRowCount")))
                    header = a.value(QLatin1String("headerRowCount")).toInt();
                totals = a.value(QLatin1String("totalsRowCount")).toInt();
            } else if (r.name() == QLatin1String("tableColumn")) {
                // tableColumn elements are counted as they open, and calculatedColumnFormula sits
                // inside its tableColumn, so column - 1 is its 0-based index.
                ++column;
            } else if (r.name() == QLatin1String("calculatedColumnFormula") && column > 0) {
                formulas.emplace_back(column - 1, r.readElementText());
            }
        }
        const QStringList ends = ref.split(QLatin1Char(':'));
        int row1 = 0, column1 = 0, row2 = 0, column2 = 0;
        if (formulas.empty() || ends.size() != 2 || !CellRef::Parse(ends.at(0), &row1, &column1) ||
            !CellRef::Parse(ends.at(1), &row2, &column2))
            continue;
        // The template's body rows, where the inserts put them; rows inserted
        // inside (also right above the totals row) widen it.
        QString moved = ref;
        for (const auto& insert : inserts)
            moved = CellRef::ShiftRows(moved, insert.row, insert.count);
        const QStringList movedEnds = moved.split(QLatin1Char(':'));
        int top = 0, bottom = 0, ignored = 0;
        if (movedEnds.size() != 2 || !CellRef::Parse(movedEnds.at(0), &top, &ignored) ||
            !CellRef::Parse(movedEnds.at(1), &bottom, &ignored))
            continue;
        // Body rows lie between the header and the totals: a moved ref A1:C13 with one header row
        // and no totals row gives rows 2 to 13; a table with no body rows left is skipped.
        const int first = top + header, last = bottom - totals;
        if (first > last)
            continue;
        for (const auto& [index, formula] : formulas) {
            // A formula beyond the table's right edge is ignored.
            if (column1 + index > column2)
                continue;
            // As stored, the formula reads as in the body's first row of the template.
            QString shifted = formula;
            for (const auto& insert : inserts)
                shifted = CellRef::ShiftFormula(shifted, insert.row, insert.count, t.sheetName, true);
            // The column on the sheet, the first and last body rows, the template's first body row
            // as MapRow places it, and the formula moved by the inserts.
            out.push_back({column1 + index, first, last, m_edits.MapRow(row1 + header), shifted});
        }
    }
    return out;
}

void C2Excel::SaveAs(const QString& path)
{
    Save(path, {});
}

// Everything that can fail on the template (streamer load, row limit, part rewrites) is checked
// before the output file is opened, so such a failure creates no file. fresh, when set, names
// another file whenever the target is taken at commit time.
QString C2Excel::Save(const QString& path, const std::function<QString()>& fresh)
{
    if (!m_template)
        throw CExportError(kNoTemplate);
    // The streamer writes the first sheet with the edits applied and may add formats to the
    // template's styles.
    CSheetStreamer streamer(m_edits, m_template->styles, m_template->sheetName);
    streamer.SetRowProgress(m_rowProgress);
    streamer.SetColumnFormulas(TableColumnFormulas());
    if (!streamer.Load(m_template->sheet))
        throw CExportError(
            QStringLiteral("Не удалось прочитать лист шаблона %1: %2").arg(m_template->path, streamer.Error()));
    // Refused before anything is written: a spreadsheet program would push
    // the last rows off the sheet.
    if (streamer.LastRow() > CellRef::kMaxRows)
        throw CExportError(TooManyRowsMessage(streamer.LastRow()));
    bool partsOk = false;
    const std::map<QString, QByteArray> parts = RewriteParts(&partsOk);
    if (!partsOk)
        throw CExportError(QStringLiteral("Повреждён шаблон %1").arg(m_template->path));

    // The folder is the caller's (the export folder is made by its opener):
    // a file named in a folder that is not there is refused, never a folder made.
    // The package is written front to back into the file that replaces the
    // old one; the sheet is deflated on a second thread while it is produced.
    CReplacingFile file(path);
    file.SetLog(m_log);
    if (!file.Open())
        throw CExportError(file.Error());
    CZipWriter zip(file); // before `file` goes, its thread is stopped
    // An error from the file takes precedence over the zip writer's own.
    auto reasonOf = [&] {
        if (!file.Error().isEmpty())
            return file.Error();
        return QStringLiteral("Не удалось записать файл %1: %2").arg(path, zip.Error());
    };
    const Template& t = *m_template;
    // Formats are derived while the sheet is written: the styles part goes after it.
    bool sheetDone = false, stylesWaiting = false;
    auto addStyles = [&] {
        QByteArray styles;
        if (t.styles.Changed())
            styles = t.styles.Save();
        else if (!ReadEntry(t.zip, t.stylesPart.toUtf8().constData(), &styles))
            throw CExportError(QStringLiteral("Повреждён шаблон %1").arg(t.path));
        if (!zip.Add(t.stylesPart, styles, Z_DEFAULT_COMPRESSION))
            throw CExportError(reasonOf());
    };
    // Entries are written in the template's order, except that the styles part may move to just
    // after the sheet and the calcChain part is dropped.
    const zip_int64_t entries = zip_get_num_entries(t.zip, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* rawName = zip_get_name(t.zip, static_cast<zip_uint64_t>(i), 0);
        if (!rawName)
            throw CExportError(QStringLiteral("Повреждён шаблон %1").arg(t.path));
        const QString name = QString::fromUtf8(rawName);
        if (name == t.calcChainPart)
            continue; // its order of cells no longer holds
        if (name == t.sheetPart) {
            // The sheet is most of the package: the fastest deflate level keeps a
            // large export quick at little cost in size.
            QIODevice* device = zip.Begin(name, 1);
            if (!device)
                throw CExportError(reasonOf());
            // On failure the open entry is aborted before the throw, and the file's error is
            // reported in preference to the streamer's.
            if (!streamer.Write(*device)) {
                zip.Abort();
                throw CExportError(!file.Error().isEmpty()
                                       ? file.Error()
                                       : QStringLiteral("Не удалось записать лист книги: %1").arg(streamer.Error()));
            }
            if (!zip.End())
                throw CExportError(reasonOf());
            sheetDone = true;
            if (stylesWaiting)
                addStyles();
            continue;
        }
        if (name == t.stylesPart) {
            if (sheetDone)
                addStyles();
            else
                stylesWaiting = true;
            continue;
        }
        QByteArray data;
        // Parts from RewriteParts replace the template bytes; every other entry is copied
        // unchanged.
        if (const auto replaced = parts.find(name); replaced != parts.end())
            data = replaced->second;
        else if (!ReadEntry(t.zip, rawName, &data))
            throw CExportError(QStringLiteral("Повреждён шаблон %1").arg(t.path));
        if (!zip.Add(name, data, Z_DEFAULT_COMPRESSION))
            throw CExportError(reasonOf());
    }
    // A package without the sheet entry means the template changed or is damaged.
    if (!sheetDone)
        throw CExportError(QStringLiteral("Повреждён шаблон %1").arg(t.path));
    if (!zip.Finish())
        throw CExportError(reasonOf());
    // Notes are kept before the commit, so they are available even if placing the file fails.
    m_notes = streamer.Notes();

    bool placed = false;
    // Another copy's workbook of a fresh name is never replaced: the same
    // content goes under the next fresh name (the rows are not read again).
    const auto putInPlace = [&] { placed = fresh ? file.CommitFresh(fresh) : file.Commit(); };
    // With a commit hook, the hook decides when putInPlace runs; if it never calls it, placed
    // stays false and Save throws.
    if (m_commit)
        m_commit(putInPlace); // a throw leaves `file` to discard itself
    else
        putInPlace();
    if (!placed)
        throw CExportError(file.Error().isEmpty() ? QStringLiteral("Не удалось записать файл %1").arg(file.Target())
                                                  : file.Error());
    // Each note is logged with the name of the file actually written.
    for (const QString& note : m_notes)
        if (m_log)
            m_log->Write(EscapedText(QFileInfo(file.Target()).fileName()) + QStringLiteral(": ") + note +
                         QStringLiteral("\r\n"));
    // The target may differ from path when a fresh name had to be chosen.
    return file.Target();
}

QString C2Excel::SaveNamed(const QString& folder)
{
    if (!m_template)
        throw CExportError(kNoTemplate);
    // The file is named after m_fileName when set, otherwise after the template's base name.
    const QString name = m_fileName.isEmpty() ? QFileInfo(m_template->path).completeBaseName() : m_fileName;
    const std::function<QString()> free = [&] { return ResultNames::FreeFile(folder, name, QStringLiteral("xlsx")); };
    // free gives the first path, and Save calls it again if that name is taken by the time the
    // file is committed.
    return Save(free(), free);
}

QString C2Excel::SaveFresh()
{
    if (!m_template || !m_opener)
        throw CExportError(kNoTemplate);
    // Only the first call saves; later calls return an empty path. The flag is set before saving,
    // so a save that throws is not retried here either.
    if (m_released)
        return {};
    m_released = true;
    const QString base = QFileInfo(m_template->path).completeBaseName();
    const std::function<QString()> fresh = [&] {
        // The opener chooses the fresh name, from the template's base name or from m_fileName when
        // that is set.
        return m_fileName.isEmpty() ? m_opener->FreshName(base) : m_opener->FreshNamed(m_fileName);
    };
    return Save(fresh(), fresh);
}

void C2Excel::Show(const QString& path) const
{
    if (!m_opener)
        throw CExportError(kNoTemplate);
    // Failure to open the written workbook is reported with its path.
    if (!m_opener->Open(path))
        throw CExportError(Messages::WorkbookNotShown(path));
}
