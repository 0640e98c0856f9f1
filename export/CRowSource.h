#pragma once

#include <QList>
#include <QStringList>

// Rows of texts handed to the workbook writer one at a time, so a large
// result need not be held twice.
class CRowSource {
public:
    virtual ~CRowSource() = default;
    // The next row's texts; false after the last row.
    virtual bool Next(QStringList& row) = 0;
};

class CListRowSource : public CRowSource {
public:
    explicit CListRowSource(QList<QStringList> rows)
        : m_rows(std::move(rows))
    {
    }
    bool Next(QStringList& row) override
    {
        if (m_next >= m_rows.size())
            return false;
        row = m_rows.at(m_next++);
        return true;
    }

private:
    QList<QStringList> m_rows;
    qsizetype m_next = 0;
};
