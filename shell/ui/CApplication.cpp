/*
 * Makes the application Russian-speaking at construction and turns any exception escaping event
 * dispatch into a log line and an error box. notify catches it, LastResort logs it through the
 * main window when one exists, and ShowError shows it through that window's dialogs or Qt's
 * standard box.
 */
#include "shell/ui/CApplication.h"

#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "shell/ui/CChildForm.h"
#include "shell/ui/TfrmMain.h"
#include "shell/ui/UiMessages.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

CApplication::CApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("pricel"));
    UseRussian(this);
}

bool CApplication::UseRussian(QCoreApplication* app)
{
    // Set before the translator loads, so numbers and dates come out Russian even when Qt's
    // translations are missing.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto* translator = new QTranslator(app);
    // The app owns a loaded translator; one that fails to load is deleted here.
    if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool CApplication::notify(QObject* receiver, QEvent* event)
{
    // The last resort: every window action has its own boundary
    // (CChildForm::Guarded), so what lands here is a fault of the program.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        LastResort(e);
    } catch (...) {
        LastResort(std::runtime_error("exception of unknown type"));
    }
    // Reached only after an exception, which has already been shown.
    return false;
}

void CApplication::LastResort(const std::exception& e)
{
    // With no main window (before it exists or after it is gone), nothing is logged and only the
    // standard box is shown.
    if (frmMain)
        frmMain->Log().Write(
            QStringLiteral("\n: %1 %2\n").arg(UiMessages::ActionFailed(), EscapedText(QString::fromUtf8(e.what()))));
    ShowError(CChildForm::FailureText(UiMessages::ActionFailed(), e));
}

void CApplication::ShowError(const QString& text)
{
    if (frmMain)
        frmMain->Dialogs().Message(frmMain, TfrmMain::kCaption, text, CUserDialogs::Icon::Error);
    else
        QMessageBox::critical(nullptr, TfrmMain::kCaption, text);
}
