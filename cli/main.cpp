#include "cli/CCliApp.h"
#include "cli/CTerminalDevice.h"
#include "shell/CAppCore.h"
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
    CAppCore::RouteQtMessagesToLog();
    // Straight on the descriptors, so that a failed write shows in the
    // stream's status instead of vanishing in a C library buffer.
    QFile outFile, errFile;
    outFile.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    errFile.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    QTextStream out(&outFile);
    // Every message escaped on its way to the terminal; the progress line
    // (its own carriage return and erase sequence) goes straight.
    CTerminalDevice errDevice(STDERR_FILENO);
    QTextStream err(&errDevice);
    QTextStream progress(&errFile);
    CCliApp cli;
    int status = cli.Run(app.arguments(), out, err, &progress);
    out.flush();
    err.flush();
    progress.flush();
    // Some file systems report a lost write only when the file is closed.
    outFile.close();
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && status == 0) {
        err << "pricel-cli: standard output could not be written completely: " << std::strerror(errno) << '\n';
        err.flush();
        status = CCliContext::kFileError;
    }
    return status;
}
