#pragma once

#include "cli/CCliCommand.h"

// `unpriced`: the chargeable calls of a period that carry no price, by
// destination and cause, as CSV; the workbook too. --by-subscriber: by
// subscriber and cause instead, the figures of a closed month's
// reconciliation-subscribers.csv.
class CUnpricedCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("unpriced"); }
    QString Synopsis() const override
    {
        return QStringLiteral("--from YYYY-MM-DD --to YYYY-MM-DD [--archive YYYY] [--xlsx FILE | --by-subscriber]");
    }
    QString Summary() const override
    {
        return QStringLiteral("the chargeable calls without a tariff zone or a price period, by destination and "
                              "cause, as CSV; --xlsx the workbook; --by-subscriber by subscriber and cause");
    }
    QList<QCommandLineOption> Options() const override;
    QStringList OutputOptions() const override;
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
