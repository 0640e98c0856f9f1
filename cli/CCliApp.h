#pragma once

#include "cli/CCliCommand.h"
#include "shell/CError.h"

#include <QStringList>

#include <memory>
#include <vector>

class QTextStream;

// pricel-cli: `pricel-cli [--config FILE] COMMAND [OPTIONS]`.
class CCliApp {
public:
    CCliApp();
    ~CCliApp();

    // args as argv, the program name first. Returns the exit status.
    // `progress`: the progress line's stream (see CCliContext).
    int Run(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream* progress = nullptr);
    // Every command (--help, -h, help).
    QString Usage() const;
    // One command's (COMMAND --help, help COMMAND).
    QString CommandUsage(const CCliCommand& command) const;
    static QString Version();
    // The exit status of a failure of this kind; kFailure for one without
    // a status of its own.
    static int ExitStatus(CError::Kind kind);
    // Adds a command (the tests add one that fails as they need).
    void AddCommand(std::unique_ptr<CCliCommand> command) { m_commands.push_back(std::move(command)); }

private:
    CCliCommand* Find(const QString& name) const;

    std::vector<std::unique_ptr<CCliCommand>> m_commands;
};
