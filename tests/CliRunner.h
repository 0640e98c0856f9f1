#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the batch tool (PRICEL_CLI) in a working directory and collects what it said.
struct CliResult {
    int status;
    QString out, err;

    // `stdoutFile`: standard output goes there (e.g. /dev/full) instead of to `out`.
    static CliResult Run(const QStringList& args, const QString& cwd, const QString& stdoutFile = {})
    {
        QProcess p;
        p.setWorkingDirectory(cwd);
        if (!stdoutFile.isEmpty())
            p.setStandardOutputFile(stdoutFile);
        p.start(QStringLiteral(PRICEL_CLI), args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
};
