#pragma once

#include <QWidget>

#include <functional>

class CLogFile;
class CUserDialogs;
class CWindowContext;

// Base of the child windows of the main frame. Closing runs the window's own
// clean-up (FormClose) and then frees the window; the main window clears the
// window's registry pointer when it is destroyed.
class CChildForm : public QWidget {
    Q_OBJECT
public:
    explicit CChildForm(QWidget* parent = nullptr);
    // With the context its actions' failures are shown and logged through.
    CChildForm(CWindowContext* context, QWidget* parent);

    // Whether the frame shows it maximized (all but the zones window).
    virtual bool OpensMaximized() const { return true; }
    // The row count the frame's status bar shows while this window is the
    // current one ("Кол-во: N" for the page shown); empty for none.
    virtual QString CountText() const { return {}; }
    // Asks the user what closing would lose (unsaved changes); false keeps
    // the window. The frame asks every window before it closes any, and a
    // window that agreed is not asked again by its own close.
    virtual bool CanClose() { return true; }
    void SetCloseAgreed() { m_closeAgreed = true; }

signals:
    // CountText changed.
    void CountChanged();

public:
    // The boundary of one user action (a button, a menu command): whatever
    // the action throws ends here, never in Qt's event loop. A failure is
    // shown as `what` (a Russian sentence saying which action failed) above
    // the error's own text (the server's, for a refused statement) and
    // written to the log; a cancel is no failure. Returns whether the action
    // ran to its end.
    bool Guarded(const QString& what, const std::function<void()>& action);

    // A slot that runs `slot` inside the boundary, for connect().
    std::function<void()> Action(const QString& what, std::function<void()> slot)
    {
        return [this, what, slot = std::move(slot)] { Guarded(what, slot); };
    }

    // The same boundary for a window without a context (the frame): shown
    // through `dialogs` (the standard box without), logged in `log` when given.
    static bool RunAction(QWidget* parent, CLogFile* log, CUserDialogs* dialogs, const QString& what,
                          const std::function<void()>& action);

    // The text a failure of `what` shows: the sentence, then the error's own
    // text (an unforeseen exception's after "Внутренняя ошибка программы").
    static QString FailureText(const QString& what, const std::exception& e);

protected:
    // After an action failed, e.g. to show what the server holds now after
    // a half-done action. Its own failures are logged, never shown.
    virtual void AfterFailure() {}
    virtual void FormClose() {}
    void closeEvent(QCloseEvent* event) override;

private:
    CWindowContext* m_context = nullptr;
    bool m_closeAgreed = false;
};
