#pragma once

#include <QSqlDatabase>
#include <QString>

class CLogFile;

// The exchange centres and the subscriber numbers of each, in the
// call-record database. Every typed text is a bound value; each change writes
// its line to the event log.
class CCuesStore {
public:
    // Column widths of cues and cues_index: the dialogs accept no more.
    static constexpr int kDestIndexLength = 16;
    static constexpr int kDescriptionLength = 255;
    static constexpr int kIndLength = 16;

    static const char* const kListStatement;
    static const char* const kIndexStatement; // one positional value: the centre's id

    CCuesStore(QSqlDatabase country, CLogFile* log);

    // A Russian text naming the field that is too long, or empty.
    static QString ValidateCentre(const QString& destindex, const QString& description);
    static QString ValidateIndex(const QString& ind);
    static QString DeleteQuestion(int indexCount);

    void AddCentre(const QString& destindex, const QString& description);
    void ChangeCentre(qint64 id, const QString& destindex, const QString& description);
    int IndexCount(qint64 id);
    // The numbers of the centre go with it, in one transaction.
    void DeleteCentre(qint64 id, const QString& description, int indexCount);
    // A number the centre lists already (or a centre that is gone) is
    // refused before anything is written: the text naming it goes back
    // (empty: written). Another centre may list the same number.
    QString AddIndex(qint64 id, const QString& ind);
    // Only from this centre: another centre may list the same number.
    void DeleteIndex(qint64 id, const QString& ind);

private:
    void Log(const QString& text);

    QSqlDatabase m_db;
    CLogFile* m_log;
};
