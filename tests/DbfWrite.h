#pragma once

#include "billing/CSummaryStatement.h"
#include "shell/CError.h"

#include <QList>
#include <QString>

class CJobContext;

// The summary's DBF written through its throwing writer; the failure's text,
// empty when the file was written.
inline QString WriteDbf(const QString& path, const QList<CSummaryDbf::Entry>& entries, CJobContext* job = nullptr)
{
    try {
        CSummaryDbf::Write(path, entries, job);
    } catch (const CFileError& e) {
        return e.Text();
    }
    return {};
}
