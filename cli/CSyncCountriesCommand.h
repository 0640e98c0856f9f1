#pragma once

#include "cli/CCliCommand.h"

// `sync-countries`: brings the tariff country list into step with the switch's.
class CSyncCountriesCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("sync-countries"); }
    QString Synopsis() const override { return {}; }
    QString Summary() const override
    {
        return QStringLiteral("bring the tariff country list into step with the switch's; prints one line per "
                              "country added or deleted");
    }
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
