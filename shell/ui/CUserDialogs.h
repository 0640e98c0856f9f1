#pragma once

#include <QString>

#include <memory>

class CLogFile;
class QFileDialog;
class QMessageBox;
class QWidget;

// Every message box and question of the program goes through this, so tests
// can answer them without a modal loop.
class CUserDialogs {
public:
    enum class Icon { None, Information, Warning, Error };

    virtual ~CUserDialogs() = default;
    // A message with a single OK button; returns when the user pressed it.
    virtual void Message(QWidget* parent, const QString& caption, const QString& text, Icon icon) = 0;
    // A question with Yes and No and the question icon; true for Yes.
    virtual bool Question(QWidget* parent, const QString& caption, const QString& text) = 0;
    // A file to save to (asking before an existing one is replaced); empty when cancelled.
    virtual QString SaveFileName(QWidget* parent, const QString& filter, const QString& suffix) = 0;
    // The same, proposing a file (folder and name); dialogs that cannot propose just ask.
    virtual QString SaveFileNameAt(QWidget* parent, const QString& filter, const QString& suffix,
                                   const QString& proposed)
    {
        (void)proposed;
        return SaveFileName(parent, filter, suffix);
    }

    // The dialogs of the frame a widget is in (the nearest CDialogsHost among
    // its parents); the real boxes for a widget outside any.
    static CUserDialogs& Of(const QWidget* widget);
    // The event log of that frame; null outside any.
    static CLogFile* LogOf(const QWidget* widget);
    // Shows `text` in the status bar of the frame around `widget`, if any.
    static void StatusOf(const QWidget* widget, const QString& text);
};

// A frame that offers its dialogs to the widgets inside it.
class CDialogsHost {
public:
    virtual ~CDialogsHost() = default;
    virtual CUserDialogs& Dialogs() = 0;
    // The event log of the frame, where failures shown to the user are noted too.
    virtual CLogFile* EventLog() { return nullptr; }
    // A line in the frame's status bar (a save done, and where).
    virtual void ShowStatus(const QString& /*text*/) {}
};

// The real boxes.
class CMessageBoxDialogs : public CUserDialogs {
public:
    void Message(QWidget* parent, const QString& caption, const QString& text, Icon icon) override;
    bool Question(QWidget* parent, const QString& caption, const QString& text) override;
    QString SaveFileName(QWidget* parent, const QString& filter, const QString& suffix) override;
    QString SaveFileNameAt(QWidget* parent, const QString& filter, const QString& suffix,
                           const QString& proposed) override;

    // The boxes as they are shown, for Message and Question.
    static std::unique_ptr<QMessageBox> MessageBox(QWidget* parent, const QString& caption, const QString& text,
                                                   Icon icon);
    static std::unique_ptr<QMessageBox> QuestionBox(QWidget* parent, const QString& caption, const QString& text);
    // The save dialog as it is shown, for SaveFileNameAt.
    static std::unique_ptr<QFileDialog> SaveDialog(QWidget* parent, const QString& filter, const QString& suffix,
                                                   const QString& proposed);
};
