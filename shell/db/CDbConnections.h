#pragma once

#include <QSqlDatabase>
#include <QString>

struct CSettings;
struct st_mysql; // the client library's MYSQL

// The two MySQL connections of a run: DBTariff (the tariff database) and
// DBCountry (the call-record database). Both get the same server, user and
// password; each its own database.
class CDbConnections {
public:
    // The session's SQL mode, set on every (re)connect: without strict mode,
    // so the rating statements run unchanged on a switch database that keeps
    // zone and index codes as integers (comparing them with an empty text
    // index is a warning, which strict mode makes an error in the work
    // tables' create statements). Fixed rather than the server's, so every
    // server computes the same rows.
    static const QString kSessionSqlMode;

    // `tag` keeps the connection names apart when several sets live in one
    // process (tests).
    explicit CDbConnections(const QString& tag = QStringLiteral("main"));
    ~CDbConnections();
    CDbConnections(const CDbConnections&) = delete;
    CDbConnections& operator=(const CDbConnections&) = delete;

    void Configure(const CSettings& settings);

    QSqlDatabase DBTariff() const;
    QSqlDatabase DBCountry() const;
    // The configured call-record database name (the prefix of call-record tables).
    QString CountryDatabaseName() const;

    // The connect options for a time-out of `seconds`: reads and writes wait
    // that long for the server, connecting at most 30 seconds.
    static QString ConnectOptions(int seconds);
    // The options of the settings: their time-out and, with `tls` on, the
    // certificate files, so the server is verified against `tls_ca`.
    static QString ConnectOptions(const CSettings& settings);
    // `options` with the time-out of `seconds` instead of theirs, everything
    // else (TLS) kept: for a helper connection to the same server.
    static QString WithTimeout(const QString& options, int seconds);
    // The options ask for TLS: every connection made with them must be encrypted.
    static bool RequiresTls(const QString& options);
    // What the client library is told besides the options for a connection
    // to `host` with TLS required, as its connection string (Qt 6.4's driver
    // hands the host name to the library unchanged, and the library takes a
    // string with `;` for one): TLS enforced before anything is sent, the
    // certificate's host name checked as well as its chain, and only the
    // authentication methods that answer the server's challenge, never one
    // that sends the password. Empty, with the reason, for a host that
    // cannot be written into it.
    static QString TlsConnectionString(const QString& host, QString* error);
    // The authentication methods allowed with TLS.
    static const QString kTlsAuthMethods;
    // The oldest client library (Connector/C 3.3.0) that takes a connection string.
    static constexpr unsigned long kLowestTlsClientVersion = 30300;

    // wsrep_sync_wait of every session opened on a Galera cluster node (the
    // settings' cluster_sync_wait; the same for every connection of the run).
    static void SetClusterSyncWait(int value);
    static int ClusterSyncWait();

    // One server of `[DataBase] host`.
    struct Endpoint {
        QString host;
        int port = 0;
    };
    // The servers of a host list, in order: comma-separated, each a name or
    // address with an optional ":port" (an IPv6 address with a port in
    // brackets, "[::1]:3307"); without one, `port`.
    static QList<Endpoint> Hosts(const QString& hosts, int port);
    // The server is a node of a Galera cluster (wsrep_on); a server without
    // the variable (MySQL) is none.
    static bool IsClusterNode(const QSqlDatabase& db);
    // The server an open connection reached; false when it is not known.
    static bool ConnectedTo(const QSqlDatabase& db, Endpoint* server);

    // Opens the connection (or a clone of it) and prepares its session.
    // With several hosts each is tried in turn until one opens; the
    // connection keeps the whole list, so a reconnect tries them again. On
    // failure returns false with the server's text and leaves it closed.
    // Every connection of the program is opened here. On a node of a Galera
    // cluster (wsrep_on) the session waits for causality as ClusterSyncWait()
    // says: a read then sees every write the cluster committed before it,
    // also one made on another node that this node has not applied yet. With TLS required
    // nothing leaves before a TLS session with a server whose certificate
    // (chain and host name) was verified: a server that offers no TLS, or
    // one that cannot be proven, is refused (kTlsRefused) before the login.
    static bool Open(QSqlDatabase db, QString* error);
    // The client library's handle of an open connection; null when closed.
    static st_mysql* Handle(const QSqlDatabase& db);
    // The first line of the error of a connection refused for its TLS.
    static const QString kTlsRefused;

private:
    static bool OpenOne(QSqlDatabase db, QString* error);

    QString m_tariffName;
    QString m_countryName;
};
