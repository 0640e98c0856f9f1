/*
 * Declares the compare command, which compares one ended month with the month before. It supplies
 * the name, synopsis and summary shown in the usage text and overrides the options, validation and
 * run. The rows go to standard output as CSV.
 */
#pragma once

#include "cli/CCliCommand.h"

// `compare`: each subscriber's bill of a month beside the month before, as CSV.
class CCompareCommand : public CCliCommand {
public:
    QString Name() const override { return QStringLiteral("compare"); }
    QString Synopsis() const override { return QStringLiteral("--month YYYY-MM"); }
    QString Summary() const override
    {
        return QStringLiteral("minutes and Х/Р amount of each subscriber in the month and the month before, the "
                              "change in per cent and a mark (скачок, новый, пропал), largest change first");
    }
    QList<QCommandLineOption> Options() const override;
    QString Validate(const QCommandLineParser& args) const override;
    int Run(CCliContext& context, const QCommandLineParser& args) override;
};
