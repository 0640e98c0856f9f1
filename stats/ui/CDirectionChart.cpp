/*
 * Draws direction statistics with Qt Charts. SetRows turns each result row into four bar values
 * (calls and failed calls, incoming and outgoing) on a left call axis, two scatter marks (the
 * failure shares) on a right 0–100 axis, and one category per direction on the bottom axis.
 * ShowFrom then narrows the category axis to as many directions as fit the width, and runs again
 * on each resize. Hovering a bar or mark stores the direction in m_hovered and shows ToolTipText,
 * which the viewport's tooltip events reuse; ShowFigures puts the same text in the label under the
 * chart. Image and SavePng render the chart to a PNG file when the context menu asks to save.
 */
#include "stats/ui/CDirectionChart.h"

#include "stats/CDirectionStatistics.h"
#include "shell/CReplacingFile.h"
#include "shell/ui/CUserDialogs.h"
#include "shell/GridText.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QScatterSeries>
#include <QMenu>
#include <QBuffer>
#include <QLabel>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Fields of a result row.
// (named apart from the series: inside the class those names would win)
enum Field { fDirect = 0, fInCount = 1, fInFailed = 2, fInPercent = 3, fOutCount = 4, fOutFailed = 5, fOutPercent = 8 };

// Bars of a side in blue and red shades, the shares in strong marks.
const QColor kColours[] = {QColor(0x4a, 0x7e, 0xbb), QColor(0xc0, 0x50, 0x4d), QColor(0x9b, 0xbb, 0x59),
                           QColor(0xe3, 0x8a, 0x2e), QColor(0x1f, 0x1f, 0x1f), QColor(0x80, 0x20, 0x80)};

// A field missing from a short row reads as an empty string, so it counts as 0 in the chart.
double Number(const QStringList& row, int field)
{
    return row.value(field).toDouble();
}

// A figure as the grid shows it: the locale's decimal sign, `decimals`
// digits after it (-1: all the server gave).
QString Figure(const QString& text, int decimals, const QString& unit, const QLocale& locale)
{
    // A figure the row lacks shows a dash, so a short extended row still yields a full tooltip
    // line.
    if (text.isEmpty())
        return QStringLiteral("—");
    return (decimals >= 0 ? GridText::FixedNumber(text, decimals, locale) : GridText::LocaleNumber(text, locale)) +
           unit;
}

} // namespace

// Maps each series to its legend name; kSeriesCount is not a series and yields an empty string.
QString CDirectionChart::SeriesName(Series series)
{
    switch (series) {
    case InCalls:
        return QStringLiteral("Входящие");
    case InFailed:
        return QStringLiteral("Неусп. вх.");
    case OutCalls:
        return QStringLiteral("Исходящие");
    case OutFailed:
        return QStringLiteral("Неусп. исх.");
    case InShare:
        return QStringLiteral("% неусп. вх.");
    case OutShare:
        return QStringLiteral("% неусп. исх.");
    case kSeriesCount:
        break;
    }
    return {};
}

// The chart, view and figures label are built once here; later row changes only replace the
// chart's series and axes.
CDirectionChart::CDirectionChart(QWidget* parent)
    : QWidget(parent)
    , m_chart(new QChart)
{
    setObjectName(QStringLiteral("DirectionChart"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    // A name cut short for want of room is told in full on pointing.
    m_chart->legend()->setShowToolTips(true);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("ChartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(240, 200);
    // Viewport events carry the tooltip requests that eventFilter answers with the hovered
    // direction's figures.
    m_view->viewport()->installEventFilter(this);
    // Shift+F10 opens the menu as the Menu key does.
    m_view->installEventFilter(this);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is rebuilt on each request and deletes itself on close, so no menu object piles up.
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* save = menu->addAction(QStringLiteral("&Сохранить диаграмму…"), this, &CDirectionChart::SaveRequested);
        save->setObjectName(QStringLiteral("saveChart"));
        // Saving needs a result, so the action stays disabled while the chart has no rows.
        save->setEnabled(!IsEmpty());
        menu->popup(m_view->mapToGlobal(pos));
    });
    m_view->setAccessibleName(QStringLiteral("Диаграмма"));
    m_view->viewport()->setAccessibleName(QStringLiteral("Поле диаграммы"));
    m_figures = new QLabel(this);
    m_figures->setObjectName(QStringLiteral("ChartFigures"));
    m_figures->setAccessibleName(QStringLiteral("Показатели направления"));
    m_figures->setWordWrap(true);
    // Reached by Tab and read or copied from the keyboard.
    m_figures->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // StrongFocus puts the label in the Tab chain, so keyboard users can reach and select its
    // text.
    m_figures->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_figures);
    // Builds the empty chart, with its placeholder title and axes, so the widget never shows a
    // chart without axes.
    Clear();
}

// Index -1 or an index past the rows gives an empty text, which hides the label and clears the
// view's accessible description.
void CDirectionChart::ShowFigures(int index)
{
    const QString text = ToolTipText(index);
    m_figures->setText(text);
    m_figures->setVisible(!text.isEmpty());
    m_view->setAccessibleDescription(text);
}

QString CDirectionChart::FiguresText() const
{
    return m_figures->text();
}

void CDirectionChart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ApplyFont();
}

// Needed after each SetRows, because the newly made axes start with the chart's default fonts
// rather than the widget's.
void CDirectionChart::ApplyFont()
{
    const QFont text = font();
    QFont title = text;
    title.setBold(true);
    m_chart->setTitleFont(title);
    m_chart->legend()->setFont(text);
    for (QAbstractAxis* axis : m_chart->axes()) {
        axis->setLabelsFont(text);
        axis->setTitleFont(text);
    }
}

// Without rows the placeholder title stays, and the stored title only appears with the next
// non-empty SetRows.
void CDirectionChart::SetTitle(const QString& title)
{
    m_title = title;
    if (!m_rows.isEmpty())
        m_chart->setTitle(title);
}

void CDirectionChart::Clear()
{
    SetRows({}, {});
}

// Each call discards the old series and axes and builds new ones. A hover index from the previous
// data is reset so that no tooltip refers to a stale row.
void CDirectionChart::SetRows(const QList<QStringList>& rows, const QList<QStringList>& extended)
{
    m_rows = rows;
    m_extended = extended;
    m_hovered = -1;
    // removeAllSeries deletes the old series, and with them the hover connections made at the end
    // of the last call.
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_chart->setTitle(rows.isEmpty() ? QStringLiteral("Нет данных: нажмите «Получить»") : m_title);

    auto* bars = new QBarSeries;
    // Indexed by InCalls..OutFailed (0–3), which is also the order in which the bar sets are
    // appended and drawn.
    QBarSet* sets[4];
    for (int s = InCalls; s <= OutFailed; ++s) {
        sets[s] = new QBarSet(SeriesName(Series(s)));
        sets[s]->setColor(kColours[s]);
        sets[s]->setBorderColor(kColours[s].darker(130));
        bars->append(sets[s]);
    }
    // The shares are points: one figure per direction, nothing between them.
    auto* inShare = new QScatterSeries;
    inShare->setName(SeriesName(InShare));
    inShare->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    inShare->setColor(kColours[InShare]);
    auto* outShare = new QScatterSeries;
    outShare->setName(SeriesName(OutShare));
    outShare->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    outShare->setColor(kColours[OutShare]);
    for (QScatterSeries* points : {inShare, outShare}) {
        points->setMarkerSize(9);
        points->setBorderColor(Qt::white);
    }
    QStringList categories;
    // Largest bar value across every row; it sets the scale of the call axis.
    double highest = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList& row = rows.at(i);
        categories << row.value(fDirect);
        const double values[4] = {Number(row, fInCount), Number(row, fInFailed), Number(row, fOutCount),
                                  Number(row, fOutFailed)};
        for (int s = 0; s < 4; ++s) {
            sets[s]->append(values[s]);
            highest = std::max(highest, values[s]);
        }
        // A mark's x is the row index, which places it on that direction's category; Hover rounds
        // it back to the index.
        inShare->append(i, Number(row, fInPercent));
        outShare->append(i, Number(row, fOutPercent));
    }
    m_chart->addSeries(bars);
    m_chart->addSeries(inShare);
    m_chart->addSeries(outShare);

    auto* directions = new QBarCategoryAxis;
    directions->append(categories);
    m_chart->addAxis(directions, Qt::AlignBottom);
    // Calls are whole numbers: whole steps of 1, 2 or 5 times a power of ten.
    double step = 1;
    // The step runs 1, 2, 5, 10, 20, 50… and stops at the first step with five steps at or above
    // the highest bar. Example: highest 37 goes 1→2→5→10, since 50 ≥ 37, so the axis runs 0–40 in
    // steps of 10.
    while (step * 5 < highest)
        step *= (QString::number(step).startsWith(QLatin1Char('2')) ? 2.5 : 2);
    auto* calls = new QValueAxis;
    calls->setTitleText(QStringLiteral("Вызовы"));
    calls->setLabelFormat(QStringLiteral("%d"));
    calls->setTickType(QValueAxis::TicksDynamic);
    calls->setTickAnchor(0);
    calls->setTickInterval(step);
    // For an empty chart highest is 0, and the range becomes 0–1 rather than a zero-width axis.
    calls->setRange(0, std::max(step, std::ceil(highest / step) * step));
    m_chart->addAxis(calls, Qt::AlignLeft);
    auto* share = new QValueAxis;
    share->setTitleText(QStringLiteral("% неуспешных"));
    share->setLabelFormat(QStringLiteral("%d"));
    share->setRange(0, 100);
    m_chart->addAxis(share, Qt::AlignRight);
    bars->attachAxis(directions);
    bars->attachAxis(calls);
    for (QScatterSeries* points : {inShare, outShare}) {
        points->attachAxis(directions);
        points->attachAxis(share);
    }
    ApplyFont();
    // Keeps the previous first direction where possible; ShowFrom clamps it into the new number of
    // categories.
    ShowFrom(m_first);
    ShowFigures(-1);

    // A bar set's index is the category index, so both series report the same row number to Hover.
    connect(bars, &QBarSeries::hovered, this, [this](bool status, int index) { Hover(status ? index : -1); });
    for (QScatterSeries* points : {inShare, outShare})
        connect(points, &QScatterSeries::hovered, this,
                [this](const QPointF& point, bool state) { Hover(state ? qRound(point.x()) : -1); });
}

// Without a category axis, or with no categories, the start is reset to 0 and nothing is narrowed.
void CDirectionChart::ShowFrom(int first)
{
    auto* axis = DirectionAxis();
    if (!axis || axis->count() == 0) {
        m_first = 0;
        return;
    }
    // As many directions as have room for their labels (the longest one) and
    // bars, so the labels stand level and whole, never cut to "64-5…".
    const QFontMetrics metrics(axis->labelsFont());
    int label = 0;
    for (const QString& category : axis->categories())
        label = std::max(label, metrics.horizontalAdvance(category) + 16);
    // Three quarters of the widget's width, divided by that label width, gives the number of
    // directions, kept between 3 and kMostShown. Example: width 800 and label 66 give 600 / 66 = 9
    // directions.
    const int room = std::clamp(width() * 3 / 4 / std::max(1, label), 3, kMostShown);
    const int count = std::min(room, int(axis->count()));
    // Clamping keeps the shown window inside the categories, so scrolling past the end still shows
    // the last `count` directions.
    m_first = std::clamp(first, 0, int(axis->count()) - count);
    axis->setRange(axis->at(m_first), axis->at(m_first + count - 1));
    // Upright only where even three do not fit (a very narrow window).
    const bool upright = width() * 3 / 4 / count < label;
    axis->setTruncateLabels(upright);
    axis->setLabelsAngle(upright ? -90 : 0);
    // The share's title in full where the chart is high enough for it.
    for (QAbstractAxis* share : m_chart->axes(Qt::Vertical, nullptr))
        if (share->alignment() == Qt::AlignRight) {
            const QString full = QStringLiteral("% неуспешных");
            // The full title appears only if the view is taller than the title's width plus 120
            // pixels; otherwise it is cut to "%".
            share->setTitleText(m_view->height() > QFontMetrics(share->titleFont()).horizontalAdvance(full) + 120
                                    ? full
                                    : QStringLiteral("%"));
            share->setTruncateLabels(false);
        }
}

// Gives the shown window as (first, count), worked out from the axis's min and max labels; for an
// empty chart it is (0, 0).
QPair<int, int> CDirectionChart::ShownRange() const
{
    auto* axis = DirectionAxis();
    if (!axis || axis->count() == 0)
        return {0, 0};
    const QStringList all = axis->categories();
    // indexOf returns the first category with that text, so the result depends on the labels
    // rather than on the stored m_first.
    const int first = int(all.indexOf(axis->min()));
    return {first, int(all.indexOf(axis->max())) - first + 1};
}

// Finds the bottom category axis among the chart's horizontal axes; it is null until SetRows has
// added one.
QBarCategoryAxis* CDirectionChart::DirectionAxis() const
{
    for (QAbstractAxis* axis : m_chart->axes(Qt::Horizontal))
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            return categories;
    return nullptr;
}

void CDirectionChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes how many directions fit, so the same first direction is laid out again.
    ShowFrom(m_first);
}

QStringList CDirectionChart::Categories() const
{
    const QBarCategoryAxis* axis = DirectionAxis();
    // The const_cast lets this const accessor call categories() on the axis.
    return axis ? const_cast<QBarCategoryAxis*>(axis)->categories() : QStringList();
}

// Reads values back from the chart's own series, not from m_rows. A bar series gives its bar set
// at the series' index, and a share gives the y of its marks.
QList<double> CDirectionChart::Values(Series series) const
{
    QList<double> values;
    const QList<QAbstractSeries*> all = m_chart->series();
    if (series <= OutFailed) {
        for (QAbstractSeries* s : all)
            if (const auto* bars = qobject_cast<const QBarSeries*>(s))
                if (const QBarSet* set = bars->barSets().value(series))
                    for (int i = 0; i < set->count(); ++i)
                        values << set->at(i);
        return values;
    }
    // The shares are found by the order in which SetRows added the scatter series: inShare first,
    // outShare second.
    const int wanted = series == InShare ? 0 : 1;
    int line = 0;
    for (QAbstractSeries* s : all)
        if (const auto* points = qobject_cast<const QScatterSeries*>(s)) {
            if (line++ == wanted)
                for (const QPointF& p : points->points())
                    values << p.y();
        }
    return values;
}

// Index -1 or an index past the rows gives an empty text; that hides the figures label and, in
// Hover, shows an empty tooltip.
QString CDirectionChart::ToolTipText(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    const QStringList& row = m_rows.at(index);
    // The extended row holds incoming ASR, outgoing ASR, incoming duration and outgoing duration
    // at 0–3, as the calls below pass them. A missing row gives dashes.
    const QStringList figures = m_extended.value(index);
    const auto side = [&](const QString& name, int count, int failed, int percent, int asr, int duration) {
        const QLocale shown = locale();
        return QStringLiteral("%1: %2, неуспешных %3 (%4), ASR %5, средняя длительность %6")
            .arg(name, row.value(count), row.value(failed),
                 Figure(row.value(percent), CDirectionStatistics::kPercentDecimals, QStringLiteral(" %"), shown),
                 Figure(figures.value(asr), CDirectionStatistics::kPercentDecimals, QStringLiteral(" %"), shown),
                 Figure(figures.value(duration), -1, QStringLiteral(" с"), shown));
    };
    return QStringLiteral("Направление %1\n").arg(row.value(fDirect)) +
           side(QStringLiteral("Входящие"), fInCount, fInFailed, fInPercent, 0, 2) + QLatin1Char('\n') +
           side(QStringLiteral("Исходящие"), fOutCount, fOutFailed, fOutPercent, 1, 3);
}

// Stores the index for eventFilter's tooltip events; -1 hides the tooltip.
void CDirectionChart::Hover(int index)
{
    m_hovered = index;
    if (index >= 0)
        QToolTip::showText(QCursor::pos(), ToolTipText(index), m_view);
    else
        QToolTip::hideText();
}

bool CDirectionChart::eventFilter(QObject* watched, QEvent* event)
{
    // The scene answers a resting pointer with the items' own tips (none
    // here) and would hide the direction's: the view's tip is ours then.
    if (watched == m_view && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad modifiers are masked out, so only Shift with F10 matches, with no other modifier
        // held.
        if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            // Accepting the ShortcutOverride as well keeps a window shortcut on Shift+F10 from
            // taking the key. Only the KeyPress then opens the menu, at the view's centre.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                emit m_view->customContextMenuRequested(m_view->rect().center());
            return true;
        }
    }
    // Without a hovered direction the event goes on unchanged.
    if (watched == m_view->viewport() && event->type() == QEvent::ToolTip && m_hovered >= 0) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), ToolTipText(m_hovered), m_view);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A const method, yet it resizes the chart for the picture and restores its size afterwards.
QImage CDirectionChart::Image() const
{
    // New series lay out the legend later: it must be in the picture.
    if (m_chart->layout())
        m_chart->layout()->activate();
    const QSize shown = m_view->size();
    // A visible view of at least 400×300 is taken as it stands; a smaller or hidden one is
    // rendered at no less than 900×500.
    if (m_view->isVisible() && shown.width() >= 400 && shown.height() >= 300)
        return m_view->grab().toImage();
    // Hidden or squeezed: the chart is laid out once more at a readable size
    // for the picture, then given back its own.
    const QSize size = shown.expandedTo(QSize(900, 500));
    const QSizeF own = m_chart->size();
    m_chart->resize(size);
    if (m_chart->layout())
        m_chart->layout()->activate();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Renders the scene rectangle that starts at the chart's position and has the picture's size,
    // onto the whole image.
    m_chart->scene()->render(&painter, QRectF(QPointF(0, 0), size), QRectF(m_chart->pos(), size));
    painter.end();
    m_chart->resize(own);
    if (m_chart->layout())
        m_chart->layout()->activate();
    return image;
}

// `error` is written without a check, so callers must pass a valid pointer whenever saving can
// fail.
bool CDirectionChart::SavePng(const QString& path, QString* error) const
{
    const QImage image = Image();
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so a failed encoding never touches the file on disk.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *error = QStringLiteral("Не удалось построить изображение диаграммы для файла «%1».").arg(path);
        return false;
    }
    CReplacingFile file(path);
    file.SetLog(CUserDialogs::LogOf(m_view));
    // Each step runs only if the one before it succeeded; the first failure's text comes from the
    // file object.
    if (!file.Open() || !file.Write(png) || !file.Commit()) {
        *error = file.Error();
        return false;
    }
    return true;
}
