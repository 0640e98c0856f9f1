/*
 * Installs an event filter on a window that turns an unmodified Return or Enter key press reaching
 * the window into a click of one button. The filter lets the key pass when a popup is open, when
 * another push button, tool button or item view has the focus, or when the button is gone,
 * disabled or hidden; it consumes the key only when it clicks.
 */
#include "shell/ui/EnterPresses.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

class EnterFilter : public QObject {
public:
    // The button is the filter's parent, so the filter is destroyed with the button and Qt drops
    // it from the window's filters.
    EnterFilter(QWidget* window, QAbstractButton* button)
        : QObject(button)
        , m_window(window)
        , m_button(button)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // The keypad flag is masked out, so the numeric keypad's Enter still counts.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (QApplication::activePopupWidget())
            return false;
        const QWidget* focus = QApplication::focusWidget();
        if (focus && focus != m_button &&
            (qobject_cast<const QPushButton*>(focus) || qobject_cast<const QToolButton*>(focus) ||
             qobject_cast<const QAbstractItemView*>(focus)))
            return false;
        if (!m_button || !m_button->isEnabled() || !m_button->isVisibleTo(m_window))
            return false;
        m_button->click();
        return true;
    }

private:
    QWidget* m_window;
    QPointer<QAbstractButton> m_button;
};

} // namespace

void PressOnEnter(QWidget* window, QAbstractButton* button)
{
    window->installEventFilter(new EnterFilter(window, button));
}
