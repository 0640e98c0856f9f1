#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <stdexcept>

class CJobContext;
class CLogFile;

// The month's close: every statement of a month written into DIR/YYYY-MM in
// one run. The files are built in a hidden folder beside it
// (DIR/.YYYY-MM.partial-PID) and the folder takes its name only when every
// file is written, flushed and synced, so DIR/YYYY-MM is either the whole
// month or absent; a failure removes the hidden folder. A month already
// closed is refused unless `force`, which keeps the old folder as
// DIR/YYYY-MM.replaced-YYYYMMDD-HHMMSS. Two closes of one month never run at
// once (a lock file DIR/.YYYY-MM.lock held across processes).
class CMonthClose {
public:
    // Why a close did not happen (the batch tool's exit statuses follow them).
    class AlreadyClosed : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Inputs {
        QSqlDatabase tariff;
        QSqlDatabase country; // the call-record connection (the centres' letters)
        QString callRecordDatabase;
        CLogFile* log = nullptr;
        int compareThreshold = 300;
        // The path of a workbook template by its file name.
        std::function<QString(const QString&)> templatePath;
    };
    struct File {
        QString name; // relative to the month's folder
        qint64 rows = 0; // data rows (CSV, workbook block), records (DBF), lines (letters)
        qint64 bytes = 0;
    };
    struct Result {
        QString folder; // DIR/YYYY-MM
        QString replaced; // where an older close of the month went (with force), else empty
        QList<File> files; // every file, the manifests last
    };

    // The month's folder name, "YYYY-MM".
    static QString FolderName(const QDate& month);

    explicit CMonthClose(Inputs inputs);

    // Throws AlreadyClosed, CDbError (the server) or CExportError (a file or
    // folder that could not be written, or an amount the DBF cannot hold);
    // nothing of the month is left behind then.
    Result Run(const QString& outDir, const QDate& month, bool force, CJobContext* job = nullptr);

    // Writes a whole file, checking every write, the sync and the close (the
    // one place that writes the close's own files).
    static void WriteWholeFile(const QString& path, const QByteArray& bytes);

private:
    void Build(const QString& dir, const QDate& month, CJobContext* job, QList<File>& files);

    Inputs m_in;
};
