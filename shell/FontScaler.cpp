#include "FontScaler.h"

#include <QWidget>

namespace {

int Scale(int value, int fontSize)
{
    return value * fontSize / FontScaler::kDesignSize;
}

void ScaleWidget(QWidget* w, int fontSize)
{
    // Sizes the design fixed are scaled as well as the current geometry;
    // QWIDGETSIZE_MAX stays as it is.
    const QSize min = w->minimumSize();
    const QSize max = w->maximumSize();
    w->setMinimumSize(Scale(min.width(), fontSize), Scale(min.height(), fontSize));
    w->setMaximumSize(max.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : Scale(max.width(), fontSize),
                      max.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : Scale(max.height(), fontSize));
    const QRect g = w->geometry();
    w->setGeometry(Scale(g.x(), fontSize), Scale(g.y(), fontSize), Scale(g.width(), fontSize),
                   Scale(g.height(), fontSize));
}

} // namespace

void FontScaler::Apply(QWidget* form, int fontSize)
{
    // Qt already follows the screen's pixels per inch. A size of 0 or below
    // would collapse every control, so it is taken as the design size.
    if (fontSize == kDesignSize || fontSize < 1)
        return;
    ScaleWidget(form, fontSize);
    const auto children = form->findChildren<QWidget*>();
    for (QWidget* child : children)
        ScaleWidget(child, fontSize);
    QFont font = form->font();
    font.setPointSize(fontSize);
    form->setFont(font);
}
