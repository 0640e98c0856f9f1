// The accounting file's writer against a plain write of the same bytes:
// ROWS summary entries through the DBF writer (create, records, flush,
// rename), then the file it made written again with write(2), fsync and
// rename. Prints both times in seconds.
//
//   pricel-bench-dbf [ROWS] [DIR]

#include "billing/CSummaryStatement.h"
#include "shell/CError.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool PlainWrite(const QByteArray& bytes, const QByteArray& path)
{
    const QByteArray partial = path + ".part";
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // In pieces as a writer that produces records would.
    constexpr qsizetype piece = 64 * 1024;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        const qsizetype n = std::min(piece, bytes.size() - at);
        if (::write(fd, bytes.constData() + at, size_t(n)) != n) {
            ::close(fd);
            return false;
        }
    }
    return ::fsync(fd) == 0 && ::close(fd) == 0 && ::rename(partial.constData(), path.constData()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath());
    QList<CSummaryDbf::Entry> entries;
    entries.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        char amount[16];
        std::snprintf(amount, sizeof amount, "%8.2f", (i % 99999) + 0.25);
        entries.append({QStringLiteral("%1").arg(100000 + i % 900000), QString::fromLatin1(amount)});
    }
    const QString path = dir.filePath(QStringLiteral("pricel-bench.dbf"));
    QElapsedTimer timer;
    timer.start();
    try {
        CSummaryDbf::Write(path, entries);
    } catch (const CFileError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Text()));
        return 1;
    }
    const double program = timer.nsecsElapsed() / 1e9;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    file.close();
    timer.restart();
    if (!PlainWrite(bytes, QFile::encodeName(dir.filePath(QStringLiteral("pricel-bench-plain.dbf")))))
        return 1;
    const double plain = timer.nsecsElapsed() / 1e9;
    std::printf("%d records, %lld bytes: writer %.6f s, plain write %.6f s\n", rows, qint64(bytes.size()), program,
                plain);
    QFile::remove(path);
    QFile::remove(dir.filePath(QStringLiteral("pricel-bench-plain.dbf")));
    return 0;
}
