#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the batch tool (PRICEL_CLI) in a working directory and collects what it said.
struct CliResult {
    int status;
    QString out, err;

    static CliResult Run(const QStringList& args, const QString& cwd)
    {
        QProcess p;
        p.setWorkingDirectory(cwd);
        p.start(QStringLiteral(PRICEL_CLI), args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
};
