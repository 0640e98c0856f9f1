#pragma once

#include <QDate>
#include <QDateTime>
#include <QPair>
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
// once (a lock file DIR/.YYYY-MM.lock held across processes). Only a month
// that has ended (its last second past in local time) is closed.
class CMonthClose {
public:
    // Why a close did not happen (the batch tool's exit statuses follow them).
    class AlreadyClosed : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };
    // Another process holds the month's lock: it is closing that month now.
    class Busy : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Inputs {
        QSqlDatabase tariff;
        QSqlDatabase country; // the call-record connection (the centres' letters)
        QString callRecordDatabase;
        CLogFile* log = nullptr;
        int compareThreshold = 300;
        int compareDropThreshold = 75;
        // What the close-info file records of the run (version, user, settings).
        QList<QPair<QString, QString>> info;
        // The path of a workbook template by its file name.
        std::function<QString(const QString&)> templatePath;
    };
    struct File {
        QString name; // relative to the month's folder
        qint64 rows = 0; // data rows (CSV, workbook block), records (DBF), lines (letters)
        qint64 bytes = 0;
    };
    // One subscriber whose bill a re-close changed (delta.csv).
    struct Change {
        QString abonent;
        qint64 prevMinutes = 0, minutes = 0;
        QString prevXr, prevGb, xr, gb; // as the summaries wrote them
        QString reason; // what changed, when it can be told
    };
    struct Result {
        QString folder; // DIR/YYYY-MM
        QString replaced; // where an older close of the month went (with force), else empty
        QList<File> files; // every file, the manifests last
        bool reclosed = false; // an earlier close was compared with (delta.csv written)
        QList<Change> changes; // subscribers whose minutes or amounts changed since it
        bool amountsChanged = false; // an amount among them changed
        qint64 unpricedMinutes = 0; // minutes of the summary without a price
        QStringList marked; // subscribers compare.csv marks as a jump (up or down)
        QString comparisonNote; // what the comparison says of the previous month (CBillComparison::PreviousNote)
        int archiveYear = 0; // the month was closed from its archive year's table (0: the current records)
    };

    // No call records before this year.
    static constexpr int kFirstYear = 1990;
    // The month's folder name, "YYYY-MM".
    static QString FolderName(const QDate& month);
    // Why a month cannot be closed (or compared) yet at `now`: it has not
    // ended, or lies before the first year of call records; empty when it can.
    static QString NotClosable(const QDate& month, const QDateTime& now);
    // The delta file's columns.
    static const QStringList kDeltaFields;
    // Compares an earlier close's plain summary with a new one, per subscriber
    // (summary rows: abonent, duration_min, xr_price, gb_price, ...).
    static QList<Change> Delta(const QList<QStringList>& before, const QList<QStringList>& after);

    explicit CMonthClose(Inputs inputs);

    // Throws CInputError (a month not closable yet), AlreadyClosed, Busy, CDbError (the server) or CExportError (a file or
    // folder that could not be written, or an amount the DBF cannot hold);
    // nothing of the month is left behind then.
    Result Run(const QString& outDir, const QDate& month, bool force, CJobContext* job = nullptr);

    // Writes a whole file, checking every write, the sync and the close (the
    // one place that writes the close's own files).
    static void WriteWholeFile(const QString& path, const QByteArray& bytes);

private:
    void Build(const QString& dir, const QDate& month, const QString& earlier, CJobContext* job, Result& result);

    Inputs m_in;
};
