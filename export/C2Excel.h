#pragma once

#include "export/CRowSource.h"
#include "shell/CError.h"
#include "export/CSheetEdits.h"
#include "export/CSheetStreamer.h"
#include "export/CXlsxStyles.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

class CLogFile;
class CSpreadsheetOpener;

// A workbook writing or opening step that failed.
class CExportError : public CFileError {
public:
    explicit CExportError(const QString& text)
        : CFileError(text)
    {
    }
};

// Fills a workbook from an .xltx template as a spreadsheet program would:
// rows inserted (everything at and below moves down, merged cells and row
// heights too), one block of values, single cells with their formats. The
// edits are applied in one streamed pass when the workbook is saved; on
// release it is saved under a fresh name in the export folder and handed to
// the desktop's spreadsheet program.
class C2Excel {
public:
    static const QString kNoSpreadsheet; // message when no spreadsheet program can be started
    static const QString kNoTemplate; // message when the template cannot be opened

    // Without an opener the workbook is only saved (SaveAs), never opened.
    explicit C2Excel(const CSpreadsheetOpener* opener = nullptr);
    ~C2Excel();
    C2Excel(const C2Excel&) = delete;
    C2Excel& operator=(const C2Excel&) = delete;

    // Whether a finished workbook can be saved in the export folder.
    bool Connect();
    // Reads the template; false when it is missing or not a workbook.
    bool OpenTemplate(const QString& path);

    void InsertRows(int row, int count);
    void SetRangeValues(int row, int column, std::shared_ptr<CRowSource> rows, int columnCount, int rowCount);
    void SetCellText(int row, int column, const QString& text);
    void SetCellValue(int row, int column, const QVariant& value);
    // Horizontal alignment codes as Excel numbers them: 1 general, 2 left,
    // 3 centre, 4 right (also -4131, -4108, -4152); others keep the alignment.
    void FormatCell(int row, int column, int alignment, int fontSize);

    // Where to note what had to change to fit the workbook (texts cut to a cell's limit).
    void SetLog(CLogFile* log) { m_log = log; }
    // The same notes, for callers without a log.
    QStringList Notes() const { return m_notes; }
    // The message for a result that needs more rows than a sheet has.
    static QString TooManyRowsMessage(qint64 rows);

    // Told the rows of the block written so far while the workbook is saved;
    // it may throw (e.g. a cancelled job) to stop the save, which then leaves
    // no file behind and lets the exception through.
    void SetRowProgress(std::function<void(qint64 rows)> progress) { m_rowProgress = std::move(progress); }
    // The step that puts a complete workbook under its name runs through
    // `commit` (called with that step); when `commit` throws instead of
    // running it, the workbook is discarded and the exception goes on.
    using CommitStep = std::function<void(const std::function<void()>& putInPlace)>;
    void SetCommit(CommitStep commit) { m_commit = std::move(commit); }

    // Writes the filled workbook to `path` (complete or not at all, beside it
    // under a name of its own until it is complete). A result that needs more
    // rows than a sheet has is refused before anything is written. Throws CExportError.
    void SaveAs(const QString& path);
    // Saves under a fresh name in the export folder and returns it (once;
    // again: empty). Throws CExportError. Callers go through CWorkbookSave.
    QString SaveFresh();
    // The name SaveFresh gives the workbook (without ".xlsx"), saying what
    // it holds; none: the template's name and the time.
    void SetFileName(const QString& name) { m_fileName = name; }
    // Saves in `folder` under the name SetFileName gave (the template's name
    // when none): Name.xlsx, else Name_2.xlsx..., never over a file that
    // exists, also one made meanwhile by another copy. Returns the file
    // written. Throws CExportError. Callers go through CWorkbookSave.
    QString SaveNamed(const QString& folder);
    // Opens a saved workbook with the spreadsheet program.
    void Show(const QString& path) const;

private:
    // SaveAs, or with `fresh` never over an existing file: a name taken
    // meanwhile gives way to the next name `fresh` gives. Returns the file written.
    QString Save(const QString& path, const std::function<QString()>& fresh);
    struct Template;
    std::map<QString, QByteArray> RewriteParts(bool* ok) const;
    std::vector<CSheetStreamer::ColumnFormula> TableColumnFormulas() const;

    const CSpreadsheetOpener* m_opener;
    std::unique_ptr<Template> m_template;
    CSheetEdits m_edits;
    CLogFile* m_log = nullptr;
    QStringList m_notes;
    bool m_released = false;
    QString m_fileName;
    std::function<void(qint64)> m_rowProgress;
    CommitStep m_commit;
};
