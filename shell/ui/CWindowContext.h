#pragma once

#include "shell/CAppCore.h"
#include "shell/ui/CUserDialogs.h"

#include <QPointer>
#include <QSqlDatabase>
#include <QWidget>

// What a window needs of the program: the core (log, settings,
// connections), the dialogs and the status line. Windows get this, never
// the frame, so they can be built and tested without one.
class CWindowContext {
public:
    // `host` gives the dialogs and the status line; `frame` owns messages
    // that come after a window has closed (a workbook the opener could not show).
    CWindowContext(CAppCore& core, CDialogsHost& host, QWidget* frame)
        : m_core(core)
        , m_host(host)
        , m_frame(frame)
    {
    }

    CAppCore& Core() { return m_core; }
    CLogFile& Log() { return m_core.Log(); }
    const CSettings& Settings() const { return m_core.Settings(); }
    CDbConnections& Db() { return m_core.Db(); }
    QSqlDatabase DBTariff() const { return m_core.Db().DBTariff(); }
    QSqlDatabase DBCountry() const { return m_core.Db().DBCountry(); }
    CUserDialogs& Dialogs() { return m_host.Dialogs(); }
    void SetStatusText(const QString& text) { m_host.ShowStatus(text); }
    QWidget* Frame() const { return m_frame; }
    // The font size of the settings, applied to a window or dialog.
    void ApplyFontSize(QWidget* form) const;

private:
    CAppCore& m_core;
    CDialogsHost& m_host;
    QPointer<QWidget> m_frame;
};

// The program's caption, the title of its messages.
const QString& ProgramCaption();
