#pragma once

#include "cli/CCliCommand.h"

// `check`: connects as the program does and says whether both databases are there.
class CCheckCommand : public CCliCommand {
public:
    // The server is a node of a Galera cluster and the tables lack keys that
    // alone keep two nodes from writing the same reference row twice.
    static constexpr int kMissingClusterKeys = 10;

    QString Name() const override { return QStringLiteral("check"); }
    QString Synopsis() const override { return {}; }
    QString Summary() const override
    {
        return QStringLiteral("read the configuration and connect to both databases as the program does; prints "
                              "\"ok\" when both are connected (on a Galera cluster node also when the tables have "
                              "the keys that hold between nodes)");
    }
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
