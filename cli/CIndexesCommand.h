#pragma once

#include "cli/CCliCommand.h"

// `indexes [--create]`: the indexes the rating statements need and whether the
// server has them; with --create adds the missing ones, or prints the
// statements for an administrator when the program's user may not. On a
// Galera node an index built the usual way is built on every node at once
// and holds every node's writes meanwhile: --create is refused there unless
// --rolling asks for the node-by-node form (on the connected node only,
// wsrep_OSU_method RSU; the operator runs it on each node in turn).
class CIndexesCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("indexes"); }
    QString Synopsis() const override { return QStringLiteral("[--create [--rolling]]"); }
    QString Summary() const override
    {
        return QStringLiteral(
            "list the indexes the statements need (database,table,index,columns,state); "
            "--create adds the missing ones or prints their statements for an administrator; on a Galera "
            "cluster node only with --rolling, on this node alone (run it on each node in turn)");
    }
    // What the rolling form sets first on its session.
    static const QString kRollingSetting;

    QList<QCommandLineOption> Options() const override;
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
