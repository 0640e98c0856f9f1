#include "shell/ui/ScrollStrip.h"

#include <QEvent>
#include <QScrollBar>

CScrollStrip::CScrollStrip(QWidget* strip, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own (it has no name and shows no focus): Tab goes
    // to its controls, and the area scrolls to the one that has the focus.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setWidget(strip);
    // The strip's own size changes (a larger font): the height follows.
    strip->installEventFilter(this);
}

int CScrollStrip::NeededHeight() const
{
    const QWidget* strip = widget();
    if (!strip)
        return 0;
    const int bar = width() < strip->minimumSizeHint().width() ? horizontalScrollBar()->sizeHint().height() : 0;
    return strip->sizeHint().height() + bar;
}

QSize CScrollStrip::sizeHint() const
{
    const QWidget* strip = widget();
    return {strip ? strip->sizeHint().width() : 0, NeededHeight()};
}

QSize CScrollStrip::minimumSizeHint() const
{
    return {0, NeededHeight()};
}

bool CScrollStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange))
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void CScrollStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Room for the scroll bar comes and goes with the width.
    if (height() != NeededHeight())
        updateGeometry();
}
