#include "shell/ui/PageKeys.h"

#include <QKeyEvent>
#include <QMdiArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVariant>

namespace {

const char* const kStart = "pageStart";

// The page shown now takes the focus where its work starts.
void FocusStart(QTabWidget* pages)
{
    QWidget* page = pages->currentWidget();
    auto* start = page ? qobject_cast<QWidget*>(page->property(kStart).value<QObject*>()) : nullptr;
    if (start && start->isVisible() && start->isEnabled())
        start->setFocus(Qt::ShortcutFocusReason);
}

// Turns to the page `step` away, round the ends, skipping hidden and disabled pages.
void Turn(QTabWidget* pages, int step)
{
    const int count = pages->count();
    for (int i = 1; i < count; ++i) {
        const int index = ((pages->currentIndex() + step * i) % count + count) % count;
        if (pages->isTabVisible(index) && pages->isTabEnabled(index)) {
            pages->setCurrentIndex(index);
            FocusStart(pages);
            return;
        }
    }
}

// Ctrl+Tab reaches the tab widget when nothing inside took it; it goes to
// the window area the form lives in instead.
class CtrlTabToFrame : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::ControlModifier) || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
            return false;
        QMdiArea* area = nullptr;
        for (QWidget* w = static_cast<QWidget*>(watched)->parentWidget(); w && !area; w = w->parentWidget())
            area = qobject_cast<QMdiArea*>(w);
        if (area) {
            if (key->key() == Qt::Key_Backtab || key->modifiers() & Qt::ShiftModifier)
                area->activatePreviousSubWindow();
            else
                area->activateNextSubWindow();
        }
        return true;
    }
};

} // namespace

void PageKeys::Install(QTabWidget* pages, QWidget* owner)
{
    pages->installEventFilter(new CtrlTabToFrame(pages));
    // The page tabs are a Tab stop: named for screen readers.
    if (pages->accessibleName().isEmpty())
        pages->setAccessibleName(QStringLiteral("Страницы"));
    if (pages->tabBar()->accessibleName().isEmpty())
        pages->tabBar()->setAccessibleName(QStringLiteral("Вкладки страниц"));
    const auto add = [owner](const QKeySequence& key, auto&& what) {
        auto* shortcut = new QShortcut(key, owner);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, owner, what);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [pages] { Turn(pages, 1); });
    add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [pages] { Turn(pages, -1); });
    for (int i = 0; i < 9; ++i) {
        add(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + i)), [pages, i] {
            if (i < pages->count() && pages->isTabVisible(i) && pages->isTabEnabled(i)) {
                pages->setCurrentIndex(i);
                FocusStart(pages);
            }
        });
    }
    // The keys are told where the pages are named.
    for (int i = 0; i < pages->count() && i < 9; ++i)
        pages->setTabToolTip(i, QStringLiteral("Alt+%1; соседние страницы: Ctrl+PgUp, Ctrl+PgDn").arg(i + 1));
}

void PageKeys::SetStart(QWidget* page, QWidget* start)
{
    page->setProperty(kStart, QVariant::fromValue<QObject*>(start));
}
