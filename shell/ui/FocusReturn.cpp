#include "shell/ui/FocusReturn.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace FocusReturn {

namespace {

    class Keeper : public QObject {
    public:
        using QObject::QObject;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
                return false;
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (!dialog || !dialog->isWindow())
                return false;
            if (event->type() == QEvent::Show) {
                // Shown before it is activated: the focus is still where it was.
                QWidget* had = QApplication::focusWidget();
                if (had && !dialog->isAncestorOf(had) && had != dialog)
                    m_had.insert(dialog, had);
                else
                    m_had.remove(dialog);
                return false;
            }
            const QPointer<QWidget> had = m_had.take(dialog);
            // A widget gone, hidden or disabled meanwhile is left to Qt's own choice.
            if (!had || !had->isVisible() || !had->isEnabled())
                return false;
            // Only when the focus was in the dialog or nowhere: what the closing
            // step focused on purpose stays.
            QWidget* now = QApplication::focusWidget();
            if (now && now != dialog && !dialog->isAncestorOf(now))
                return false;
            had->window()->activateWindow();
            had->setFocus(Qt::ActiveWindowFocusReason);
            return false;
        }

    private:
        QHash<QObject*, QPointer<QWidget>> m_had;
    };

} // namespace

void AfterEveryDialog()
{
    static Keeper* keeper = nullptr;
    if (keeper || !qApp)
        return;
    keeper = new Keeper(qApp);
    qApp->installEventFilter(keeper);
}

} // namespace FocusReturn
