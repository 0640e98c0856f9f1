#pragma once

#include "shell/ui/CUserDialogs.h"

#include <QStringList>

// Answers the windows' questions and save dialogs without a modal loop and
// keeps the texts shown, in order.
class RecordingDialogs : public CUserDialogs {
public:
    // Texts go to `list` when one is given (a list the test keeps beyond
    // the frame that owns these dialogs), otherwise to `shown`.
    explicit RecordingDialogs(QStringList* list = nullptr)
        : m_list(list ? list : &shown)
    {
    }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    void Message(QWidget*, const QString&, const QString& text, Icon) override { *m_list << text; }
    bool Question(QWidget*, const QString&, const QString& text) override
    {
        *m_list << text;
        return yes;
    }
    QString SaveFileName(QWidget*, const QString&, const QString&) override { return saveAs; }
    QString SaveFileNameAt(QWidget*, const QString&, const QString&, const QString& proposed) override
    {
        proposals << proposed;
        return saveAs;
    }

    QStringList shown;
    bool yes = true; // the answer to every question
    QString saveAs; // the name every save dialog returns; empty: cancelled
    QStringList proposals; // the names the save dialogs proposed

private:
    QStringList* m_list;
};
