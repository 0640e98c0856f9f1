/*
 * Builds each exchange centre's monthly letter and hands it to the dialer. StatStatement makes the
 * per-number minutes and impulses query, and Build runs it and passes the rows, with the filled-in
 * template head, to Format for the fixed-width table and total line. Send walks the centre list,
 * building each letter and handing it over inside the job's commit step. After each attempt it
 * notifies the dialer and tallies counts into a SendResult. Template text keeps CR LF line ends,
 * and TemplateFromEditor and ForEditor convert it to and from LF.
 */
#include "export/CCentreReport.h"

#include "export/CDialerHandoff.h"
#include "shell/jobs/CJobContext.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "shell/db/CSqlRunner.h"
#include "shell/db/CStatement.h"
#include "shell/FieldText.h"

#include <QSqlQuery>

namespace {

// A printf minimum width: right-aligned, never cut.
QString Pad(const QString& text, int width)
{
    // Passing false keeps longer text whole, so a wide value pushes the rest of its line right.
    // For example, Pad("7", 2) gives " 7" and Pad("123", 2) stays "123".
    return text.rightJustified(width, QLatin1Char(' '), false);
}

// A sum field as a whole number; an empty or NULL value counts as 0.
qint64 WholeNumber(const QVariant& value)
{
    if (value.isNull())
        return 0;
    const QString text = FieldText(value).trimmed();
    bool ok = false;
    // An integer is tried first, then a decimal truncated toward zero, so "12.9" counts as 12;
    // text that is neither counts as 0.
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return whole;
    const double number = text.toDouble(&ok);
    return ok ? static_cast<qint64>(number) : 0;
}

} // namespace

// Three empty lines separate the letter's head from the column heading.
const QString CCentreReport::kTableHead =
    QStringLiteral("\r\n\r\n\r\n№    АБОН.УСТАНОВКА    ДЛИТЕЛЬНОСТЬ(МИН)    ИМПУЛЬСЫ\r\n");

QString CCentreReport::DefaultTemplate()
{
    return QStringLiteral("Не прерывать - передача с компьютера.\r\n"
                          "\r\n"
                          "Начальнику %c.\r\n"
                          "Сообщаем данные исходящего обмена Ваших абонентов,\r\n"
                          "включенных в станцию АТ г.Заречинска  за месяц %m.\r\n"
                          "\r\n"
                          "Начальник ЦДС                      К.Д. Ровников\r\n");
}

QString CCentreReport::TemplateFromEditor(const QString& plain)
{
    if (plain.isEmpty())
        return {};
    // For example, "a\nb\n" loses its last LF and becomes "a\r\nb\r\n"; a lone "\n" becomes one
    // empty line, "\r\n".
    QString text = plain;
    // An editor ending in a line break shows an empty last line that is no line of the text.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QString out;
    for (const QString& line : text.split(QLatin1Char('\n')))
        out += line + QStringLiteral("\r\n");
    return out;
}

QString CCentreReport::ForEditor(const QString& crlf)
{
    QString text = crlf;
    // This reverses TemplateFromEditor: "a\r\nb\r\n" becomes "a\nb", and only one final line break
    // is dropped.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QString CCentreReport::MonthName(int month)
{
    static const char16_t* const kNames[] = {u"январь", u"февраль", u"март",     u"апрель",  u"май",    u"июнь",
                                             u"июль",   u"август",  u"сентябрь", u"октябрь", u"ноябрь", u"декабрь"};
    // A month outside 1..12 gives an empty name, which ApplyTemplate then inserts as nothing.
    return month >= 1 && month <= 12 ? QString::fromUtf16(kNames[month - 1]) : QString();
}

QString CCentreReport::ApplyTemplate(const QString& templateText, const QString& centre, const QString& month)
{
    static const QString kCentre = QStringLiteral("%c");
    static const QString kMonth = QStringLiteral("%m");
    QString text;
    // nameStart and nameEnd mark where the centre's name sits in `text`; without "%c" the name is
    // put first, at 0.
    qsizetype nameStart = 0;
    const qsizetype c = templateText.indexOf(kCentre);
    if (c < 0) {
        text = centre + templateText;
    } else {
        text = templateText.left(c) + centre + templateText.mid(c + kCentre.size());
        nameStart = c;
    }
    const qsizetype nameEnd = nameStart + centre.size();
    qsizetype m = text.indexOf(kMonth);
    // A "%m" that the centre's name brought in is no placeholder.
    while (m >= 0 && m + kMonth.size() > nameStart && m < nameEnd)
        m = text.indexOf(kMonth, m + 1);
    if (m < 0)
        return month + text;
    return text.left(m) + month + text.mid(m + kMonth.size());
}

CStatement CCentreReport::StatStatement(qint64 idCues, int year, int month)
{
    return StatStatement(idCues, year, month, {QStringLiteral("connection"), QStringLiteral("cues_index")});
}

CStatement CCentreReport::StatStatement(qint64 idCues, int year, int month, const Source& source)
{
    // A call is counted once: the tariff zone row of the call's own country
    // is preferred when several countries bind the same zone and index, and a
    // number listed twice under the centre is one number.
    static const QString kText =
        QStringLiteral("select\n"
                       " ci.ind, \n"
                       " sum(truncate((cn.duration+59)/60,0)) as dur, \n"
                       " sum(truncate((cn.duration+59)/60,0)*(\n"
                       "   select gt.imp_cnt\n"
                       "   from tivar_tarif.zone as z\n"
                       "   left join tivar_tarif.group_tariff as gt on z.id_tariff=gt.id\n"
                       "   where cn.out_zone=z.zone and cn.out_ind=z.ind\n"
                       "   order by z.country=cn.out_country desc, z.country, z.id_tariff\n"
                       "   limit 1)) as imp\n"
                       "\n"
                       "from \n"
                       "  %1 as cn\n"
                       "\n"
                       "join (select distinct ind from %2 where id_cues=:id_cues) as ci\n"
                       "  on ci.ind=concat(cn.in_zone, cn.in_ind)\n"
                       "\n"
                       "where\n"
                       "         cn.incomingCallTime >=:date_beg and cn.incomingCallTime <:date_end\n"
                       "  and cn.duration>5\n"
                       "\n"
                       "group by \n"
                       "  ci.ind\n"
                       "order by ci.ind\n");
    // December rolls over: month 12 of year Y ends at the first of month 01 of year Y+1.
    const int nextYear = month == 12 ? year + 1 : year;
    const int nextMonth = month == 12 ? 1 : month + 1;
    // %1 and %2 become the Source's calls and centre-number tables. Each call's seconds are
    // rounded up to whole minutes, so 61 s counts as 2. Impulses are those minutes times the
    // matched tariff's imp_cnt. Calls of 5 seconds or less are left out, and a centre's number
    // matches on the call's in_zone and in_ind joined together.
    CStatement statement(kText.arg(source.calls, source.cuesIndex));
    statement.Bind(QStringLiteral(":date_beg"), QString::asprintf("%04d-%02d-01 00:00:00", year, month));
    statement.Bind(QStringLiteral(":date_end"), QString::asprintf("%04d-%02d-01 00:00:00", nextYear, nextMonth));
    statement.Bind(QStringLiteral(":id_cues"), idCues);
    return statement;
}

// Row lines pad the number, ind, dur and imp to widths 2, 6, 5 and 5, with fixed runs of spaces
// between them.
QString CCentreReport::Format(const QString& head, const QList<Row>& rows)
{
    QString text = head + kTableHead;
    qint64 dur = 0;
    qint64 imp = 0;
    int number = 0;
    for (const Row& row : rows) {
        ++number;
        text += Pad(QString::number(number), 2) + QStringLiteral("        ") + Pad(FieldText(row.ind), 6) +
                QStringLiteral("            ") + Pad(FieldText(row.dur), 5) + QStringLiteral("           ") +
                Pad(FieldText(row.imp), 5) + QStringLiteral("\r\n");
        // A NULL field shows as FieldText gives it but adds 0 to the totals.
        dur += WholeNumber(row.dur);
        imp += WholeNumber(row.imp);
    }
    // The total line keeps the same columns: "ИТОГО" fills the 5-wide start and the ind column
    // stays blank.
    text += Pad(QStringLiteral("ИТОГО"), 5) + QStringLiteral("     ") + Pad(QString(), 6) +
            QStringLiteral("            ") + Pad(QString::number(dur), 5) + QStringLiteral("           ") +
            Pad(QString::number(imp), 5) + QStringLiteral("\r\n");
    return text;
}

QList<CCentreReport::Centre> CCentreReport::Centres(QSqlDatabase country)
{
    // Centres come in id order, which is the order Send handles them when given this list.
    QSqlQuery q =
        CSqlRunner(country, nullptr).Open(QStringLiteral("select id, description, destindex from cues order by id"));
    QList<Centre> centres;
    while (q.next())
        centres.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
    return centres;
}

QString CCentreReport::Build(QSqlDatabase country, const Centre& centre, int year, int month,
                             const QString& templateText)
{
    // A job context is made on the connection, so the reading goes through the job overload with
    // the default Source.
    CJobContext job(country);
    return Build(job, centre, year, month, templateText);
}

QString CCentreReport::Build(QSqlDatabase db, const Source& source, const Centre& centre, int year, int month,
                             const QString& templateText)
{
    const QString head = ApplyTemplate(templateText, centre.description, MonthName(month));
    QSqlQuery q = CSqlRunner(std::move(db), nullptr).Open(StatStatement(centre.id, year, month, source));
    QList<Row> rows;
    // Unlike the job overload, rows are read without reporting progress.
    while (q.next())
        rows.append({q.value(0), q.value(1), q.value(2)});
    return Format(head, rows);
}

QString CCentreReport::Build(CJobContext& job, const Centre& centre, int year, int month, const QString& templateText)
{
    const QString head = ApplyTemplate(templateText, centre.description, MonthName(month));
    QSqlQuery q = CSqlRunner(job.Database(), nullptr).Open(StatStatement(centre.id, year, month));
    QList<Row> rows;
    while (q.next()) {
        rows.append({q.value(0), q.value(1), q.value(2)});
        // The job is told the running row count after every row.
        job.SetRows(rows.size());
    }
    return Format(head, rows);
}

QString CCentreReport::StageText(const Centre& centre, int index, int count)
{
    QString text = QStringLiteral("Отчет по ЦУЭС ") + centre.description;
    // "(i+1 из count)" is added only when there is more than one centre.
    if (count > 1)
        text += QStringLiteral(" (%1 из %2)").arg(index + 1).arg(count);
    return text;
}

CCentreReport::SendResult CCentreReport::Send(QSqlDatabase country, CDialerHandoff& dialer,
                                              const QList<Centre>& centres, int year, int month,
                                              const QString& templateText, CLogFile* log,
                                              const std::function<bool(int, int)>& progress)
{
    CJobContext job(country);
    // The dialer is notified on the calling thread, and no tally is given.
    return Send(job, dialer, centres, year, month, templateText, log, progress,
                [&dialer] { return dialer.NotifyDialer(); });
}

CCentreReport::SendResult CCentreReport::Send(CJobContext& job, CDialerHandoff& dialer, const QList<Centre>& centres,
                                              int year, int month, const QString& templateText, CLogFile* log,
                                              const std::function<bool(int, int)>& progress,
                                              const std::function<bool()>& notify, const Tally& tally)
{
    SendResult result;
    const int count = static_cast<int>(centres.size());
    for (int i = 0; i < count; ++i) {
        // `progress` gets the count already done, so it is called with 0 before the first centre;
        // returning false stops before any further letter is built.
        if (job.IsCancelled() || (progress && !progress(i, count))) {
            result.cancelled = true;
            break;
        }
        const Centre& centre = centres.at(i);
        job.SetStage(StageText(centre, i, count));
        const QString text = Build(job, centre, year, month, templateText);
        // The hand-over is the job's commit, one letter at a time: a letter
        // goes whole with its notice or not at all, and a cancel that comes
        // meanwhile stops the send after it.
        bool busy = false;
        // CommitStep returning false means the step did not run, so this centre's built letter was
        // never handed over.
        const bool committed = job.CommitStep([&] {
            // The text is recorded before writing, so lastText holds the last centre attempted
            // even when its letter failed.
            result.lastText = text;
            const CDialerHandoff::Outcome letter = dialer.WriteLetter(result.lastText, centre.destindex);
            if (letter) {
                ++result.written;
                result.handed.append(letter.letterName);
            } else {
                ++result.failed;
                if (log)
                    log->Write(QStringLiteral("\n: Ошибка формирования файла отчета для ЦУЭС ") +
                               EscapedText(centre.description) + QStringLiteral(" за ") + MonthName(month));
                result.errors.append(letter.error);
            }
            // Also after a failure: earlier letters may wait in the job list.
            if (!notify()) {
                ++result.notNotified;
                if (log)
                    log->Write(QStringLiteral("\n: Не удалось отправить команду на перечитывание списка заданий"));
            }
            // `busy` is copied out of the step so the loop can stop after the commit finishes.
            busy = letter.busy;
            if (busy) {
                // Each further letter would wait as long: the send stops here.
                result.busy = true;
                // The stop is logged only when centres remain unsent, with their count.
                if (log && i + 1 < count)
                    log->Write(QStringLiteral("\n: Отправка остановлена: письма остальных ЦУЭС (%1) не сформированы")
                                   .arg(count - i - 1));
            }
            // The tally sees the counts after every letter, so a later cancel still leaves a
            // record of what went.
            if (tally)
                tally(result);
        });
        if (!committed) {
            result.cancelled = true; // built, not handed over
            break;
        }
        // A busy dialer ends the send without marking it cancelled.
        if (busy)
            break;
    }
    return result;
}
