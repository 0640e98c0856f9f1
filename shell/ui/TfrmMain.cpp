#include "shell/ui/TfrmMain.h"

#include "shell/BuildStamp.h"
#include "shell/ui/CChildForm.h"
#include "shell/ui/UiMessages.h"
#include "shell/db/CConnectionSequence.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/EscapedText.h"
#include "shell/ui/CUserPrefs.h"
#include "shell/ui/CWindowCommands.h"
#include "shell/ui/FontScaler.h"
#include "shell/ui/TfrmAbout.h"
#include "shell/ui/FocusReturn.h"
#include "shell/ui/LayoutKeys.h"
#include "shell/ui/TitleWidth.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>

TfrmMain* frmMain = nullptr;

const QString TfrmMain::kCaption = ProgramCaption();

namespace {

QIcon ProgramIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0, 64, 128));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Т"));
    return QIcon(pixmap);
}

} // namespace

TfrmMain::TfrmMain(const QString& iniPath, std::unique_ptr<CUserDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent)
    , m_dialogs(dialogs ? std::move(dialogs) : std::make_unique<CMessageBoxDialogs>())
    , m_context(m_core, *this, this)
{
    frmMain = this;
    TitleWidth::FitEveryDialog();
    FocusReturn::AfterEveryDialog();
    LayoutKeys::Install(this);
    m_mdi = new QMdiArea(this);
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    // Children that cannot shrink further are scrolled to, never pushing the
    // frame past the screen (without scroll bars the area asks for room
    // for every child's minimum size).
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    BuildMenu();

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setFixedHeight(24);
    QFont barFont = bar->font();
    barFont.setPointSize(8);
    bar->setFont(barFont);
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("Count"));
    bar->addPermanentWidget(m_count);
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &TfrmMain::UpdateCount);
    // Once the activated window has given its field the focus.
    connect(m_mdi, &QMdiArea::subWindowActivated, this,
            [this] { QTimer::singleShot(0, this, &TfrmMain::ScrollToActive); });

    setWindowIcon(ProgramIcon());
    BuildTray();

    setWindowTitle(kCaption + BuildStamp());
    resize(866, 542);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Where the user left it the last time (a place off every screen is not
    // taken), brought wholly onto the screen: a frame kept on a larger
    // screen would hide its buttons and the end of its status bar.
    if (CUserPrefs::RestoreGeometry(this, QStringLiteral("frmMain")) && !isMaximized() && !isFullScreen()) {
        if (const QScreen* screen = QGuiApplication::screenAt(geometry().center()) ? QGuiApplication::screenAt(geometry().center())
                                                                                   : QGuiApplication::primaryScreen()) {
            const QRect room = screen->availableGeometry();
            // The title bar and borders of the window manager lie outside geometry().
            const QSize frame(frameGeometry().width() - width(), frameGeometry().height() - height());
            const QSize fits = size().boundedTo(room.size() - QSize(std::max(0, frame.width()), std::max(0, frame.height())));
            if (fits != size())
                resize(fits);
            QRect placed = frameGeometry();
            placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() - placed.width() + 1)));
            placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() - placed.height() + 1)));
            if (placed.topLeft() != frameGeometry().topLeft())
                move(placed.topLeft());
        }
    }

    // An entry the log could not take is said in the status bar (and on
    // standard error with its text), from whichever thread wrote it.
    Log().SetFailureSink([this](const QString& reason, const QString& entry) {
        CLogFile::ReportToStandardError(reason, entry);
        const QString text = QStringLiteral("Запись журнала не сделана: ") + EscapedText(reason);
        QMetaObject::invokeMethod(
            this, [this, text] { SetStatusText(text); }, Qt::QueuedConnection);
    });
    m_core.Start(iniPath);
    // 8 points is the design size, which is the desktop's own font here.
    if (Settings().fontSize > 0 && Settings().fontSize != FontScaler::kDesignSize) {
        QFont f = font();
        f.setPointSize(Settings().fontSize);
        setFont(f);
        // The drop-down lists are windows of their own: they follow the frame.
        for (QMenu* menu : menuBar()->findChildren<QMenu*>())
            menu->setFont(f);
    }
    m_core.LogIniRead();
    // Stays in the status bar for the whole run: the file is the operator's to mend.
    if (!Settings().warnings.isEmpty()) {
        m_configWarning = new QLabel(Settings().warnings.join(QLatin1Char(' ')), bar);
        m_configWarning->setObjectName(QStringLiteral("ConfigWarning"));
        m_configWarning->setStyleSheet(QStringLiteral("color: #a00000"));
        m_configWarning->setToolTip(m_configWarning->text());
        bar->insertPermanentWidget(0, m_configWarning, 1);
    }
}

TfrmMain::~TfrmMain()
{
    // Nothing more reaches the status bar of a frame that is going.
    Log().SetFailureSink({});
    // The children go with the frame; their close handlers do not run.
    disconnect(m_mdi, nullptr, this, nullptr);
    delete m_mdi;
    m_mdi = nullptr;
    // No job may outlive the connections and settings it was started from.
    const QStringList left = CJobRunner::EndAll(kJobsEndWaitMs);
    if (!left.isEmpty()) {
        Log().Write(QStringLiteral("\nПрограмма завершается, не дождавшись окончания работы: %1\n")
                        .arg(EscapedText(left.join(QStringLiteral("; ")))));
    }
    if (frmMain == this)
        frmMain = nullptr;
}

QAction* TfrmMain::AddItem(QMenu* menu, const char* name, const QString& caption, const QString& hint)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setStatusTip(hint);
    return action;
}

QAction* TfrmMain::Action(const QString& name) const
{
    return findChild<QAction*>(name);
}

void TfrmMain::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* file = bar->addMenu(QStringLiteral("&Файл"));
    file->menuAction()->setObjectName(QStringLiteral("File1"));
    file->menuAction()->setStatusTip(QStringLiteral("Основные команды программы"));
    QMenu* edit = new QMenu(QStringLiteral("&Справочники"), bar);
    edit->menuAction()->setObjectName(QStringLiteral("Edit1"));
    for (const CWindowCommands::Command& command : CWindowCommands::Table()) {
        QMenu* menu = command.menu == CWindowCommands::Menu::File ? file : edit;
        QAction* item = AddItem(menu, command.name, command.caption, command.hint);
        item->setShortcut(command.key);
        const QString name = QLatin1String(command.name);
        connect(item, &QAction::triggered, this, [this, name] { OpenCommand(name); });
    }
    file->addSeparator()->setObjectName(QStringLiteral("N1"));
    QAction* exitItem = AddItem(file, "FileExitItem", QStringLiteral("Вы&ход"), QStringLiteral("Выход из программы"));
    exitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exitItem, &QAction::triggered, this, &TfrmMain::FileExit1Execute);
    bar->addMenu(edit);

    m_windowsMenu = bar->addMenu(QStringLiteral("&Окна"));
    m_windowsMenu->setObjectName(QStringLiteral("WindowsMenu"));
    m_windowsMenu->menuAction()->setObjectName(QStringLiteral("Windows1"));
    m_windowsMenu->menuAction()->setStatusTip(QStringLiteral("Расположение и выбор открытых окон"));
    connect(m_windowsMenu, &QMenu::aboutToShow, this, &TfrmMain::WindowsMenuShow);

    QMenu* help = bar->addMenu(QStringLiteral("&Помощь"));
    help->menuAction()->setObjectName(QStringLiteral("Help1"));
    help->menuAction()->setStatusTip(QStringLiteral("Help topics"));
    QAction* about =
        AddItem(help, "HelpAboutItem", QStringLiteral("&О программе..."), QStringLiteral("Информация о программе"));
    connect(about, &QAction::triggered, this, &TfrmMain::HelpAbout1Execute);

    // The child windows by keyboard; listed in "Окна" each time it opens.
    m_windowClose = new QAction(QStringLiteral("&Закрыть окно"), this);
    m_windowClose->setObjectName(QStringLiteral("WindowClose"));
    m_windowClose->setStatusTip(QStringLiteral("Закрыть текущее окно"));
    m_windowClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    connect(m_windowClose, &QAction::triggered, m_mdi, &QMdiArea::closeActiveSubWindow);
    m_windowNext = new QAction(QStringLiteral("&Следующее окно"), this);
    m_windowNext->setObjectName(QStringLiteral("WindowNext"));
    m_windowNext->setStatusTip(QStringLiteral("Перейти к следующему окну"));
    m_windowNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6));
    connect(m_windowNext, &QAction::triggered, m_mdi, &QMdiArea::activateNextSubWindow);
    auto* previous = new QAction(this);
    previous->setObjectName(QStringLiteral("WindowPrevious"));
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6));
    connect(previous, &QAction::triggered, m_mdi, &QMdiArea::activatePreviousSubWindow);
    // F10 reaches the menu bar whatever the keyboard layout (the letters of
    // the menus are Cyrillic): it opens the first menu, arrows go on from there.
    auto* menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("MenuKey"));
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    // The bar itself is not given the focus: a command or Esc then leaves it
    // with the field that had it, as after Alt.
    connect(menuKey, &QAction::triggered, this, [this] {
        for (QAction* top : menuBar()->actions())
            if (top->isEnabled() && top->isVisible()) {
                menuBar()->setActiveAction(top);
                break;
            }
    });
    for (QAction* action : {m_windowClose, m_windowNext, previous, menuKey}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    WindowsMenuShow();
}

void TfrmMain::WindowsMenuShow()
{
    m_windowsMenu->clear();
    QAction* cascade = m_windowsMenu->addAction(QStringLiteral("&Каскадом"), this, &TfrmMain::CascadeWindows);
    cascade->setObjectName(QStringLiteral("WindowCascade"));
    cascade->setStatusTip(QStringLiteral("Расположить окна каскадом"));
    QAction* tile = m_windowsMenu->addAction(QStringLiteral("&Мозаикой"), this, &TfrmMain::TileWindows);
    tile->setObjectName(QStringLiteral("WindowTile"));
    tile->setStatusTip(QStringLiteral("Расположить окна мозаикой"));
    // A window that closed leaves its frame for a moment: not listed.
    QList<QMdiSubWindow*> windows = m_mdi->subWindowList(QMdiArea::CreationOrder);
    windows.removeIf([](const QMdiSubWindow* sub) { return !sub->widget(); });
    cascade->setEnabled(!windows.isEmpty());
    tile->setEnabled(!windows.isEmpty());
    m_windowsMenu->addAction(m_windowClose);
    m_windowsMenu->addAction(m_windowNext);
    if (windows.isEmpty())
        return;
    m_windowsMenu->addSeparator();
    auto* group = new QActionGroup(m_windowsMenu);
    int number = 0;
    for (QMdiSubWindow* sub : windows) {
        const QWidget* child = sub->widget();
        ++number;
        // The first nine get their digit as the shortcut letter.
        const QString title = child->windowTitle();
        QAction* item = m_windowsMenu->addAction(number < 10 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                                             : QStringLiteral("%1 %2").arg(number).arg(title));
        item->setObjectName(QStringLiteral("Window_") + child->objectName());
        item->setCheckable(true);
        item->setChecked(sub == m_mdi->activeSubWindow());
        item->setActionGroup(group);
        QPointer<QMdiSubWindow> target(sub);
        connect(item, &QAction::triggered, this, [this, target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            m_mdi->setActiveSubWindow(target);
            if (target->widget())
                target->widget()->setFocus();
        });
    }
}

void TfrmMain::TileWindows()
{
    // The frame keeps its size and state whatever the children need.
    const Qt::WindowStates state = windowState();
    const QRect placed = geometry();
    m_mdi->tileSubWindows();
    if (windowState() != state)
        setWindowState(state);
    if (!(state & (Qt::WindowMaximized | Qt::WindowFullScreen)) && geometry() != placed)
        setGeometry(placed);
}

void TfrmMain::CascadeWindows()
{
    m_mdi->cascadeSubWindows();
    // The area gives each window the size it would like, which with a large
    // font is wider than a small screen: each is narrowed to the room right
    // and below its corner, no smaller than it can be, and only then moved
    // back as far as it still needs.
    const QRect area = m_mdi->viewport()->rect();
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (!sub->widget() || sub->isMinimized() || sub->isMaximized())
            continue;
        QRect placed = sub->geometry();
        const QSize least = sub->minimumSizeHint().expandedTo(sub->minimumSize());
        placed.setWidth(std::max(least.width(), std::min(placed.width(), area.right() - placed.left() + 1)));
        placed.setHeight(std::max(least.height(), std::min(placed.height(), area.bottom() - placed.top() + 1)));
        placed.moveLeft(std::max(area.left(), std::min(placed.left(), area.right() - placed.width() + 1)));
        placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height() + 1)));
        if (placed != sub->geometry())
            sub->setGeometry(placed);
    }
}

void TfrmMain::ScrollToActive()
{
    QMdiSubWindow* sub = m_mdi ? m_mdi->activeSubWindow() : nullptr;
    if (!sub || sub->isMaximized() || sub->isMinimized())
        return;
    const QRect view = m_mdi->viewport()->rect();
    // The window's own rectangle, narrowed to its focused field when the
    // whole window is larger than the area.
    QRect target = sub->geometry();
    QWidget* field = sub->focusWidget();
    if (field && sub->isAncestorOf(field)) {
        const QRect at(field->mapTo(m_mdi->viewport(), QPoint(0, 0)), field->size());
        if (target.width() > view.width()) {
            target.setLeft(std::max(target.left(), at.right() - view.width() + 1));
            target.setRight(at.right());
        }
        if (target.height() > view.height()) {
            target.setTop(std::max(target.top(), at.bottom() - view.height() + 1));
            target.setBottom(at.bottom());
        }
    }
    auto scrollBy = [](QScrollBar* bar, int before, int after, int size) {
        // Moves the contents so [before, after] lies within [0, size).
        int delta = 0;
        if (after >= size)
            delta = after - size + 1;
        if (before - delta < 0)
            delta = before;
        if (delta)
            bar->setValue(bar->value() + delta);
    };
    scrollBy(m_mdi->horizontalScrollBar(), target.left(), target.right(), view.width());
    scrollBy(m_mdi->verticalScrollBar(), target.top(), target.bottom(), view.height());
}

void TfrmMain::BuildTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("tray"));
    m_tray->setToolTip(QStringLiteral("Программа тарификации и статистики ТИВАР"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::DoubleClick)
            return;
        showNormal();
        raise();
        activateWindow();
    });
    m_tray->show();
}

void TfrmMain::SetStatusText(const QString& text)
{
    statusBar()->showMessage(text);
}

QString TfrmMain::StatusText() const
{
    return statusBar()->currentMessage();
}

QString TfrmMain::CountText() const
{
    return m_countText;
}

void TfrmMain::UpdateCount()
{
    // The current window even while a box or another program is active.
    const QMdiSubWindow* sub = m_mdi ? m_mdi->currentSubWindow() : nullptr;
    // What another window said last is not this one's: it goes.
    if (sub != m_countOf) {
        m_countOf = sub;
        statusBar()->clearMessage();
    }
    const auto* child = sub ? qobject_cast<const CChildForm*>(sub->widget()) : nullptr;
    m_countText = child ? child->CountText() : QString();
    ShowCount();
}

void TfrmMain::ShowCount()
{
    // At most a third of the bar, so the message beside it is not cut; the
    // whole text on pointing.
    const int room = std::max(80, statusBar()->width() / 3);
    m_count->setText(m_count->fontMetrics().elidedText(m_countText, Qt::ElideRight, room));
    m_count->setToolTip(m_count->text() == m_countText ? QString() : m_countText);
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    ShowCount();
}

void TfrmMain::ApplyFontSize(QWidget* form)
{
    FontScaler::Apply(form, Settings().fontSize);
}

void TfrmMain::ShowChild(QWidget* child, bool maximized)
{
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    // The field the window chose for its start ("Получить" and the like).
    const QPointer<QWidget> chosen = sub ? nullptr : child->focusWidget();
    // Over a maximized window a new one comes maximized too: asked for so at
    // once, else the area marks it maximized at the size it was given (drawn
    // small, without its title bar).
    const QMdiSubWindow* active = m_mdi->activeSubWindow();
    if (!sub && active && active->isMaximized())
        maximized = true;
    if (!sub) {
        sub = m_mdi->addSubWindow(child);
        // Ctrl+F4 belongs to the frame's "Закрыть окно": the same key on the
        // window's own menu would make it ambiguous, and then neither acts.
        if (QMenu* menu = sub->systemMenu())
            for (QAction* action : menu->actions())
                if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
                    action->setShortcuts({});
        // A child that closes itself takes its frame along.
        connect(child, &QObject::destroyed, sub, &QObject::deleteLater);
        // Its count goes with it, once the frame knows the next current window.
        connect(child, &QObject::destroyed, this, &TfrmMain::UpdateCount, Qt::QueuedConnection);
        if (auto* form = qobject_cast<CChildForm*>(child))
            connect(form, &CChildForm::CountChanged, this, &TfrmMain::UpdateCount);
        // A window that gave one of its fields the focus is activated as it
        // is added, and over a maximized one marked maximized while still
        // hidden: only the mark, not the size. Made a plain window again, it
        // is then maximized as a whole below.
        if (sub->windowState() & Qt::WindowMaximized)
            sub->setWindowState(sub->windowState() & ~Qt::WindowMaximized);
        // Restored from maximized, it stands in the middle of the frame.
        const QSize area = m_mdi->viewport()->size();
        const QSize size = sub->sizeHint().expandedTo(sub->minimumSizeHint()).boundedTo(area);
        sub->resize(size);
        sub->move(std::max(0, (area.width() - size.width()) / 2), std::max(0, (area.height() - size.height()) / 2));
    }
    if (maximized)
        sub->showMaximized();
    else
        sub->show();
    child->show();
    m_mdi->setActiveSubWindow(sub);
    // Made plain and maximized again above, the window was already the
    // active one, and its focus moved on to the next field (from
    // "Получить" to "MS Excel"): given back to the field it chose.
    if (chosen && chosen->isVisible() && chosen->isEnabled() && QApplication::focusWidget() != chosen)
        chosen->setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // After the frame has painted, so the status text of the attempt shows.
    QTimer::singleShot(0, this, &TfrmMain::FormShow);
}

void TfrmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimized, the program lives in the tray only.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray && m_tray->isVisible())
        QTimer::singleShot(0, this, &QWidget::hide);
}

QString TfrmMain::ConfigWarningText() const
{
    return m_configWarning ? m_configWarning->text() : QString();
}

void TfrmMain::FormShow()
{
    // A file read wrongly would connect with defaults and blame the password:
    // name what is wrong instead, and go no further.
    if (const QStringList& problems = Settings().problems; !problems.isEmpty()) {
        if (m_configRefused)
            return;
        m_configRefused = true;
        for (const char* name : {"N2", "N3", "ShowStat", "ShowAbon", "Report", "Edit1"})
            Action(QLatin1String(name))->setEnabled(false);
        SetStatusText(problems.first());
        Dialogs().Message(this, QStringLiteral("Ошибка"),
                          QStringLiteral("Программа не может начать работу: ошибка в файле настроек.\n\n") +
                              problems.join(QLatin1Char('\n')),
                          CUserDialogs::Icon::Error);
        close();
        return;
    }
    CConnectionSequence sequence(Db(), Log(), [this](const QString& text) { SetStatusText(text); });
    const CConnectionSequence::Outcome outcome = sequence.Run();
    if (outcome.alreadyConnected)
        return;
    if (outcome.tariff) {
        for (const char* name :
             {"File1", "N2", "N3", "ShowStat", "Edit1", "ShowCountry", "ShowZone", "Help1", "HelpAboutItem"})
            Action(QLatin1String(name))->setEnabled(true);
        return;
    }
    for (const char* name : {"File1", "ShowStat", "Help1", "HelpAboutItem"})
        Action(QLatin1String(name))->setEnabled(true);
    for (const char* name : {"N2", "N3", "Edit1"})
        Action(QLatin1String(name))->setEnabled(false);
    // A server refused for its TLS is no matter of login and password.
    const bool tls = outcome.tariffError.startsWith(CDbConnections::kTlsRefused);
    Dialogs().Message(this, QStringLiteral("Ошибка"),
                      tls ? QStringLiteral("Невозможно соединиться с БД тарифов.\n") + outcome.tariffError
                          : CConnectionSequence::kTariffFailedBox,
                      CUserDialogs::Icon::None);
    close();
}

void TfrmMain::OpenCommand(const QString& name)
{
    CChildForm::RunAction(this, &Log(), &Dialogs(), UiMessages::OpenWindowFailed(),
                          [this, &name] { CWindowCommands::Open(name, *this); });
}

void TfrmMain::CentreOnFrame(QWidget* window) const
{
    const QRect frame = frameGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(frame.x() + (frame.width() - size.width()) / 2, frame.y() + (frame.height() - size.height()) / 2);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Every window is asked first; none closes unless all agree.
    QList<CChildForm*> forms;
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (auto* form = qobject_cast<CChildForm*>(sub->widget()))
            forms << form;
    for (CChildForm* form : forms) {
        if (!form->CanClose()) {
            event->ignore();
            return;
        }
    }
    for (CChildForm* form : forms)
        form->SetCloseAgreed();
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (sub->isVisible()) {
            event->ignore();
            return;
        }
    }
    // Only a normal or maximized frame is worth keeping: minimized it lives in the tray.
    if (!isMinimized()) {
        CUserPrefs::SaveGeometry(this, QStringLiteral("frmMain"));
        CUserPrefs::Sync();
    }
    QMainWindow::closeEvent(event);
}

void TfrmMain::FileExit1Execute()
{
    close();
}

void TfrmMain::HelpAbout1Execute()
{
    if (!frmAbout)
        frmAbout = new TfrmAbout(this);
    CentreOnFrame(frmAbout);
    frmAbout->exec();
    delete frmAbout;
    frmAbout = nullptr;
}
