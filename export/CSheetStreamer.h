#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CSheetEdits;
class CXlsxStyles;
class QIODevice;

// Writes the worksheet of the template with the recorded edits applied, in
// one pass: template rows are few and read whole, the block's rows go
// straight from their source to the output, so a large result costs little
// memory. Everything that points at rows moves as the inserts move them:
// formulas (shared ones are written out per cell), merged cells, filters,
// hyperlinks, validations, conditional formats, page breaks.
class CSheetStreamer {
public:
    // `sheetName` is the worksheet's name in the workbook, for references that name it.
    CSheetStreamer(const CSheetEdits& edits, CXlsxStyles& styles, const QString& sheetName);
    ~CSheetStreamer();
    // Reads the template sheet; false (with the reason in Error()) when it is not readable XML.
    bool Load(const QByteArray& templateSheet);
    // The last row of the filled sheet, which may lie beyond the sheet's limit.
    qint64 LastRow() const;
    bool Write(QIODevice& out);
    // Told the number of block rows written so far, row by row; it may throw
    // to stop the writing, and the exception leaves Write.
    void SetRowProgress(std::function<void(qint64 rows)> progress) { m_rowProgress = std::move(progress); }
    // A table's calculated column: its formula goes into every inserted row
    // from `firstRow` to `lastRow` (rows of the filled sheet); it is written
    // as it reads in `formulaRow`, and its relative references follow the row.
    struct ColumnFormula {
        int column = 0;
        qint64 firstRow = 0, lastRow = 0, formulaRow = 0;
        QString formula;
    };
    void SetColumnFormulas(std::vector<ColumnFormula> formulas) { m_columnFormulas = std::move(formulas); }
    QString Error() const { return m_error; }
    // What had to be changed to fit the workbook (texts cut), for the log.
    QStringList Notes() const { return m_notes; }

private:
    struct Parsed;

    const CSheetEdits& m_edits;
    CXlsxStyles& m_styles;
    QString m_sheetName;
    QString m_error;
    QStringList m_notes;
    std::unique_ptr<Parsed> m_parsed;
    std::function<void(qint64)> m_rowProgress;
    std::vector<ColumnFormula> m_columnFormulas;
};
