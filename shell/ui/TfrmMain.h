#pragma once

#include "shell/CAppCore.h"
#include "shell/ui/CUserDialogs.h"
#include "shell/ui/CWindowContext.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>

class CChildForm;
class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

// The frame of the program: menu, status bar, tray icon, the child windows,
// and for the whole run the log, the settings and the two connections.
class TfrmMain : public QMainWindow, public CDialogsHost {
    Q_OBJECT
public:
    static const QString kCaption;
    // How long the frame, as it goes, waits for the jobs' workers to end
    // (a KILL goes on a connection with 5 s time-outs).
    static constexpr int kJobsEndWaitMs = 10000;

    explicit TfrmMain(const QString& iniPath = QString(), std::unique_ptr<CUserDialogs> dialogs = {},
                      QWidget* parent = nullptr);
    // Cancels every job and waits for its worker (kJobsEndWaitMs at most)
    // before the log and the connections go; what is still running then is
    // logged, and the program must end without running more (app/).
    ~TfrmMain() override;

    CLogFile& Log() { return m_core.Log(); }
    const CSettings& Settings() const { return m_core.Settings(); }
    CDbConnections& Db() { return m_core.Db(); }
    QSqlDatabase DBTariff() const { return m_core.Db().DBTariff(); }
    QSqlDatabase DBCountry() const { return m_core.Db().DBCountry(); }
    CUserDialogs& Dialogs() override { return *m_dialogs; }
    CLogFile* EventLog() override { return &Log(); }
    void ShowStatus(const QString& text) override { SetStatusText(text); }
    void SetDialogs(std::unique_ptr<CUserDialogs> dialogs) { m_dialogs = std::move(dialogs); }
    // What the child windows get of the frame.
    CWindowContext& Context() { return m_context; }
    // A menu item by its name ("N2", "ShowAbon", "FileExitItem", "Edit1"…).
    QAction* Action(const QString& name) const;
    QMenu* WindowsMenu() const { return m_windowsMenu; }
    QMdiArea* Mdi() const { return m_mdi; }

    void SetStatusText(const QString& text);
    QString StatusText() const;
    // The row count of the current child window, in a field of its own that
    // menu hints do not erase.
    QString CountText() const;
    // The warning about pricel.ini kept in the status bar (a password others may read).
    QString ConfigWarningText() const;
    void UpdateCount();
    void ShowCount();
    void ApplyFontSize(QWidget* form);
    // Places a window of its own (a dialog) in the middle of the frame.
    void CentreOnFrame(QWidget* window) const;

    // Creates the child window once (through `make`) or brings the existing
    // one forward; the pointer is cleared when the window is destroyed.
    template <class T, class Make> T* OpenChild(T*& pointer, Make make);

public slots:
    // The connection sequence; runs whenever the window is shown.
    void FormShow();

    // A window command of the menu (CWindowCommands): opens what app/
    // registered for it; nothing while none is.
    void OpenCommand(const QString& name);
    void FileExit1Execute();
    void HelpAbout1Execute();
    // The menu "Окна": the open windows, made again each time it opens.
    void WindowsMenuShow();
    // "Мозаикой": tiles the child windows inside the frame as it is.
    void TileWindows();
    // "Каскадом": every window inside the area, its title bar showing.
    void CascadeWindows();
    // Scrolls the window area so that the active window's focused field (and
    // as much of the window as fits) is on screen.
    void ScrollToActive();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Every child decides first: one that keeps itself open (unsaved
    // edits the operator wants to keep) keeps the program running.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    void BuildTray();
    QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QString& hint);
    void ShowChild(QWidget* child, bool maximized);

    CAppCore m_core;
    std::unique_ptr<CUserDialogs> m_dialogs;
    QMdiArea* m_mdi = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QLabel* m_count = nullptr;
    QString m_countText; // whole, the label may show it cut
    const QObject* m_countOf = nullptr; // the window the count and message are of
    QLabel* m_configWarning = nullptr;
    bool m_configRefused = false;

    CWindowContext m_context;
    QMenu* m_windowsMenu = nullptr;
    QAction* m_windowClose = nullptr; // Ctrl+F4
    QAction* m_windowNext = nullptr; // Ctrl+F6
};

template <class T, class Make> T* TfrmMain::OpenChild(T*& pointer, Make make)
{
    const bool created = pointer == nullptr;
    if (created) {
        pointer = make(); // the window applies the font size in its FormCreate
        T** slot = &pointer;
        QObject::connect(pointer, &QObject::destroyed, this, [slot] { *slot = nullptr; });
    }
    ShowChild(pointer, created && pointer->OpensMaximized());
    return pointer;
}

// The one window of its kind while it exists, empty otherwise.
extern TfrmMain* frmMain;
