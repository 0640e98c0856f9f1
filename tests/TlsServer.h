/*
 * Stands up a throwaway MariaDB with TLS in a temporary folder. The constructor makes certificates
 * with openssl, initialises a data folder, starts mariadbd on a free loopback port, waits until it
 * answers, then loads the program's schemas and two accounts. Each step stores its message through
 * Fail and returns false, and the steps are chained so the first failure stops the rest; Ok() then
 * stays false and Error() says why. Administration goes through the mariadb client over the Unix
 * socket, as the effective user whom the install step made the socket-authenticated root.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// A small MariaDB of its own that speaks TLS, beside the test server (which
// does not): its certificates are made here by openssl. `Ca()` signs the
// server's certificate (for 127.0.0.1) and a client certificate;
// `OtherCa()` signs nothing of it. Accounts: kUser (TLS required) and
// kX509User (a client certificate of `Ca()` required), both with the
// password kPassword and reading the databases tivar_tarif and tivar.
class TlsServer {
public:
    static constexpr const char* kUser = "tls_user";
    static constexpr const char* kX509User = "x509_user";
    static constexpr const char* kPassword = "tls-pw-1";

    // m_socket is set before any step because the server's start, the ping loop and Sql all reach
    // it through that path. m_ok becomes true only after all four steps succeed.
    TlsServer()
    {
        if (!m_dir.isValid()) {
            Fail(QStringLiteral("no temporary folder"));
            return;
        }
        m_socket = File(QStringLiteral("s.sock"));
        if (!MakeCertificates() || !Install() || !StartServer() || !Accounts())
            return;
        m_ok = true;
    }

    ~TlsServer()
    {
        // Nothing to stop when the server never started or has already exited.
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate(); // mariadbd shuts down cleanly on TERM
        // Up to 30 s for a clean shutdown, then a kill and 5 s more to reap the process.
        if (!m_server.waitForFinished(30000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    bool Ok() const { return m_ok; }
    QString Error() const { return m_error; }
    int Port() const { return m_port; }
    // These paths name files in the temporary folder. They exist once the certificate step has
    // run, and they vanish with the object.
    QString Ca() const { return File(QStringLiteral("ca.pem")); }
    QString OtherCa() const { return File(QStringLiteral("other-ca.pem")); }
    QString ClientCert() const { return File(QStringLiteral("client.pem")); }
    QString ClientKey() const { return File(QStringLiteral("client.key")); }
    QString ServerCert() const { return File(QStringLiteral("server.pem")); }
    QString ServerKey() const { return File(QStringLiteral("server.key")); }
    QString Dir() const { return m_dir.path(); }

    // Runs statements as the administrator through the socket.
    bool Sql(const QString& statements)
    {
        // No password is given: root is authenticated by the socket as the user Admin() returns,
        // as Install arranged. Failure goes through Run, so it also sets Error().
        return Run(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket,
                                               QStringLiteral("-u") + Admin(), QStringLiteral("-e"), statements});
    }

    // The first field of the first row of a statement run as the administrator.
    QString Scalar(const QString& statement) const
    {
        // Runs the client directly rather than through Run, so a failure leaves Error() untouched
        // and gives an empty or partial string. -N drops the column names and fields come
        // tab-separated, so 'select 1, 2' printing '1\t2' yields '1'.
        QProcess p;
        p.start(QStringLiteral("mariadb"),
                {QStringLiteral("--no-defaults"), QStringLiteral("-N"), QStringLiteral("--socket=") + m_socket,
                 QStringLiteral("-u") + Admin(), QStringLiteral("-e"), statement});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput())
            .section(QLatin1Char('\n'), 0, 0)
            .section(QLatin1Char('\t'), 0, 0);
    }

private:
    QString File(const QString& name) const { return m_dir.filePath(name); }

    // The effective user's login name, or 'root' when the system has no entry for the uid.
    static QString Admin()
    {
        const passwd* pw = ::getpwuid(::geteuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
    }

    // Returns false so that a step can end with 'return Fail(...)'; the last message stored is the
    // one Error() reports.
    bool Fail(const QString& error)
    {
        m_error = error;
        return false;
    }

    // The working folder is the temporary folder, so the relative names MakeCertificates passes to
    // openssl land there. Output and errors are merged into the failure message. A 120 s timeout,
    // a crash or a non-zero exit code all count as failure.
    bool Run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return Fail(program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                        QString::fromLocal8Bit(p.readAll()) + p.errorString());
        return true;
    }

    // A CA, the server's certificate for 127.0.0.1 and a client's, signed by
    // it; a second CA of the same kind that signs neither.
    bool MakeCertificates()
    {
        // A self-signed CA valid for two days, with an unencrypted key (-nodes), written as
        // name.key and name.pem.
        const auto ca = [this](const QString& name, const QString& subject) {
            return Run(QStringLiteral("openssl"),
                       {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", subject, "-keyout",
                        name + QStringLiteral(".key"), "-out", name + QStringLiteral(".pem")});
        };
        // Writes the extension lines to name.ext, makes a key and a signing request, then signs
        // the request with ca.key. -CAcreateserial lets the first signature create the serial
        // file. It needs ca.pem to exist, hence the order of the chain below.
        const auto leaf = [this](const QString& name, const QString& subject, const QString& extensions) {
            QFile ext(File(name + QStringLiteral(".ext")));
            if (!ext.open(QIODevice::WriteOnly) || ext.write(extensions.toUtf8()) < 0)
                return Fail(QStringLiteral("cannot write ") + ext.fileName());
            ext.close();
            return Run(QStringLiteral("openssl"),
                       {"req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout",
                        name + QStringLiteral(".key"), "-out", name + QStringLiteral(".csr")}) &&
                   Run(QStringLiteral("openssl"), {"x509", "-req", "-in", name + QStringLiteral(".csr"), "-CA",
                                                   "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
                                                   "-extfile", ext.fileName(), "-out", name + QStringLiteral(".pem")});
        };
        return ca(QStringLiteral("ca"), QStringLiteral("/CN=pricel test CA")) &&
               ca(QStringLiteral("other-ca"), QStringLiteral("/CN=pricel other CA")) &&
               leaf(QStringLiteral("server"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1\n")) &&
               leaf(QStringLiteral("client"), QStringLiteral("/CN=pricel client"),
                    QStringLiteral("extendedKeyUsage=clientAuth\n"));
    }

    // Creates the system tables under data, with root reachable only through the socket as the
    // effective user. --user=root is added only when running as root, where the server tools
    // require it.
    bool Install()
    {
        QStringList args{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + File(QStringLiteral("data")),
                         QStringLiteral("--auth-root-authentication-method=socket"),
                         QStringLiteral("--auth-root-socket-user=") + Admin(), QStringLiteral("--skip-test-db")};
        if (::geteuid() == 0)
            args << QStringLiteral("--user=root");
        return Run(QStringLiteral("mariadb-install-db"), args);
    }

    // A port nobody listens on now.
    static int FreePort()
    {
        // Binding to port 0 lets the system pick a port, which getsockname reads back. The result
        // is 0 when bind or getsockname fails.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    bool StartServer()
    {
        m_port = FreePort();
        QStringList args{
            QStringLiteral("--no-defaults"),
            QStringLiteral("--datadir=") + File(QStringLiteral("data")),
            QStringLiteral("--socket=") + m_socket,
            QStringLiteral("--port=%1").arg(m_port),
            QStringLiteral("--bind-address=127.0.0.1"),
            QStringLiteral("--pid-file=") + File(QStringLiteral("mysqld.pid")),
            QStringLiteral("--log-error=") + File(QStringLiteral("error.log")),
            QStringLiteral("--skip-name-resolve"),
            QStringLiteral("--skip-log-bin"),
            QStringLiteral("--innodb-buffer-pool-size=16M"),
            QStringLiteral("--ssl-ca=") + Ca(),
            QStringLiteral("--ssl-cert=") + File(QStringLiteral("server.pem")),
            QStringLiteral("--ssl-key=") + File(QStringLiteral("server.key")),
        };
        if (::geteuid() == 0)
            args << QStringLiteral("--user=root");
        // The server's error output goes to the test's own stderr.
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("mariadbd"), args);
        if (!m_server.waitForStarted(10000))
            return Fail(QStringLiteral("mariadbd: ") + m_server.errorString());
        // Pings through the socket up to 240 times with 250 ms between tries, at least a minute of
        // waiting in all. It gives up early when mariadbd has exited.
        for (int i = 0; i < 240; ++i) {
            QProcess ping;
            ping.start(QStringLiteral("mariadb-admin"),
                       {QStringLiteral("--no-defaults"), QStringLiteral("--socket=") + m_socket,
                        QStringLiteral("-u") + Admin(), QStringLiteral("ping")});
            if (ping.waitForFinished(10000) && ping.exitCode() == 0)
                return true;
            if (m_server.state() == QProcess::NotRunning)
                break;
            QThread::msleep(250);
        }
        // On failure, the last 2000 bytes of the server's error log become the message; an
        // unreadable log leaves only the prefix.
        QFile log(File(QStringLiteral("error.log")));
        log.open(QIODevice::ReadOnly);
        return Fail(QStringLiteral("the TLS server did not start: ") +
                    QString::fromLocal8Bit(log.readAll().right(2000)));
    }

    bool Accounts()
    {
        // The program's own schemas: `check` reads the reference tables too.
        QString sql;
        // PRICEL_SOURCE_DIR is a macro naming the source tree. Both schema files go into one
        // script, tivar_tarif first.
        for (const char* schema : {"/db/tivar_tarif.sql", "/db/tivar.sql"}) {
            QFile file(QStringLiteral(PRICEL_SOURCE_DIR) + QLatin1String(schema));
            if (!file.open(QIODevice::ReadOnly))
                return Fail(QStringLiteral("cannot read ") + file.fileName());
            sql += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
        }
        // Each account may connect from any host ('%'). REQUIRE SSL refuses plain connections, and
        // REQUIRE X509 also demands a client certificate from a CA the server trusts, here ca.pem.
        for (const auto& [user, require] : {std::pair{kUser, "SSL"}, std::pair{kX509User, "X509"}}) {
            sql += QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2' REQUIRE %3;"
                                  "GRANT SELECT ON tivar_tarif.* TO '%1'@'%'; GRANT SELECT ON tivar.* TO '%1'@'%';")
                       .arg(QLatin1String(user), QLatin1String(kPassword), QLatin1String(require));
        }
        // Schemas and accounts go through one client call, so any failing statement fails the
        // whole step.
        return Sql(sql);
    }

    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_server;
    int m_port = 0;
    bool m_ok = false;
    QString m_error;
};
