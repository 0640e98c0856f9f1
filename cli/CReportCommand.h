#pragma once

#include "cli/CCliCommand.h"

// `report`: the monthly letter of one exchange centre or of all, printed;
// with --send also handed to the dialer as the report window sends it.
class CReportCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("report"); }
    QString Synopsis() const override { return QStringLiteral("--month YYYY-MM (--centre ID | --all) [--send]"); }
    QString Summary() const override
    {
        return QStringLiteral("print the monthly letter of an exchange centre (or of every centre); --send also "
                              "writes the letters and job entries for the dialer and tells it to re-read its job list");
    }
    QList<QCommandLineOption> Options() const override;
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
