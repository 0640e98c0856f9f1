#pragma once

#include "cli/CCliCommand.h"

// `check`: connects as the program does and says whether both databases are there.
class CCheckCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("check"); }
    QString Synopsis() const override { return {}; }
    QString Summary() const override
    {
        return QStringLiteral("read the configuration and connect to both databases as the program does; prints "
                              "\"ok\" when both are connected");
    }
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
