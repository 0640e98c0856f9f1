#pragma once

#include <QApplication>

#include <exception>
#include <stdexcept>

// Shows an exception that escapes an event handler (a fault: window actions
// have their own boundary) in Russian and logs it, instead of letting it tear
// the program down.
class CApplication : public QApplication {
    Q_OBJECT
public:
    CApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    static void ShowError(const QString& text);
    // Logs an exception that reached the event loop and shows it in Russian.
    static void LastResort(const std::exception& e);
    // The program speaks Russian whatever the system's locale: Qt's own
    // dialogs, buttons, calendars and month names too. False when Qt's
    // Russian translations are not installed (the texts stay English then).
    static bool UseRussian(QCoreApplication* app);
};
