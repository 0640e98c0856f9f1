#pragma once

#include <QWidget>

// Base of the child windows of the main frame. Closing runs the window's own
// clean-up (FormClose) and then frees the window; the main window clears the
// window's registry pointer when it is destroyed.
class CChildForm : public QWidget {
    Q_OBJECT
public:
    explicit CChildForm(QWidget* parent = nullptr);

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

protected:
    virtual void FormClose() {}
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_closeAgreed = false;
};
