#pragma once

#include <QByteArray>
#include <QString>

class CSheetEdits;
class CXlsxStyles;
class QIODevice;

// Writes the worksheet of the template with the recorded edits applied, in
// one pass: template rows are few and read whole, the block's rows go
// straight from their source to the output, so a large result costs little
// memory.
class CSheetStreamer {
public:
    CSheetStreamer(const CSheetEdits& edits, CXlsxStyles& styles);
    // False (with the reason in Error()) when the template sheet is not readable XML.
    bool Write(const QByteArray& templateSheet, QIODevice& out);
    QString Error() const { return m_error; }

private:
    const CSheetEdits& m_edits;
    CXlsxStyles& m_styles;
    QString m_error;
};
