#include "shell/ui/CApplication.h"

#include "shell/ui/TfrmMain.h"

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
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto* translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

bool CApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
    return false;
}

void CApplication::ShowError(const QString& text)
{
    if (frmMain)
        frmMain->Dialogs().Message(frmMain, TfrmMain::kCaption, text, CUserDialogs::Icon::Error);
    else
        QMessageBox::critical(nullptr, TfrmMain::kCaption, text);
}
