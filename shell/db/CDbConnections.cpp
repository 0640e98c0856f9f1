/*
 * Manages two named Qt MySQL connections and opens every connection through one path. Configure
 * closes both, gives them the settings and stores the cluster wait. Open splits a comma-separated
 * host list, tries each server through OpenOne and restores the list as the host name. OpenOne
 * opens plainly, or, when the options carry SSL_CA, passes a connection string as the host name.
 * It then confirms through the library handle that the session is encrypted and verified, and sets
 * the session's SQL mode and Galera sync wait. The cluster wait is process-wide state shared by
 * every instance.
 */
#include "shell/db/CDbConnections.h"
#include "shell/db/CDbError.h"

#include "shell/CSettings.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <mysql.h>

#include <algorithm>
#include <atomic>

namespace {

// Process-wide, so every connection opened through Open uses the last value set; atomic, so
// setting and reading it from different threads does not race.
std::atomic<int> g_clusterSyncWait{CSettings::kDefaultClusterSyncWait};

} // namespace

void CDbConnections::SetClusterSyncWait(int value)
{
    g_clusterSyncWait = value;
}

int CDbConnections::ClusterSyncWait()
{
    return g_clusterSyncWait;
}

const QString CDbConnections::kTlsRefused = QStringLiteral(
    "Соединение с сервером БД отклонено: в pricel.ini требуется TLS (tls = 1), а сервер не прошёл проверку");

const QString CDbConnections::kTlsAuthMethods = QStringLiteral("mysql_native_password,client_ed25519");

const QString CDbConnections::kSessionSqlMode =
    QStringLiteral("ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION");

namespace {

void Apply(QSqlDatabase db, const CSettings& s, const QString& database)
{
    // Closed first, so the new settings take effect at the next open instead of leaving an old
    // session in use.
    db.close();
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setDatabaseName(database);
    db.setUserName(s.username);
    db.setPassword(s.password);
    db.setConnectOptions(CDbConnections::ConnectOptions(s));
}

} // namespace

CDbConnections::CDbConnections(const QString& tag)
    : m_tariffName(QStringLiteral("DBTariff/") + tag)
    , m_countryName(QStringLiteral("DBCountry/") + tag)
{
    // Qt replaces a connection already registered under the same name, so two instances need
    // different tags.
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_tariffName);
    QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_countryName);
}

CDbConnections::~CDbConnections()
{
    {
        // The handles are temporaries inside the braces, so none is still alive when
        // removeDatabase runs.
        QSqlDatabase::database(m_tariffName, false).close();
        QSqlDatabase::database(m_countryName, false).close();
    }
    QSqlDatabase::removeDatabase(m_tariffName);
    QSqlDatabase::removeDatabase(m_countryName);
}

void CDbConnections::Configure(const CSettings& settings)
{
    SetClusterSyncWait(settings.cluster_sync_wait);
    Apply(DBTariff(), settings, settings.dbname);
    Apply(DBCountry(), settings, settings.db_country_name);
}

QSqlDatabase CDbConnections::DBTariff() const
{
    // `false`: fetching the connection never opens it.
    return QSqlDatabase::database(m_tariffName, false);
}

QSqlDatabase CDbConnections::DBCountry() const
{
    return QSqlDatabase::database(m_countryName, false);
}

QString CDbConnections::CountryDatabaseName() const
{
    return DBCountry().databaseName();
}

QString CDbConnections::ConnectOptions(int seconds)
{
    // Zero or less takes the default. Connecting is capped at 30 seconds, while reads and writes
    // get the full value: 120 gives 30/120/120, and 10 gives 10 for all three.
    const int timeout = seconds > 0 ? seconds : CSettings::kDefaultTimeout;
    return QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
        .arg(std::min(timeout, 30))
        .arg(timeout);
}

QString CDbConnections::ConnectOptions(const CSettings& settings)
{
    QString options = ConnectOptions(settings.timeout);
    if (!settings.tls)
        return options;
    // The files, as the driver of Qt 6.4 takes them; what it cannot ask for
    // (TLS enforced, the host name checked, the authentication methods) Open
    // adds through the host name.
    options += QStringLiteral(";SSL_CA=") + settings.tls_ca;
    // SSL_CERT and SSL_KEY are added only as a pair, and only when a client certificate is named.
    if (!settings.tls_cert.isEmpty())
        options += QStringLiteral(";SSL_CERT=%1;SSL_KEY=%2").arg(settings.tls_cert, settings.tls_key);
    return options;
}

QString CDbConnections::WithTimeout(const QString& options, int seconds)
{
    // The new time-outs come first, then every option whose name does not end in _TIMEOUT, in its
    // old order: "MYSQL_OPT_READ_TIMEOUT=60;SSL_CA=ca.pem" with 5 gives three 5-second time-outs,
    // then SSL_CA=ca.pem.
    QStringList kept{ConnectOptions(seconds)};
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = option.section(QLatin1Char('='), 0, 0).trimmed();
        if (!name.endsWith(QLatin1String("_TIMEOUT")))
            kept << option;
    }
    return kept.join(QLatin1Char(';'));
}

bool CDbConnections::RequiresTls(const QString& options)
{
    // TLS is inferred from SSL_CA alone, which ConnectOptions always adds when `tls` is on.
    for (const QString& option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (option.section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String("SSL_CA"))
            return true;
    return false;
}

QString CDbConnections::TlsConnectionString(const QString& host, QString* error)
{
    // Braces keep a value whole (blanks, `;`, `=`); the library's parser has
    // no sure escape for a brace itself. An empty host would be the local
    // socket, with no name to check the certificate against.
    if (host.trimmed().isEmpty() || host.contains(QLatin1Char('{')) || host.contains(QLatin1Char('}'))) {
        *error = kTlsRefused + QStringLiteral(" (имя сервера «%1» нельзя проверить по сертификату: в pricel.ini "
                                              "нужно имя или адрес сервера без «{» и «}»)")
                                   .arg(host);
        // Empty means refused, and `error` holds the reason.
        return {};
    }
    // Host and methods are wrapped in braces, so the library's parser takes each as one value.
    return QStringLiteral("host={%1};ssl-enforce=1;ssl-verify-server-cert=1;restricted-auth={%2}")
        .arg(host, kTlsAuthMethods);
}

MYSQL* CDbConnections::Handle(const QSqlDatabase& db)
{
    // The driver hands out the client handle inside a QVariant; a closed or driverless connection
    // gives an invalid variant.
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    // Qt 6 names the handle's type after the struct behind the typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0))
        return nullptr;
    // The variant stores the pointer itself, so constData points at a MYSQL*.
    return *static_cast<MYSQL* const*>(handle.constData());
}

namespace {

// The session was made as the connection string asked: encrypted, the
// server's name checked. A library that skipped a key of the string would
// show it here (never on a library of the package's version).
bool Verified(const QSqlDatabase& db)
{
    MYSQL* const mysql = CDbConnections::Handle(db);
    // No cipher means the session is not encrypted.
    if (!mysql || !mysql_get_ssl_cipher(mysql))
        return false;
    // Both flags are read back from the open handle; a failed read counts as not verified.
    my_bool enforced = 0;
    my_bool verified = 0;
    return mysql_get_optionv(mysql, MYSQL_OPT_SSL_ENFORCE, &enforced) == 0 &&
           mysql_get_optionv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verified) == 0 && enforced && verified;
}

// Why the client library refused the connection, for a TLS failure.
QString TlsFailure(const QSqlError& e, const QString& host, int port)
{
    // The cases are told apart by the native code and fragments of the library's text. The two
    // text checks for that code come before the bare code check, which takes any other failure of
    // it; other codes get the server text alone.
    const QString code = e.nativeErrorCode();
    const QString text = ServerText(e);
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    if (code == QLatin1String("2026") && text.contains(QLatin1String("does not support")))
        return CDbConnections::kTlsRefused + QStringLiteral(" (сервер %1 не предложил шифрования)").arg(where);
    if (code == QLatin1String("2026") && text.contains(QLatin1String("Validation of SSL server certificate")))
        return CDbConnections::kTlsRefused +
               QStringLiteral(" (сертификат сервера выдан не на имя %1, указанное в pricel.ini):\n").arg(host) + text;
    if (code == QLatin1String("2026"))
        return CDbConnections::kTlsRefused +
               QStringLiteral(" (сертификат сервера не подписан центром из tls_ca или не читается):\n") + text;
    // Names the methods allowed with TLS, so the operator sees why the server's demand was
    // refused.
    if (code == QLatin1String("5010"))
        return CDbConnections::kTlsRefused +
               QStringLiteral(" (сервер %1 потребовал способ входа, при котором пароль передаётся сам, а с TLS "
                              "допускаются только %2):\n")
                   .arg(where, CDbConnections::kTlsAuthMethods) +
               text;
    return text;
}

} // namespace

QList<CDbConnections::Endpoint> CDbConnections::Hosts(const QString& hosts, int port)
{
    QList<Endpoint> list;
    // Empty parts ("a,,b") are dropped here; parts that are only blanks are dropped after
    // trimming.
    for (const QString& part : hosts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        Endpoint e{entry, port};
        QString portText;
        // Bracket form: the host is what lies inside the brackets, and the port follows "]:", so
        // "[::1]:3307" gives ::1 and 3307; without ":" after "]" the default port stays.
        if (entry.startsWith(QLatin1Char('[')) && entry.contains(QLatin1Char(']'))) {
            const qsizetype close = entry.indexOf(QLatin1Char(']'));
            e.host = entry.mid(1, close - 1);
            if (entry.mid(close + 1).startsWith(QLatin1Char(':')))
                portText = entry.mid(close + 2);
        } else if (entry.count(QLatin1Char(':')) == 1) {
            e.host = entry.section(QLatin1Char(':'), 0, 0);
            portText = entry.section(QLatin1Char(':'), 1);
        }
        // "db:abc" or "db:70000" keeps "db:abc" or "db:70000" as the host, with the default port.
        if (!portText.isEmpty()) {
            bool ok = false;
            const int p = portText.toInt(&ok);
            // A port that is none stays part of the name: the server then
            // says it does not know the host, naming it.
            if (ok && p >= 1 && p <= 65535)
                e.port = p;
            else
                e.host = entry;
        }
        list << e;
    }
    return list;
}

bool CDbConnections::IsClusterNode(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // No such variable, a failed query or an empty result all give false.
    return q.exec(QStringLiteral("select @@wsrep_on")) && q.next() && q.value(0).toInt() != 0;
}

bool CDbConnections::ConnectedTo(const QSqlDatabase& db, Endpoint* server)
{
    MYSQL* const mysql = Handle(db);
    if (!mysql)
        return false;
    const char* host = nullptr;
    unsigned int port = 0;
    // The host and port come from the library; if either query fails, false is returned and
    // `server` is left as it was.
    if (mariadb_get_infov(mysql, MARIADB_CONNECTION_HOST, &host) != 0 || !host ||
        mariadb_get_infov(mysql, MARIADB_CONNECTION_PORT, &port) != 0)
        return false;
    server->host = QString::fromUtf8(host);
    server->port = int(port);
    return true;
}

bool CDbConnections::Open(QSqlDatabase db, QString* error)
{
    const QString hosts = db.hostName();
    const int port = db.port();
    const QList<Endpoint> servers = Hosts(hosts, port);
    // A single entry equal to the configured host and port is opened as is, without rewriting the
    // host.
    if (servers.size() == 1 && servers.constFirst().host == hosts && servers.constFirst().port == port)
        return OpenOne(db, error);
    // An empty list goes to OpenOne unchanged.
    if (servers.isEmpty())
        return OpenOne(db, error); // the local socket, as the client library takes an empty host
    // In the order given; the list stays the connection's host for clones and reconnects.
    QStringList failures;
    bool opened = false;
    // The first server that opens wins; each failure is kept as a "host:port — reason" line,
    // joined in the order tried.
    for (const Endpoint& server : servers) {
        db.setHostName(server.host);
        db.setPort(server.port);
        QString failure;
        opened = OpenOne(db, &failure);
        if (opened)
            break;
        failures << QStringLiteral("%1:%2 — %3").arg(server.host).arg(server.port).arg(failure);
    }
    // Restored whether or not a server opened, so clones and reconnects see the whole list again.
    db.setHostName(hosts);
    db.setPort(port);
    if (!opened)
        *error = failures.join(QLatin1Char('\n'));
    return opened;
}

bool CDbConnections::OpenOne(QSqlDatabase db, QString* error)
{
    const QString host = db.hostName();
    // Decided from the connection's own options, so a clone carrying the same options is held to
    // TLS too.
    const bool tls = RequiresTls(db.connectOptions());
    bool opened = false;
    if (!tls) {
        opened = db.open();
    } else {
        // An older library would take the string for a host name and
        // enforce nothing: refused before anything is sent.
        if (mysql_get_client_version() < kLowestTlsClientVersion) {
            *error = kTlsRefused + QStringLiteral(" (клиентская библиотека MariaDB %1 ниже версии 3.3.0 и не может "
                                                  "проверить сервер до входа)")
                                       .arg(QString::fromLatin1(mysql_get_client_info()));
            return false;
        }
        const QString connection = TlsConnectionString(host, error);
        if (connection.isEmpty())
            return false;
        // Only for the opening: clones and messages keep the configured host.
        db.setHostName(connection);
        opened = db.open();
        // Put back straight after the attempt, success or not.
        db.setHostName(host);
    }
    if (!opened) {
        const QSqlError e = db.lastError();
        *error = tls ? TlsFailure(e, host, db.port()) : ServerText(e);
        return false;
    }
    // A connection that opened is still closed and refused when the handle shows no cipher or lost
    // the enforce and verify settings.
    if (tls && !Verified(db)) {
        *error = kTlsRefused + QStringLiteral(" (сервер %1:%2 не предложил шифрования)").arg(host).arg(db.port());
        db.close();
        return false;
    }
    QSqlQuery session(db);
    const auto fail = [&] {
        *error = ServerText(session.lastError());
        // The query is dropped before the close, so no query object still uses the closed
        // connection.
        session = QSqlQuery();
        db.close();
        return false;
    };
    // Set on every open, so reconnects and clones get the same mode.
    if (!session.exec(QStringLiteral("set session sql_mode='%1'").arg(kSessionSqlMode)))
        return fail();
    // Only on cluster nodes, since a server without wsrep would reject this setting and fail the
    // open.
    if (IsClusterNode(db) && !session.exec(QStringLiteral("set session wsrep_sync_wait = %1").arg(ClusterSyncWait())))
        return fail();
    return true;
}
