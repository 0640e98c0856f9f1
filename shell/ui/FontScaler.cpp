#include "shell/ui/FontScaler.h"

#include <QHeaderView>
#include <QWidget>

namespace {

// Kept on the window, for the sizes its controls set later.
const char* const kProperty = "pricelFontSize";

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
    // A window keeps its place: it is placed (centred) when it is shown.
    if (w->isWindow())
        w->resize(Scale(g.width(), fontSize), Scale(g.height(), fontSize));
    else
        w->setGeometry(Scale(g.x(), fontSize), Scale(g.y(), fontSize), Scale(g.width(), fontSize),
                       Scale(g.height(), fontSize));
}

// Column widths and row heights of the grids built so far.
void ScaleHeader(QHeaderView* header, int fontSize)
{
    // Sections of the old default size follow a new default: each section is
    // scaled from its size before.
    QList<int> sizes;
    for (int i = 0; i < header->count(); ++i)
        sizes << header->sectionSize(i);
    header->setDefaultSectionSize(Scale(header->defaultSectionSize(), fontSize));
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, Scale(sizes.at(i), fontSize));
}

} // namespace

void FontScaler::Apply(QWidget* form, int fontSize)
{
    // Qt already follows the screen's pixels per inch. A size of 0 or below
    // would collapse every control, so it is taken as the design size.
    if (fontSize == kDesignSize || fontSize < 1)
        return;
    form->setProperty(kProperty, fontSize);
    ScaleWidget(form, fontSize);
    const auto children = form->findChildren<QWidget*>();
    for (QWidget* child : children) {
        ScaleWidget(child, fontSize);
        if (auto* header = qobject_cast<QHeaderView*>(child))
            ScaleHeader(header, fontSize);
    }
    QFont font = form->font();
    font.setPointSize(fontSize);
    form->setFont(font);
}

int FontScaler::Scaled(const QWidget* widget, int designed)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant size = w->property(kProperty);
        if (size.isValid())
            return Scale(designed, size.toInt());
    }
    return designed;
}
