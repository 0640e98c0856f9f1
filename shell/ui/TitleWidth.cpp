#include "shell/ui/TitleWidth.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace TitleWidth {

namespace {

    class DialogTitles : public QObject {
    public:
        using QObject::QObject;

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange) {
                auto* dialog = qobject_cast<QDialog*>(watched);
                // A message box is sized by Fit, through its layout.
                if (dialog && dialog->isWindow() && !qobject_cast<QMessageBox*>(dialog)) {
                    const int needed = Needed(dialog);
                    if (dialog->minimumWidth() < needed)
                        dialog->setMinimumWidth(needed);
                }
            }
            return false;
        }
    };

} // namespace

int Needed(const QWidget* window)
{
    // Title bars use a bold face of about the window's size, a window
    // manager's often a little larger; the icon, up to three buttons and the
    // margins take some ten lines' height (measured with Openbox).
    QFont font = window->font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(window->windowTitle()) * 6 / 5 + 10 * metrics.height();
}

void FitEveryDialog()
{
    static DialogTitles* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new DialogTitles(qApp);
    qApp->installEventFilter(filter);
}

void Fit(QMessageBox* box)
{
    // The box fixes its own size on showing, from its layout's minimum.
    auto* layout = qobject_cast<QGridLayout*>(box->layout());
    if (!layout)
        return;
    layout->addItem(new QSpacerItem(Needed(box), 0, QSizePolicy::Minimum, QSizePolicy::Expanding), layout->rowCount(),
                    0, 1, layout->columnCount());
}

} // namespace TitleWidth
