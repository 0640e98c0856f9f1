/*
 * Declares the `directions` command: its name, its usage line and its help text are fixed strings,
 * and --xlsx is its one output option. Validate checks the options and Run produces the CSV from
 * the context.
 */
#pragma once

#include "cli/CCliCommand.h"

// `directions`: the direction statistics of one kind for a period as CSV.
class CDirectionsCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("directions"); }
    QString Synopsis() const override
    {
        // --kind takes exactly one of two words, station or down. --from and --to bound the period
        // as ISO dates. --extended and --xlsx are optional.
        return QStringLiteral("--kind station|down --from YYYY-MM-DD --to YYYY-MM-DD [--extended] [--xlsx FILE]");
    }
    QString Summary() const override
    {
        return QStringLiteral("calls, failures, OCC and DER per inter-station (station) or lower-level (down) "
                              "direction as CSV; --extended adds each side's answer-seizure ratio and average "
                              "duration; --xlsx the workbook");
    }
    QList<QCommandLineOption> Options() const override;
    QStringList OutputOptions() const override { return {QStringLiteral("xlsx")}; }
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
