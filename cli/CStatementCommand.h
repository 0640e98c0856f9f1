/*
 * Declares the `statement` command. Its name, usage line and help text are fixed strings. Options,
 * OutputOptions, Validate and Run are declared here; --xlsx is the output option.
 */
#pragma once

#include "cli/CCliCommand.h"

// `statement`: one subscriber's rated calls as CSV, optionally the workbook too.
class CStatementCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("statement"); }
    QString Synopsis() const override
    {
        return QStringLiteral("--abonent NNNNNN --from YYYY-MM-DD --to YYYY-MM-DD [--archive YYYY] [--successful] "
                              "[--xlsx FILE]");
    }
    QString Summary() const override
    {
        return QStringLiteral("the rated calls of one subscriber as CSV; --xlsx also writes the workbook");
    }
    QList<QCommandLineOption> Options() const override;
    // The options that name files written alongside standard output.
    QStringList OutputOptions() const override;
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
