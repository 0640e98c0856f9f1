#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class CDialerHandoff;
class CJobContext;
class CLogFile;
struct CStatement;

// The monthly letter of an exchange centre: the template with the centre's
// name and the month, and per subscriber number of the centre the month's
// minutes and impulses with their totals. Lines end with CR LF as the dialer
// sends them.
class CCentreReport {
public:
    struct Centre {
        qint64 id = 0;
        QString description;
        QString destindex;
    };
    // One row of the month's statistics as the server gave it (NULL stays NULL).
    struct Row {
        QVariant ind, dur, imp;
    };

    static const QString kTableHead;

    // The seven lines a new report window starts with, each ending in CR LF.
    static QString DefaultTemplate();
    // An editor's text (lines separated by LF) as the letter holds it: every
    // line followed by CR LF.
    static QString TemplateFromEditor(const QString& plain);
    // The reverse, for showing a letter text in an editor.
    static QString ForEditor(const QString& crlf);

    // Russian nominative, lower case, whatever the system's locale.
    static QString MonthName(int month);
    // The first "%c" becomes the centre's name, then the first "%m" of the
    // template (not one inside the inserted name) the month; a missing
    // placeholder puts its value at the very beginning.
    static QString ApplyTemplate(const QString& templateText, const QString& centre, const QString& month);
    // The month's statistics of one centre: [first of the month, first of the next).
    static CStatement StatStatement(qint64 idCues, int year, int month);
    // Where the statistics read the calls and the centres' numbers from, when
    // not the call-record connection's own `connection` and `cues_index`
    // (the month's close: its copy of the calls on the tariff connection).
    struct Source {
        QString calls; // a table name of ours
        QString cuesIndex; // "`db`.cues_index"
    };
    static CStatement StatStatement(qint64 idCues, int year, int month, const Source& source);
    // Table head, one line per row and the total line, appended to `head`.
    static QString Format(const QString& head, const QList<Row>& rows);

    static QList<Centre> Centres(QSqlDatabase country);
    // The whole report text of a centre; throws CDbError when the server fails.
    static QString Build(QSqlDatabase country, const Centre& centre, int year, int month, const QString& templateText);
    // The same on `db`, reading `source`.
    static QString Build(QSqlDatabase db, const Source& source, const Centre& centre, int year, int month,
                         const QString& templateText);
    // The same on a job's connection, with the rows read so far reported (a
    // cancelled job stops there).
    static QString Build(CJobContext& job, const Centre& centre, int year, int month, const QString& templateText);
    // What a progress line says while a centre's letter is made.
    static QString StageText(const Centre& centre, int index, int count);

    // Builds, writes and hands each centre's letter to the dialer in turn, as
    // "Сформировать и отправить отчет" does, logging every failure. A
    // database error throws CDbError and stops there; so does a hand-off that
    // waited too long for another program's (the centres after it are not
    // tried). `progress` is called before each centre with the count done and
    // the total; returning false cancels before that centre.
    struct SendResult {
        int written = 0; // letters whose file and job entry were written
        int failed = 0; // letters that could not be written
        int notNotified = 0; // times the dialer window was not found
        bool cancelled = false;
        bool busy = false; // stopped: another program held the dialer's files too long
        QStringList handed; // the file names of the letters handed over, in order
        QStringList errors; // why each letter that failed was not handed over
        QString lastText; // the last centre's report
    };
    // Told on the sending thread after each letter's hand-over (whether the
    // letter went or failed), with the counts so far: what a send cancelled
    // or stopped later has done.
    using Tally = std::function<void(const SendResult& soFar)>;
    static SendResult Send(QSqlDatabase country, CDialerHandoff& dialer, const QList<Centre>& centres, int year,
                           int month, const QString& templateText, CLogFile* log,
                           const std::function<bool(int, int)>& progress = {});
    // The same as a job, each letter's hand-over one commit step: a cancel
    // stops before the next centre, a letter built when the cancel came is
    // not handed over, and one being handed over goes whole; letters handed
    // over before stay (the dialer may have them) and are counted in `tally`.
    // `notify` tells the dialer (the window runs it on its own thread).
    static SendResult Send(CJobContext& job, CDialerHandoff& dialer, const QList<Centre>& centres, int year, int month,
                           const QString& templateText, CLogFile* log, const std::function<bool(int, int)>& progress,
                           const std::function<bool()>& notify, const Tally& tally = {});
};
