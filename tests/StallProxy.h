#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP stand-in for a server that stops answering: it passes bytes between
// its clients and the server at `target` until Stall(), after which it takes
// and sends nothing (as a paused server process would). With target 0 it
// forwards nowhere: connections are accepted by the system and never answered.
// What the clients sent is kept (FromClients), so a test sees what crossed.
// It listens on `address` (another loopback address serves a host name the
// server's certificate does not carry).
class StallProxy {
public:
    explicit StallProxy(int target, const char* address = "127.0.0.1")
        : m_target(target)
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        a.sin_port = 0;
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 16);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (m_target > 0)
            m_thread = std::thread([this] { Pump(); });
    }
    ~StallProxy()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_fds)
            close(fd);
        close(m_listen);
    }
    int Port() const { return m_port; }
    void Stall(bool stalled) { m_stalled = stalled; }
    // Every byte the clients sent towards the server, in order.
    std::string FromClients() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fromClients;
    }

private:
    void Pump()
    {
        std::vector<std::pair<int, int>> pairs; // client, server
        char buffer[65536];
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            if (!m_stalled)
                for (const auto& [c, s] : pairs)
                    fds.push_back({c, POLLIN, 0}), fds.push_back({s, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept(m_listen, nullptr, nullptr);
                const int s = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(static_cast<uint16_t>(m_target));
                connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
                pairs.push_back({c, s});
                m_fds.push_back(c);
                m_fds.push_back(s);
            }
            std::vector<size_t> ended;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const auto& [c, s] = pairs[(i - 1) / 2];
                const int from = fds[i].fd;
                const int to = from == c ? s : c;
                const ssize_t n = read(from, buffer, sizeof buffer);
                if (n > 0) {
                    if (from == c) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_fromClients.append(buffer, static_cast<size_t>(n));
                    }
                    (void)!write(to, buffer, static_cast<size_t>(n));
                } else if (ended.empty() || ended.back() != (i - 1) / 2) {
                    ended.push_back((i - 1) / 2); // one side is gone: so is the other
                }
            }
            for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
                shutdown(pairs[*it].first, SHUT_RDWR);
                shutdown(pairs[*it].second, SHUT_RDWR);
                pairs.erase(pairs.begin() + static_cast<long>(*it));
            }
        }
    }

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stalled{false};
    std::vector<int> m_fds;
    mutable std::mutex m_mutex;
    std::string m_fromClients;
    std::thread m_thread;
};
