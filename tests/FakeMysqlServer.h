#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <thread>

// A server of the test's own that speaks just enough of the MySQL protocol
// to ask for a password the unsafe way: it answers a login with a switch to
// mysql_clear_password (the client then sends the password itself). Its
// greeting offers no TLS; given a certificate and key, it offers TLS and
// proves itself with them before the login. Everything a client sends it
// is kept (after TLS, as decrypted), so a test sees what left the client.
class FakeMysqlServer {
public:
    explicit FakeMysqlServer(const QString& certificate = {}, const QString& key = {})
    {
        if (!certificate.isEmpty()) {
            m_tls = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(m_tls, certificate.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(m_tls, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM);
        }
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 16);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FakeMysqlServer()
    {
        m_stop = true;
        m_thread.join();
        close(m_listen);
        if (m_tls)
            SSL_CTX_free(m_tls);
    }
    int Port() const { return m_port; }
    // Every byte the clients sent, in order.
    QByteArray Received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    int Connections() const { return m_connections; }
    // A client went on to TLS with it.
    bool Encrypted() const { return m_encrypted; }

private:
    static QByteArray Packet(int sequence, const QByteArray& payload)
    {
        QByteArray p;
        const auto n = static_cast<quint32>(payload.size());
        p.append(char(n & 0xff)).append(char((n >> 8) & 0xff)).append(char((n >> 16) & 0xff));
        p.append(char(sequence));
        return p + payload;
    }

    QByteArray Greeting() const
    {
        // Long password, long flag, connect with db, protocol 4.1,
        // transactions, secure connection, multi statements and results,
        // plug-in authentication; CLIENT_SSL (0x800) only with TLS.
        const quint32 caps =
            0x1 | 0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000 | (m_tls ? 0x800 : 0);
        QByteArray g;
        g.append(char(10));
        g.append("8.0.99-fake").append('\0');
        g.append(QByteArray("\x07\x00\x00\x00", 4)); // connection id
        g.append("abcdefgh").append('\0'); // scramble, first part
        g.append(char(caps & 0xff)).append(char((caps >> 8) & 0xff));
        g.append(char(45)); // utf8mb4
        g.append(QByteArray("\x02\x00", 2)); // autocommit
        g.append(char((caps >> 16) & 0xff)).append(char((caps >> 24) & 0xff));
        g.append(char(21)); // scramble length
        g.append(QByteArray(10, '\0'));
        g.append("ijklmnopqrst").append('\0'); // scramble, second part
        g.append("mysql_native_password").append('\0');
        return g;
    }

    void Keep(const char* data, ssize_t n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(data, n);
    }

    // One client: greeting, then whatever comes is kept; the login gets the
    // switch to the clear-text method, anything after it an error. With TLS
    // the client's request for it (32 bytes) comes first, in the clear.
    void Talk(int fd)
    {
        const QByteArray greeting = Packet(0, Greeting());
        (void)!write(fd, greeting.constData(), size_t(greeting.size()));
        SSL* ssl = nullptr;
        int sequence = 2;
        if (m_tls) {
            char request[36];
            ssize_t got = 0;
            while (got < 36) {
                const ssize_t n = read(fd, request + got, size_t(36 - got));
                if (n <= 0)
                    break;
                got += n;
            }
            Keep(request, got);
            ssl = SSL_new(m_tls);
            SSL_set_fd(ssl, fd);
            if (got < 36 || SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                close(fd);
                return;
            }
            m_encrypted = true;
            sequence = 3;
        }
        int answered = 0;
        char buffer[65536];
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (!(ssl && SSL_pending(ssl) > 0) && poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ssl ? SSL_read(ssl, buffer, int(sizeof buffer)) : read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            Keep(buffer, n);
            const QByteArray reply =
                answered++ == 0
                    ? Packet(sequence, QByteArray("\xfe", 1) + QByteArray("mysql_clear_password") + QByteArray(1, '\0'))
                    : Packet(sequence + 2, QByteArray("\xff\x28\x04", 3) + QByteArray("#42000fake server"));
            if (ssl)
                SSL_write(ssl, reply.constData(), int(reply.size()));
            else
                (void)!write(fd, reply.constData(), size_t(reply.size()));
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        close(fd);
    }

    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_connections;
            Talk(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_encrypted{false};
    SSL_CTX* m_tls = nullptr;
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};
