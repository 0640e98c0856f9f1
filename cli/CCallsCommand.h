#pragma once

#include "cli/CCliCommand.h"

struct CCallFilter;

// `calls`: the call records that match the options as CSV, streamed page by
// page so that millions of records take little memory.
class CCallsCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("calls"); }
    QString Synopsis() const override
    {
        return QStringLiteral("[--in-country C [--in-zone Z [--in-ind I]]] [--out-country C [--out-zone Z "
                              "[--out-ind I]]] [--reason R] [--from YYYY-MM-DD --to YYYY-MM-DD] [--xlsx FILE]");
    }
    QString Summary() const override
    {
        return QStringLiteral("the call records of the calling side, called side, close reason and period as CSV "
                              "under the browser's titles; --xlsx the workbook");
    }
    QList<QCommandLineOption> Options() const override;
    QStringList OutputOptions() const override { return {QStringLiteral("xlsx")}; }
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;

    // The filter the options ask for (options already validated).
    static CCallFilter Filter(const QCommandLineParser& args);
};
