#pragma once

#include "cli/CCliCommand.h"

// `indexes [--create]`: the indexes the rating statements need and whether the
// server has them; with --create adds the missing ones, or prints the
// statements for an administrator when the program's user may not.
class CIndexesCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("indexes"); }
    QString Synopsis() const override { return QStringLiteral("[--create]"); }
    QString Summary() const override
    {
        return QStringLiteral("list the indexes the statements need (database,table,index,columns,state); "
                              "--create adds the missing ones or prints their statements for an administrator");
    }
    QList<QCommandLineOption> Options() const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
