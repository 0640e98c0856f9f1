#pragma once

#include <QIODevice>
#include <QString>

#include <functional>

class CLogFile;
class QByteArray;

// The one way the program replaces a file: the new content is written beside
// the target, every write and the flush checked, synced to the disk and
// renamed into place, then the folder synced. Until Commit succeeds the
// target keeps its old content; on any failure the caller gets the reason.
//
// The content is written into an unnamed file of the target's folder where
// the file system offers one (a killed run leaves nothing), else under a
// hidden name of our own pattern (".pricel-…​.part") that holds an flock while
// it is written. Opening sweeps the folder of such files that no live
// process holds any more.
class CReplacingFile {
public:
    explicit CReplacingFile(QString target);
    ~CReplacingFile(); // cancels unless committed
    CReplacingFile(const CReplacingFile&) = delete;
    CReplacingFile& operator=(const CReplacingFile&) = delete;

    // A file shared with another program (the dialer's INI) keeps its
    // permissions; an export gets those of any new file of the user (call
    // before Open).
    void KeepPermissions(bool keep) { m_keepMode = keep; }
    // A format written front to back (CSV) may go into a FIFO as it is
    // written, for a reader at its other end (call before Open). Without it
    // a FIFO is refused like every target that is not a regular file.
    void AllowPipe(bool allow) { m_allowPipe = allow; }
    bool Open();
    bool IsOpen() const { return m_fd != -1; }
    // All bytes or false; a failed write leaves the file open but failed:
    // Commit then refuses.
    bool Write(const char* data, qint64 size);
    bool Write(const QByteArray& bytes);
    // Syncs, puts the file under the target's name (replacing an older file)
    // and syncs the folder.
    bool Commit();
    // The same, but never replaces: false with EEXIST when the name is taken.
    bool CommitNew();
    // Like CommitNew, but a taken name is no failure: the content goes under
    // the next name `next` gives, in the same folder (up to `tries` names
    // in all). Target() is then the name it went under.
    bool CommitFresh(const std::function<QString()>& next, int tries = 100);
    // Removes the unfinished file; the target is untouched.
    void Cancel();

    // For writers that seek or read back (the DBF cache, the zip writer);
    // their failures are told with SetFailed.
    int Handle() const { return m_fd; }
    void SetFailed(int errorNumber);

    // Every failure is noted there as well (as one entry of its own).
    void SetLog(CLogFile* log) { m_log = log; }

    const QString& Target() const { return m_target; }
    // The Russian sentence: file, what failed and why, and that an older file
    // of the name was kept. Empty when nothing failed.
    const QString& Error() const { return m_error; }
    int ErrorNumber() const { return m_errno; }
    // Where the unfinished content can be read (tests).
    QString PendingPath() const;

    // The cause in the operator's words where it is a common one, the
    // system's own text after it.
    static QString Reason(int errorNumber);
    // Error numbers of our own for targets that are never replaced.
    static constexpr int kDevice = -1001;
    static constexpr int kPipe = -1002;
    static constexpr int kSocket = -1003;
    static constexpr int kNotRegular = -1004;
    // Where `target` is really written (symbolic links followed, also one
    // whose file does not exist yet) and why it may not be: 0, or an error
    // number for Reason (a folder, a device, a FIFO unless `allowPipe`, a
    // socket, a folder that does not exist).
    static int CheckTarget(const QString& target, bool allowPipe, QByteArray* resolved = nullptr);
    // Why no file can be made in `folder` (for writers that are not told
    // themselves, such as QLockFile): an error number, 0 when one can.
    static int FolderWriteError(const QString& folder);
    // The error number for a node of this kind (st_mode); 0 for a regular file.
    static int KindError(unsigned mode);
    // The same as a Russian sentence naming the file; empty when it may be written.
    static QString TargetProblem(const QString& target, bool allowPipe = false);
    // Whether a file name is one of our temporaries (of this or an older version).
    static bool IsTemporaryName(const QString& fileName);
    // Removes the temporaries in `folder` that no live process holds; the number removed.
    static int SweepLeftovers(const QString& folder);

    // Tests switch unnamed files off to exercise the hidden names.
    static bool s_unnamedFiles;

private:
    bool Fail(const QString& what, int errorNumber, bool logged = true);
    // With `keepIfTaken` a name taken meanwhile keeps the content for another.
    bool Place(bool replace, bool keepIfTaken = false);
    bool OpenNamed(const QByteArray& folder);
    bool OpenPipe();

    QString m_target;
    QByteArray m_path; // the target as the system names it (a link resolved)
    QByteArray m_named; // the hidden name, empty while the file is unnamed
    int m_fd = -1;
    bool m_failed = false;
    bool m_existed = false;
    bool m_keepMode = false;
    bool m_allowPipe = false;
    bool m_inPlace = false; // written straight into a FIFO
    QString m_error;
    int m_errno = 0;
    CLogFile* m_log = nullptr;
};

// A QIODevice that writes through a CReplacingFile for stream writers
// (QTextStream, the sheet streamer). Small writes are gathered up to 64 KiB;
// the rest goes out only in Finish, whose result the writer must check (a
// failure shows at the next write that goes out, or there). Without Finish
// the gathered bytes are dropped, never written unchecked.
class CReplacingDevice : public QIODevice {
public:
    explicit CReplacingDevice(CReplacingFile& file);
    bool isSequential() const override { return true; }
    bool Finish();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool Drain();

    CReplacingFile& m_file;
    QByteArray m_gathered;
};
