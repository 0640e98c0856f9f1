#include "shell/ui/LayoutKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <cstring>

namespace LayoutKeys {

namespace {

    // The Russian ЙЦУКЕН keys and the Latin ones they lie on.
    const QString kRussian = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбю");
    const char kLatin[] = "qwertyuiop[]asdfghjkl;'zxcvbnm,.";

    Qt::Key KeyOf(char latin)
    {
        if (latin >= 'a' && latin <= 'z')
            return Qt::Key(Qt::Key_A + (latin - 'a'));
        return Qt::Key(latin); // punctuation keys are their ASCII codes
    }

    // The Cyrillic letter of the key with this Latin letter; null for others.
    QChar RussianOf(char latin)
    {
        const char* at = latin ? std::strchr(kLatin, latin) : nullptr;
        return at ? kRussian.at(int(at - kLatin)) : QChar();
    }

    // Whether some item of the menu has `letter` as its mnemonic.
    bool HasMnemonic(const QMenu* menu, QChar letter)
    {
        const int wanted = letter.toUpper().unicode();
        for (const QAction* action : menu->actions()) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(action->text()); // Alt+letter
            if (action->isVisible() && !mnemonic.isEmpty() && int(mnemonic[0].key()) == wanted)
                return true;
        }
        return false;
    }

    class Keys : public QObject {
    public:
        explicit Keys(QMainWindow* frame)
            : QObject(frame)
            , m_frame(frame)
        {
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            const QString text = key->text();
            if (mods & Qt::ControlModifier && !(mods & Qt::AltModifier)) {
                // The key's Cyrillic letter: from the text or, with Ctrl, the key code.
                QChar letter = text.size() == 1 ? text.at(0) : QChar();
                if (letter.isNull() || !kRussian.contains(letter.toLower()))
                    letter = key->key() >= 0x0400 && key->key() <= 0x04ff ? QChar(key->key()) : QChar();
                const char latin = letter.isNull() ? 0 : LatinOf(letter);
                if (!latin)
                    return false;
                QKeyEvent same(QEvent::KeyPress, KeyOf(latin), key->modifiers(), key->nativeScanCode(),
                               key->nativeVirtualKey(), key->nativeModifiers(), QString(), key->isAutoRepeat());
                QApplication::sendEvent(watched, &same);
                return true;
            }
            if (auto* menu = qobject_cast<QMenu*>(watched);
                menu && (mods == Qt::NoModifier || mods == Qt::ShiftModifier) && text.size() == 1) {
                // An open menu's item by the Latin key its Cyrillic letter lies
                // on, unless an item has that Latin letter itself.
                const char latin = text.at(0).toLower().toLatin1();
                const QChar letter = RussianOf(latin);
                if (letter.isNull() || HasMnemonic(menu, text.at(0)) || !HasMnemonic(menu, letter))
                    return false;
                QKeyEvent same(QEvent::KeyPress, Qt::Key(letter.toUpper().unicode()), key->modifiers(),
                               key->nativeScanCode(), key->nativeVirtualKey(), key->nativeModifiers(), QString(letter),
                               key->isAutoRepeat());
                QApplication::sendEvent(watched, &same);
                return true;
            }
            if (mods == Qt::AltModifier && m_frame && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z &&
                static_cast<QWidget*>(watched)->window() == m_frame) {
                // A top menu whose Cyrillic letter lies on this Latin key.
                const char latin = char('a' + (key->key() - Qt::Key_A));
                for (QAction* top : m_frame->menuBar()->actions()) {
                    const QString title = top->text();
                    const int amp = int(title.indexOf(QLatin1Char('&')));
                    if (amp < 0 || amp + 1 >= title.size() || LatinOf(title.at(amp + 1)) != latin)
                        continue;
                    if (top->isEnabled() && top->isVisible())
                        m_frame->menuBar()->setActiveAction(top);
                    return true;
                }
            }
            return false;
        }

    private:
        QPointer<QMainWindow> m_frame;
    };

} // namespace

char LatinOf(QChar russian)
{
    const int at = int(kRussian.indexOf(russian.toLower()));
    return at < 0 ? 0 : kLatin[at];
}

void Install(QMainWindow* frame)
{
    if (qApp)
        qApp->installEventFilter(new Keys(frame));
}

} // namespace LayoutKeys
