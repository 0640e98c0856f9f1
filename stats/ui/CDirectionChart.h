#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

class QBarCategoryAxis;
class QChart;
class QChartView;
class QImage;
class QLabel;

// The direction statistics as a chart: per direction the calls and the
// failed calls of each side as bars, and each side's share of failures (per
// cent, right axis) as lines. The categories come in the order given (the
// grid's rows as shown); hovering a direction tells its figures, with the
// answer-seizure ratio and the average duration.
class CDirectionChart : public QWidget {
    Q_OBJECT
public:
    explicit CDirectionChart(QWidget* parent = nullptr);

    // Bar and line series, in the order they are drawn and named in the legend.
    enum Series { InCalls, InFailed, OutCalls, OutFailed, InShare, OutShare, kSeriesCount };
    static QString SeriesName(Series series);

    // `rows` hold the result's fields (CDirectionStatistics::kFields),
    // `extended` the extra figures of the same rows (may be shorter: none).
    void SetRows(const QList<QStringList>& rows, const QList<QStringList>& extended);
    void Clear();
    // Above the chart while it has rows (what and which period, for the picture too).
    void SetTitle(const QString& title);
    bool IsEmpty() const { return m_rows.isEmpty(); }

    QStringList Categories() const;
    QList<double> Values(Series series) const;
    // The text shown while the pointer is on a direction.
    QString ToolTipText(int index) const;
    // The same figures of one direction (-1: none) in the line under the
    // chart, for the keyboard and assistive technology: no pointer needed.
    void ShowFigures(int index);
    QString FiguresText() const;

    // The chart as an image of the view's size (a hidden or tiny view gets a readable one).
    QImage Image() const;
    // Writes the image as PNG beside the file and renames it into place;
    // false with the reason in Russian, naming the file.
    bool SavePng(const QString& path, QString* error) const;

    QChartView* View() const { return m_view; }

    // Many directions do not fit: the chart shows those from the `first`
    // (in the order given) as far as there is room; the grid's scrolling moves it.
    static constexpr int kMostShown = 20;
    void ShowFrom(int first);
    // The first direction shown and how many.
    QPair<int, int> ShownRange() const;

signals:
    // "Сохранить диаграмму…" chosen in the chart's context menu.
    void SaveRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The pointer is on a direction's bar or mark (-1: on none).
    void Hover(int index);
    QBarCategoryAxis* DirectionAxis() const;
    // The chart's texts in the widget's font (the configured size).
    void ApplyFont();

    QChart* m_chart;
    QChartView* m_view;
    QLabel* m_figures;
    QList<QStringList> m_rows;
    QList<QStringList> m_extended;
    QString m_title;
    int m_first = 0;
    int m_hovered = -1;
};
