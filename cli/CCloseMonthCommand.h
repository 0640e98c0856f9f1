#pragma once

#include "cli/CCliCommand.h"

// `close-month`: every statement of a month into DIR/YYYY-MM at once; the
// manifest on standard output; with --send the centres' letters to the dialer.
class CCloseMonthCommand : public CCliCommand {
public:
    // A month already closed (without --force).
    static constexpr int kAlreadyClosed = 6;
    // Another process is closing the same month right now.
    static constexpr int kBusy = 7;
    // A re-close (--force) changed amounts of a bill: the month is closed,
    // delta.csv says what changed.
    static constexpr int kAmountsChanged = 8;
    // The month is closed, but has minutes without a price or marked jumps.
    static constexpr int kNeedsAttention = 9;

    QString Name() const override { return QStringLiteral("close-month"); }
    QString Synopsis() const override { return QStringLiteral("--month YYYY-MM --out DIR [--force] [--send]"); }
    QString Summary() const override
    {
        return QStringLiteral("close a month: the summary (CSV, DBF, workbook), the split summary, both direction "
                              "statistics, the unpriced calls, the comparison, the reconciliation of "
                              "every chargeable call, the tariffs in force and each centre's letter into "
                              "DIR/YYYY-MM with MANIFEST.csv and MANIFEST.sha256, all or nothing; --force replaces a "
                              "closed month (the old folder is kept under a dated name), --send hands the letters "
                              "to the dialer; only a month that has ended is closed (exit 2 otherwise); exit 6 when "
                              "the month is already closed, 7 when another process is closing it, 8 when a re-close "
                              "changed amounts (delta.csv), 9 when the month has unpriced minutes or marked jumps");
    }
    QList<QCommandLineOption> Options() const override;
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
