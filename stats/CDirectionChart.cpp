/*
 * Shows direction statistics rows as a chart. Four bar sets (incoming and outgoing calls and their
 * failures) are drawn against a left count axis, and two lines of failure percentages against a
 * right 0–100 axis, all over a category axis of direction names. SetRows rebuilds every series and
 * axis on each call and keeps the rows and the extended figures, so hover tooltips can read them.
 * Categories and Values read back what the chart holds. Image draws a picture at a readable size
 * for SavePng, which writes it through QSaveFile, while the context menu's save action only emits
 * SaveRequested.
 */
#include "CDirectionChart.h"

#include "CDirectionStatistics.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPainter>
#include <QLineSeries>
#include <QMenu>
#include <QSaveFile>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fields of a result row.
// (named apart from the series: inside the class those names would win)
enum Field { fDirect = 0, fInCount = 1, fInFailed = 2, fInPercent = 3, fOutCount = 4, fOutFailed = 5, fOutPercent = 8 };

// A missing field or text that is not a number gives 0.
double Number(const QStringList& row, int field)
{
    return row.value(field).toDouble();
}

// An empty figure shows as a dash; otherwise the unit is appended.
QString Figure(const QString& text, const QString& unit)
{
    return text.isEmpty() ? QStringLiteral("—") : text + unit;
}

} // namespace

// kSeriesCount and any other value give an empty name.
QString CDirectionChart::SeriesName(Series series)
{
    switch (series) {
    case InCalls:
        return QStringLiteral("Входящие вызовы");
    case InFailed:
        return QStringLiteral("Неуспешные входящие");
    case OutCalls:
        return QStringLiteral("Исходящие вызовы");
    case OutFailed:
        return QStringLiteral("Неуспешные исходящие");
    case InShare:
        return QStringLiteral("% неуспешных входящих");
    case OutShare:
        return QStringLiteral("% неуспешных исходящих");
    case kSeriesCount:
        break;
    }
    return {};
}

CDirectionChart::CDirectionChart(QWidget* parent)
    : QWidget(parent)
    , m_chart(new QChart)
{
    setObjectName(QStringLiteral("DirectionChart"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("ChartView"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumSize(240, 200);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // A new menu is built for each request and deleted when it closes; its save action is disabled
    // while IsEmpty is true.
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* save = menu->addAction(QStringLiteral("Сохранить диаграмму…"), this, &CDirectionChart::SaveRequested);
        save->setObjectName(QStringLiteral("saveChart"));
        save->setEnabled(!IsEmpty());
        menu->popup(m_view->mapToGlobal(pos));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Starting from Clear gives the chart its placeholder title and empty axes before any data
    // arrives.
    Clear();
}

void CDirectionChart::Clear()
{
    SetRows({}, {});
}

// removeAllSeries deletes the old series together with their hover connections. Axes are removed
// and deleted one by one, so repeated calls do not pile up series or axes.
void CDirectionChart::SetRows(const QList<QStringList>& rows, const QList<QStringList>& extended)
{
    m_rows = rows;
    m_extended = extended;
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_chart->setTitle(rows.isEmpty() ? QStringLiteral("Нет данных: нажмите «Получить»") : QString());

    auto* bars = new QBarSeries;
    // The sets are filled in the order incoming calls, incoming failed, outgoing calls, outgoing
    // failed, matching the four values taken from each row below.
    QBarSet* sets[4];
    for (int s = InCalls; s <= OutFailed; ++s) {
        sets[s] = new QBarSet(SeriesName(Series(s)));
        bars->append(sets[s]);
    }
    auto* inShare = new QLineSeries;
    inShare->setName(SeriesName(InShare));
    auto* outShare = new QLineSeries;
    outShare->setName(SeriesName(OutShare));
    QStringList categories;
    // The largest bar value over all rows sets the top of the count axis.
    double highest = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList& row = rows.at(i);
        categories << row.value(fDirect);
        const double values[4] = {Number(row, fInCount), Number(row, fInFailed), Number(row, fOutCount), Number(row, fOutFailed)};
        for (int s = 0; s < 4; ++s) {
            sets[s]->append(values[s]);
            highest = std::max(highest, values[s]);
        }
        // A point's x is the row index, so it sits on category i, and the line hover rounds x back
        // to that row.
        inShare->append(i, Number(row, fInPercent));
        outShare->append(i, Number(row, fOutPercent));
    }
    m_chart->addSeries(bars);
    m_chart->addSeries(inShare);
    m_chart->addSeries(outShare);

    auto* directions = new QBarCategoryAxis;
    directions->append(categories);
    // More than six directions get vertical labels so they do not overlap.
    if (categories.size() > 6)
        directions->setLabelsAngle(-90);
    m_chart->addAxis(directions, Qt::AlignBottom);
    auto* calls = new QValueAxis;
    calls->setTitleText(QStringLiteral("Вызовы"));
    calls->setLabelFormat(QStringLiteral("%d"));
    // The range is at least 0–1, so an empty or all-zero chart still has a valid axis;
    // applyNiceNumbers then widens it to round tick values.
    calls->setRange(0, std::max(1.0, highest));
    calls->applyNiceNumbers();
    m_chart->addAxis(calls, Qt::AlignLeft);
    auto* share = new QValueAxis;
    share->setTitleText(QStringLiteral("% неуспешных"));
    share->setLabelFormat(QStringLiteral("%d"));
    share->setRange(0, 100);
    m_chart->addAxis(share, Qt::AlignRight);
    bars->attachAxis(directions);
    bars->attachAxis(calls);
    for (QLineSeries* line : {inShare, outShare}) {
        line->setPointsVisible(true);
        line->attachAxis(directions);
        line->attachAxis(share);
    }

    // The hover index is the category, which is also the row in m_rows.
    connect(bars, &QBarSeries::hovered, this, [this](bool status, int index) {
        if (status)
            ShowToolTip(index);
        else
            QToolTip::hideText();
    });
    for (QLineSeries* line : {inShare, outShare})
        connect(line, &QLineSeries::hovered, this, [this](const QPointF& point, bool state) {
            if (state)
                ShowToolTip(qRound(point.x()));
            else
                QToolTip::hideText();
        });
}

// Reads the names from the first horizontal category axis; empty if there is none.
QStringList CDirectionChart::Categories() const
{
    for (QAbstractAxis* axis : m_chart->axes(Qt::Horizontal))
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis))
            return categories->categories();
    return {};
}

// A bar series yields the set at the series' position. InShare reads the first line series and
// OutShare the second, in the order SetRows adds them.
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
    const int wanted = series == InShare ? 0 : 1;
    int line = 0;
    for (QAbstractSeries* s : all)
        if (const auto* points = qobject_cast<const QLineSeries*>(s)) {
            if (line++ == wanted)
                for (const QPointF& p : points->points())
                    values << p.y();
        }
    return values;
}

// The extended figures hold incoming ASR at 0, outgoing ASR at 1, incoming duration at 2 and
// outgoing duration at 3. A figure that is missing shows as a dash, and an index outside the rows
// gives no text.
QString CDirectionChart::ToolTipText(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    const QStringList& row = m_rows.at(index);
    const QStringList figures = m_extended.value(index);
    const auto side = [&](const QString& name, int count, int failed, int percent, int asr, int duration) {
        return QStringLiteral("%1: %2, неуспешных %3 (%4 %), ASR %5, средняя длительность %6")
            .arg(name, row.value(count), row.value(failed), row.value(percent),
                 Figure(figures.value(asr), QStringLiteral(" %")), Figure(figures.value(duration), QStringLiteral(" с")));
    };
    return QStringLiteral("Направление %1\n").arg(row.value(fDirect))
        + side(QStringLiteral("Входящие"), fInCount, fInFailed, fInPercent, 0, 2) + QLatin1Char('\n')
        + side(QStringLiteral("Исходящие"), fOutCount, fOutFailed, fOutPercent, 1, 3);
}

void CDirectionChart::ShowToolTip(int index)
{
    QToolTip::showText(QCursor::pos(), ToolTipText(index), m_view);
}

// A visible view of at least 400×300 is grabbed as shown. Otherwise the chart is drawn at no less
// than 900×500: a 300×600 view gives 900×600. Its old size and layout are restored afterwards.
QImage CDirectionChart::Image() const
{
    const QSize shown = m_view->size();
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
    m_chart->scene()->render(&painter, QRectF(QPointF(0, 0), size), QRectF(m_chart->pos(), size));
    painter.end();
    m_chart->resize(own);
    if (m_chart->layout())
        m_chart->layout()->activate();
    return image;
}

// Each failure writes its message to error and returns false. cancelWriting leaves an existing
// file at the path untouched, and only a successful commit replaces it.
bool CDirectionChart::SavePng(const QString& path, QString* error) const
{
    const QImage image = Image();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Не удалось создать файл «%1»: %2").arg(path, file.errorString());
        return false;
    }
    if (image.isNull() || !image.save(&file, "PNG")) {
        *error = QStringLiteral("Не удалось записать диаграмму в файл «%1»: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("Не удалось записать файл «%1»: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
