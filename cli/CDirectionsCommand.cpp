/*
 * Runs the directions command. It checks --kind and the period, connects, builds the direction
 * statistics in work tables of the tariff connection, and reads the rows. With --xlsx it fills the
 * kind's template and saves the workbook. With --extended each row gets extra columns appended. A
 * template or save failure ends the command before any CSV is written.
 */
#include "cli/CDirectionsCommand.h"
#include "cli/CliMessages.h"

#include "shell/AppFiles.h"
#include "export/C2Excel.h"
#include "shell/CAppCore.h"
#include "shell/EscapedText.h"
#include "cli/CCsv.h"
#include "stats/CDirectionStatistics.h"
#include "cli/CliOptions.h"
#include "cli/CliWorkbook.h"
#include "shell/ResultNames.h"

#include "shell/db/CRowReader.h"

#include <QSqlQuery>
#include <QTextStream>

QList<QCommandLineOption> CDirectionsCommand::Options() const
{
    return {
        {QStringLiteral("kind"), QStringLiteral("station or down"), QStringLiteral("KIND")},
        {QStringLiteral("from"), QStringLiteral("first day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("to"), QStringLiteral("last day"), QStringLiteral("YYYY-MM-DD")},
        {QStringLiteral("xlsx"), QStringLiteral("workbook to write"), QStringLiteral("FILE")},
        {QStringLiteral("extended"), QStringLiteral("add answer-seizure ratio and average duration per side: ") +
                                         CDirectionStatistics::kExtendedFields.join(QLatin1Char(','))},
    };
}

// --kind is required and must name a known kind; the period check then covers --from and --to.
QString CDirectionsCommand::Validate(const QCommandLineParser& args) const
{
    if (!args.isSet(QStringLiteral("kind")))
        return CliMessages::Required(QStringLiteral("kind"));
    if (!CDirectionKind::ByName(args.value(QStringLiteral("kind"))))
        return CliMessages::WantsKind(args.value(QStringLiteral("kind")));
    return CliOptions::CheckPeriod(args);
}

int CDirectionsCommand::Run(CCliContext& context, const QCommandLineParser& args)
{
    if (!context.Connect())
        return CCliContext::kDbError;
    CAppCore& core = context.Core();
    const CDirectionKind& kind = *CDirectionKind::ByName(args.value(QStringLiteral("kind")));
    const QDate from = CliOptions::ParseDate(args.value(QStringLiteral("from")));
    const QDate to = CliOptions::ParseDate(args.value(QStringLiteral("to")));

    // The work tables are temporary tables of this run's connection.
    CDirectionStatistics statistics(core.Db().DBTariff(), core.Db().CountryDatabaseName(), &core.Log());
    CRowReader reader(core.Db().DBTariff(), &core.Log());
    // Run fills the work tables, and ReadRows then reads them through the same reader.
    statistics.Run(reader, kind, from, to);
    const QList<QStringList> rows = CDirectionStatistics::ReadRows(reader);
    // Read before anything is written: the work tables are still there.
    QList<QStringList> extended;
    if (args.isSet(QStringLiteral("extended")))
        extended = statistics.Extended(rows, from, to);

    if (args.isSet(QStringLiteral("xlsx"))) {
        C2Excel excel;
        excel.SetLog(&core.Log());
        const QString templatePath = AppFiles::TemplatePath(kind.templateFile);
        // A missing template is reported with its path and ends the command with kFileError.
        if (!excel.OpenTemplate(templatePath)) {
            context.Err() << C2Excel::kNoTemplate << ' ' << templatePath << '\n';
            return CCliContext::kFileError;
        }
        CDirectionExport::Fill(excel, std::make_shared<CListRowSource>(rows), int(rows.size()),
                               CDirectionStatistics::PeriodText(from, to));
        try {
            // A save failure arrives as CExportError and is shown as terminal text with exit 4.
            CliWorkbook::Save(excel, args.value(QStringLiteral("xlsx")), ResultNames::Titled(kind.caption, from, to),
                              context.Err(), nullptr);
        } catch (const CExportError& e) {
            context.Err() << TerminalText(QString::fromStdString(e.what())) << '\n';
            return CCliContext::kFileError;
        }
    }
    if (args.isSet(QStringLiteral("extended"))) {
        QList<QStringList> lines = rows;
        // extended.value(i) gives an empty list when extended has fewer rows, so such a row keeps
        // only its base columns.
        for (int i = 0; i < lines.size(); ++i)
            lines[i] += extended.value(i);
        if (!Csv::WriteTable(context.Out(), CDirectionStatistics::kFields + CDirectionStatistics::kExtendedFields,
                             lines))
            return context.FinishOutput();
        return CCliContext::kOk;
    }
    if (!Csv::WriteTable(context.Out(), CDirectionStatistics::kFields, rows))
        return context.FinishOutput();
    return CCliContext::kOk;
}
