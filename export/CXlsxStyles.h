#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QMap>
#include <tuple>

// The workbook's styles part. Formatting a cell (font size, horizontal
// alignment) derives a new cell format from the cell's current one.
class CXlsxStyles {
public:
    bool Load(const QByteArray& xml);
    QByteArray Save() const;
    bool Changed() const { return m_changed; }

    // Excel's codes: 1 general, 2 left, 3 centre, 4 right (and the xlHAlign
    // constants); anything else keeps the alignment.
    int Derive(int baseXf, int alignment, int fontSize);
    // Whether the format shows numbers as dates.
    bool IsDateFormat(int xf) const;
    // The cell format "@": whatever is written there stays text.
    bool IsTextFormat(int xf) const;

private:
    bool ReadIsDateFormat(int xf) const;

    QDomDocument m_doc;
    QDomElement m_fonts;
    QDomElement m_cellXfs;
    QMap<std::tuple<int, int, int>, int> m_derived;
    mutable QMap<int, bool> m_dateFormats; // asked once per cell of a block
    bool m_changed = false;
};
