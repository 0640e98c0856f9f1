#pragma once

// The statement rows the workbook benchmarks write: the program's exporter
// and the reference writer take exactly the same texts.

#include "export/CRowSource.h"

class BenchRows : public CRowSource {
public:
    explicit BenchRows(int count)
        : m_count(count)
    {
    }
    bool Next(QStringList& row) override
    {
        if (m_next >= m_count)
            return false;
        row = Row(m_next++);
        return true;
    }
    static QStringList Row(int i)
    {
        return {QStringLiteral("2026-11-%1 10:%2:00")
                    .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0')),
                QStringLiteral("495123"),
                QString::number(60 + i % 500),
                QString::number(1 + i % 9),
                QStringLiteral("Россия"),
                QStringLiteral("4.0000"),
                QStringLiteral("4.8000"),
                QStringLiteral("12"),
                QStringLiteral("СНГ")};
    }

private:
    int m_count;
    int m_next = 0;
};
