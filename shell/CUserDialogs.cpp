/*
 * Shows modal Qt dialogs: a message box whose icon comes from the program's own Icon enum, a
 * Yes/No question, and a save-file chooser. Each one builds its dialog on the stack, runs exec()
 * and returns the outcome as a plain value.
 */
#include "CUserDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

void CMessageBoxDialogs::Message(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    // Icon::None keeps NoIcon. The switch maps the other three, and Error maps to Critical.
    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None:
        break;
    case Icon::Information:
        qicon = QMessageBox::Information;
        break;
    case Icon::Warning:
        qicon = QMessageBox::Warning;
        break;
    case Icon::Error:
        qicon = QMessageBox::Critical;
        break;
    }
    QMessageBox box(qicon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool CMessageBoxDialogs::Question(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Any answer but Yes gives false, including closing the box. No is the default button, so
    // pressing Enter declines.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString CMessageBoxDialogs::SaveFileName(QWidget* parent, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile); // in an existing folder
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    // Clearing this option keeps the dialog asking before an existing file is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setSizeGripEnabled(true);
    // A cancelled dialog, or one with nothing selected, gives an empty string.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                  : QString();
}
