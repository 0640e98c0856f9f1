#pragma once

#include <QString>
#include <QStringList>

// The settings read once from pricel.ini at start-up. Member names follow
// the keys of the file.
struct CSettings {
    // One-character default of the text keys of [DataBase]: neither a usable
    // host nor a user or database name, so a missing key never connects.
    static constexpr char kPlaceholder = '?';

    QString host = QString(QChar(kPlaceholder));
    int port = 1;
    QString username = QString(QChar(kPlaceholder));
    QString password = QString(QChar(kPlaceholder));
    QString dbname = QString(QChar(kPlaceholder));
    QString db_country_name = QString(QChar(kPlaceholder));
    // Our own: seconds a connection waits for the server to read or take a
    // statement before it gives the server up (a stopped server would hang
    // the program for ever). Generous: the longest summary runs this long.
    static constexpr int kDefaultTimeout = 600;
    int timeout = kDefaultTimeout;
    // Our own: TLS to the server. With `tls` on every connection must be
    // encrypted and the server's certificate must be signed by `tls_ca`;
    // `tls_cert` and `tls_key` (together) prove the client. Paths are
    // absolute here (a relative one is taken in the folder of pricel.ini).
    bool tls = false;
    QString tls_ca;
    QString tls_cert;
    QString tls_key;
    // Our own: on a Galera cluster node, the session's wsrep_sync_wait (the
    // checks that wait until the node has applied every write the cluster
    // committed before they run; 1: reads). 0 reads what the node has.
    static constexpr int kDefaultClusterSyncWait = 1;
    int cluster_sync_wait = kDefaultClusterSyncWait;
    int debug = 0;
    int fontSize = 8;
    QString dialerini;
    // Our own: the program that shows finished workbooks (the file is
    // passed as its last argument) and the folder they are saved in.
    QString spreadsheet = QStringLiteral("xdg-open");
    QString exportDir; // empty: "pricel" in the user's documents
    // Our own: a bill that changed by more than this many per cent from the
    // previous month is marked in the month's comparison.
    static constexpr int kDefaultCompareThreshold = 300;
    int compareThreshold = kDefaultCompareThreshold;
    // Our own: the fall (in per cent) beyond which a subscriber is marked.
    static constexpr int kDefaultCompareDropThreshold = 75;
    int compareDropThreshold = kDefaultCompareDropThreshold;
    // Our own: the folder of the closed months (close-month --out), so that
    // an edit of the tariffs can say which of them it would change.
    QString closedMonths;
    // Our own: the summary's minute sums as the literal joins per call
    // (`ratingStatements = literal`, the default) or rated per distinct
    // caller and destination (`destinations`); the results are the same.
    bool literalRating = true;
    QString country = QStringLiteral("64");
    QString zone = QStringLiteral("141");

    // What is wrong with the file, one Russian sentence each naming the file
    // (and the key and its value): a missing or unreadable file, a text
    // encoding it cannot be read in, a number that is not one for its key.
    // The program does not start with any of them.
    QStringList problems;
    // Worth telling but no reason to stop: a password others may read.
    QStringList warnings;

    // The file these settings were read from (empty when none was found).
    QString iniPath;

    // Reads the file with Windows INI rules (section and key names are
    // case-insensitive, values as written). A missing key gives the default;
    // everything else that is not right is in `problems`.
    static CSettings Read(const QString& iniPath);
    // Where pricel.ini is looked for when no file is named, in this order:
    // beside the program (the original's rule), the user's configuration
    // folder ($XDG_CONFIG_HOME/pricel, default ~/.config/pricel), /etc/pricel.
    static QStringList SearchPaths(const QString& programDir);
    // The first of them that exists; empty when none does.
    static QString Find(const QString& programDir);
    // Reads the file Find gives; without one, `problems` says where it looked.
    static CSettings ReadFound(const QString& programDir);
    // The text read as an integer, or the fallback when it is not one.
    static int ToInt(const QString& text, int fallback);
};
