#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Nodes that are not regular files, for the tests of what may be replaced.
namespace NodeKinds {

// The kind of node at a path, not following a link.
inline mode_t KindOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A node of each kind that is not a regular file, made in `dir`.
inline QString MakeNode(const QString& dir, const QString& kind)
{
    const QString path = QDir(dir).filePath(kind);
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0644) == 0 ? path : QString();
    if (kind == QLatin1String("folder"))
        return QDir(dir).mkdir(kind) ? path : QString();
    if (kind == QLatin1String("device")) {
        // A null device of our own where we may make one; else the system's,
        // whose folder no other user may write anyway.
        if (::geteuid() == 0)
            return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? path : QString();
        return QStringLiteral("/dev/null");
    }
    if (kind == QLatin1String("socket")) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) >= sizeof address.sun_path)
            return {};
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd); // the node stays
        return bound ? path : QString();
    }
    return {};
}

} // namespace NodeKinds
