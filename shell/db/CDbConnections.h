#pragma once

#include <QSqlDatabase>
#include <QString>

struct CSettings;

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

    // Opens the connection (or a clone of it) and prepares its session. On
    // failure returns false with the server's text and leaves it closed.
    // With TLS required a session that is not encrypted is closed and
    // refused (kTlsRefused); so is a server whose certificate fails.
    static bool Open(QSqlDatabase db, QString* error);
    // The first line of the error of a connection refused for its TLS.
    static const QString kTlsRefused;

private:
    QString m_tariffName;
    QString m_countryName;
};
