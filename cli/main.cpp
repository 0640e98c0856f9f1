#include "cli/CCliApp.h"
#include "shell/LocalTimeZone.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    KeepLocalTimeZone();
    QCoreApplication app(argc, argv);
    // Straight on the descriptors, so that a failed write shows in the
    // stream's status instead of vanishing in a C library buffer.
    QFile outFile, errFile;
    outFile.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    errFile.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream out(&outFile);
    QTextStream err(&errFile);
    CCliApp cli;
    int status = cli.Run(app.arguments(), out, err);
    out.flush();
    err.flush();
    // Some file systems report a lost write only when the file is closed.
    outFile.close();
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && status == 0) {
        err << "pricel-cli: standard output could not be written completely: " << std::strerror(errno) << '\n';
        err.flush();
        status = CCliContext::kFileError;
    }
    return status;
}
