#pragma once

#include "cli/CCliCommand.h"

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
    int Run(const QStringList& args, QTextStream& out, QTextStream& err);
    QString Usage() const;

private:
    CCliCommand* Find(const QString& name) const;

    std::vector<std::unique_ptr<CCliCommand>> m_commands;
};
