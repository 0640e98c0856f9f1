#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <unistd.h>

// A real file system of a few pages (tmpfs), to see what a write does when
// the disk is full. Mounting needs root: Mounted() is false otherwise and the
// test skips.
class SmallDisk {
public:
    explicit SmallDisk(const char* size = "size=64k")
    {
        if (::geteuid() == 0 && m_dir.isValid())
            m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    QString FilePath(const QString& name) const { return m_dir.filePath(name); }
    // Every name in the file system, hidden ones too.
    QStringList Names() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Takes the free space (and returns how many bytes that was).
    qint64 Fill(const QString& name = QStringLiteral("filler"))
    {
        QFile f(FilePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return -1;
        const QByteArray page(4096, 'x');
        qint64 total = 0;
        for (;;) {
            const qint64 n = f.write(page);
            if (n <= 0)
                break;
            total += n;
        }
        return total;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
