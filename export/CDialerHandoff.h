#pragma once

#include "export/CDialerIni.h"

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <utility>

class CLogFile;

// The hand-off of letters to the dialer program "Абонент ТИВАР": its folder,
// outgoing folder and job list come from its configuration file (the
// setting `dialerini`) once, when this is made; every letter is written into
// the outgoing folder (windows-1251), its job entry appended to the job list,
// and the running number `EditNumber` of the configuration raised by one.
//
// Several programs may hand over at once (the window, any number of batch
// runs): the whole step from reading `EditNumber` to raising it runs under a
// lock on a file in the dialer's folder that holds across processes and is
// let go by the system when a program dies. A letter is created under a name
// nobody has (never appended to), so a name left by an interrupted run or
// taken by the dialer itself is passed over and the number raised past it.
//
// Paths: a path is absolute when it begins with "/" (or, as the dialer's own
// Windows paths, with "\" or a drive letter and a colon); the separators the
// program puts in itself are "/".
class CDialerHandoff {
public:
    static const QString kJobListHeader;
    // Beside the dialer's configuration; left in place (removing a lock file
    // while another program waits on it would let two in).
    static const QString kLockFileName;
    // How long a letter waits for another program's hand-off before it fails.
    static constexpr int kLockWaitMs = 30000;
    // Names passed over before a letter gives up.
    static constexpr int kMaxNamesPassed = 1000;

    CDialerHandoff(const QString& dialerini, CLogFile* log);

    const QString& DialerDir() const { return m_dialerDir; }
    const QString& OutDir() const { return m_outDir; }
    const QString& JobListPath() const { return m_jobList; }
    QString LockPath() const;
    CDialerIni& Ini() { return m_ini; }
    void SetLockWait(int ms) { m_lockWaitMs = ms; }

    struct Outcome {
        bool handed = false; // the letter and its job entry are written
        bool busy = false; // another program held the hand-off too long: nothing written
        QString letterName; // the letter's file name, without folder
        QString letterPath; // the letter written or attempted (empty when no name was reached)
        QString error; // why it was not handed over, as the log says it
        explicit operator bool() const { return handed; }
    };

    // Writes the letter and then its job entry, each whole, synced and
    // checked before the next step, so the dialer never reads half of one and
    // a job entry never names a letter that is not complete. Every failure is
    // in the log; a letter left without its job entry is named there and its
    // name never used again.
    Outcome WriteLetter(const QString& reportText, const QString& destindex,
                        const QDateTime& now = QDateTime::currentDateTime());
    // Posts the re-read message to the dialer's window; false when not found.
    bool NotifyDialer();

    static bool IsAbsolute(const QString& path);
    static QString JobEntry(const QString& fileName, const QString& destindex, const QDateTime& when);
    // The running number read as a whole number; false when it is not one
    // (or could not be raised without overflow).
    static bool ParseNumber(const QString& text, qint64* number);

    // Why the running number could not be written back, the last time it
    // failed since the last call (the dialer's INI kept as it was, the letter
    // handed over all the same); empty when it did not fail.
    QString TakeNumberError()
    {
        QMutexLocker lock(&m_numberErrorLock);
        return std::exchange(m_numberError, QString());
    }

private:
    void Log(const QString& text);
    Outcome Fail(Outcome outcome, const QString& error);
    QString LetterPathOf(const QString& fileName) const;
    // Whether the job list names `fileName` (for the log's reason of a passed name).
    bool Listed(const QString& fileName) const;

    CLogFile* m_log;
    CDialerIni m_ini;
    QString m_dialerDir;
    QString m_outDir;
    QString m_jobList;
    int m_lockWaitMs = kLockWaitMs;
    // Threads of this program (a cancelled send still finishing its letter
    // and a new one) wait here before the lock between programs.
    QMutex m_writing;
    QMutex m_numberErrorLock;
    QString m_numberError;
};
