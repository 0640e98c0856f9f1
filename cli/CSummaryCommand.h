/*
 * Declares the `summary` batch command. Its name, synopsis and help text are fixed inline here,
 * while its options, output-file options, argument checks and run are defined out of line.
 */
#pragma once

#include "cli/CCliCommand.h"

// `summary`: every local subscriber's totals as CSV; the DBF and workbook too.
class CSummaryCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("summary"); }
    // In this synopsis --from and --to are required, and every bracketed option may be left out.
    QString Synopsis() const override
    {
        return QStringLiteral(
            "--from YYYY-MM-DD --to YYYY-MM-DD [--archive YYYY] [--split] [--dbf FILE] [--xlsx FILE]");
    }
    QString Summary() const override
    {
        return QStringLiteral("the summary of all subscribers as CSV; --dbf writes the positive Х/Р amounts, "
                              "--xlsx the workbook");
    }
    QList<QCommandLineOption> Options() const override;
    QStringList OutputOptions() const override;
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
