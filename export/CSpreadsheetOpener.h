#pragma once

#include <QString>
#include <QStringList>

// The desktop's spreadsheet program that shows a finished workbook, and the
// folder the workbooks are saved in.
class CSpreadsheetOpener {
public:
    // `command` is a program with optional arguments; the file is passed as
    // one more argument, never through a shell.
    CSpreadsheetOpener(QString command, QString exportDir);

    bool Available() const;
    bool Open(const QString& file) const;
    QString ExportDir() const { return m_exportDir; }
    // A name in the export folder that no file has yet: Base_yyyyMMdd_HHmmss[_N].xlsx.
    QString FreshName(const QString& baseName) const;

    static QString DefaultExportDir();

private:
    QStringList m_command;
    QString m_exportDir;
};
