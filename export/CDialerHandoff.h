#pragma once

#include "CDialerIni.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QString>

class CLogFile;

// The hand-off of letters to the dialer program "Абонент ТИВАР": its folder,
// outgoing folder and job list come from its configuration file (the
// setting `dialerini`) once, when this is made; every letter is written into
// the outgoing folder (windows-1251), its job entry appended to the job list,
// and the running number `EditNumber` of the configuration raised by one.
//
// Paths: a path is absolute when it begins with "/" (or, as the dialer's own
// Windows paths, with "\" or a drive letter and a colon); the separators the
// program puts in itself are "/".
class CDialerHandoff {
public:
    static const QString kJobListHeader;

    CDialerHandoff(const QString& dialerini, CLogFile* log);

    const QString& DialerDir() const { return m_dialerDir; }
    const QString& OutDir() const { return m_outDir; }
    const QString& JobListPath() const { return m_jobList; }
    CDialerIni& Ini() { return m_ini; }

    // Writes the letter and its job entry, each as one whole write, so the
    // dialer never reads half of one; false (with the reason in the log) when
    // either could not be written. A letter whose number could not be raised
    // is logged; the next letter does not go silently into its file. One
    // letter at a time: a cancelled send still finishing its letter in the
    // background and a new send share the running number.
    bool WriteLetter(
        const QString& reportText, const QString& destindex, const QDateTime& now = QDateTime::currentDateTime());
    // Posts the re-read message to the dialer's window; false when not found.
    bool NotifyDialer();

    // The path of the last letter WriteLetter attempted.
    const QString& LetterPath() const { return m_letterPath; }

    static bool IsAbsolute(const QString& path);
    static QString JobEntry(const QString& fileName, const QString& destindex, const QDateTime& when);
    // The running number read as a whole number; false when it is not one
    // (or could not be raised without overflow).
    static bool ParseNumber(const QString& text, qint64* number);

private:
    void Log(const QString& text);

    CLogFile* m_log;
    CDialerIni m_ini;
    QString m_dialerDir;
    QString m_outDir;
    QString m_jobList;
    QString m_letterPath;
    QSet<QString> m_notRaised; // letters written under a number that could not be raised
    QMutex m_writing;
};
