#pragma once

#include "CCliCommand.h"

// `check`: connects as the program does and says whether it could.
class CCheckCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("check"); }
    QString Synopsis() const override { return {}; }
    QString Summary() const override
    {
        return QStringLiteral("read the configuration and connect to the databases as the program does");
    }
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
