/*
 * An application object that catches standard exceptions thrown while an event is handled. Their
 * text is shown in an error box, over the main window when one exists.
 */
#include "CApplication.h"

#include "TfrmMain.h"
#include "WindowRegistry.h"

#include <QMessageBox>

CApplication::CApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("pricel"));
}

bool CApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    // After an error box the event counts as not handled.
    return false;
}

void CApplication::ShowError(const QString& text)
{
    if (frmMain)
        frmMain->Dialogs().Message(frmMain, TfrmMain::kCaption, text, CUserDialogs::Icon::Error);
    else
        QMessageBox::critical(nullptr, TfrmMain::kCaption, text);
}
