#include "shell/ui/CChildForm.h"

#include "shell/CError.h"
#include "shell/CLogFile.h"
#include "shell/EscapedText.h"
#include "shell/Messages.h"
#include "shell/ui/CApplication.h"
#include "shell/ui/CWindowContext.h"
#include "shell/ui/UiMessages.h"

#include <QCloseEvent>

CChildForm::CChildForm(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

CChildForm::CChildForm(CWindowContext* context, QWidget* parent)
    : CChildForm(parent)
{
    m_context = context;
}

QString CChildForm::FailureText(const QString& what, const std::exception& e)
{
    const auto* error = dynamic_cast<const CError*>(&e);
    // An exception of no known kind may carry any text (English, a
    // library's): it comes only after a Russian one.
    const QString own =
        error ? error->Text() : Messages::InternalError() + QStringLiteral(": ") + QString::fromUtf8(e.what());
    return own.isEmpty() ? what : what + QLatin1Char('\n') + own;
}

bool CChildForm::Guarded(const QString& what, const std::function<void()>& action)
{
    if (RunAction(this, m_context ? &m_context->Log() : nullptr, m_context ? &m_context->Dialogs() : nullptr, what,
                  action))
        return true;
    try {
        AfterFailure();
    } catch (const std::exception& e) {
        if (m_context)
            m_context->Log().Write(QStringLiteral("\n: %1 %2\n").arg(what, EscapedText(QString::fromUtf8(e.what()))));
    }
    return false;
}

bool CChildForm::RunAction(QWidget* parent, CLogFile* log, CUserDialogs* dialogs, const QString& what,
                           const std::function<void()>& action)
{
    const auto report = [&](const std::exception& e) {
        // One line in the log, with the text as it came (also an unforeseen one).
        if (log)
            log->Write(QStringLiteral("\n: %1 %2\n").arg(what, EscapedText(QString::fromUtf8(e.what()))));
        const QString text = FailureText(what, e);
        if (dialogs)
            dialogs->Message(parent, UiMessages::ErrorCaption(), text, CUserDialogs::Icon::Error);
        else
            CApplication::ShowError(text);
    };
    try {
        action();
        return true;
    } catch (const CError& e) {
        if (e.ErrorKind() != CError::Kind::Cancelled)
            report(e);
    } catch (const std::exception& e) {
        report(e);
    }
    return false;
}

void CChildForm::closeEvent(QCloseEvent* event)
{
    if (!m_closeAgreed && !CanClose()) {
        event->ignore();
        return;
    }
    // A failing clean-up is shown but never keeps the window open: the
    // operator could not close it otherwise while the server is away.
    Guarded(UiMessages::CloseCleanupFailed(), [this] { FormClose(); });
    event->accept();
}
