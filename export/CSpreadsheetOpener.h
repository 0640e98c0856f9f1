#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// The desktop's spreadsheet program that shows a finished workbook, and the
// folder the workbooks are saved in.
class CSpreadsheetOpener {
public:
    using Report = std::function<void(const QString& message)>;

    // `command` is a program with optional arguments; the file is passed as
    // one more argument, never through a shell.
    CSpreadsheetOpener(QString command, QString exportDir);

    // Whether a finished workbook can be saved at all: the export folder
    // exists (it is made when missing) and takes new files.
    bool Available() const;
    // Whether the configured program can be found and run.
    bool CanShow() const;
    // Starts the program on `file`, detached: it outlives this program and is
    // not waited for. False when it cannot be started. A program that starts
    // but ends with an error within a short while is told to `report` (from
    // the event loop, while `context` lives); one still running then is
    // taken as showing the workbook.
    bool Open(const QString& file) const;
    void SetReport(QObject* context, Report report);

    QString ExportDir() const { return m_exportDir; }
    // A name in the export folder that no file has yet: Base_yyyyMMdd_HHmmss[_N].xlsx.
    QString FreshName(const QString& baseName) const;
    // A name in the export folder that says what the workbook holds and no
    // file has yet: Name.xlsx, else Name_2.xlsx, Name_3.xlsx...
    QString FreshNamed(const QString& name) const;

    static QString DefaultExportDir();
    // The exit code of a program that could not be started at all.
    static constexpr int kNotStarted = -1;
    // The message for a workbook saved in `file` that the program did not show.
    static QString NotShownText(const QString& file, const QString& program, int exitCode);
    // How long a started program is watched for an error.
    static constexpr int kWatchMs = 20000;

private:
    QString Program() const;

    QStringList m_command;
    QString m_exportDir;
    QPointer<QObject> m_context;
    Report m_report;
};
