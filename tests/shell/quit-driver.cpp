// The program as main() runs it, with a user who starts the summary of every
// subscriber and quits while its statement runs on the server: once it runs,
// "running ID" goes to standard output, and the program quits when a line
// comes on standard input (the test holds the server's answers meanwhile).
// Arguments: the pricel.ini to use and a piece of the statement to wait for.
#include "app/ProgramMain.h"
#include "TestDb.h"
#include "shell/ui/TfrmMain.h"
#include "billing/ui/TfrmTariffs.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: pricel-quit-driver PRICEL_INI MARKER\n", stderr);
        return 2;
    }
    const QString ini = QString::fromLocal8Bit(argv[1]);
    const QString marker = QString::fromLocal8Bit(argv[2]);
    return RunProgram(argc, argv, ini, [marker](TfrmMain& frame) {
        // After the connection sequence, which the frame's show has queued.
        QTimer::singleShot(0, &frame, [&frame, marker] {
            frame.OpenCommand(QStringLiteral("ShowAbon"));
            // The window's parts by their object names.
            auto* pages = frmTariffs->findChild<QTabWidget*>(QStringLiteral("PC"));
            pages->setCurrentWidget(frmTariffs->findChild<QWidget*>(QStringLiteral("TabSheet_All")));
            frmTariffs->findChild<QPushButton*>(QStringLiteral("BitBtn_GetAll"))->click();
            auto* poll = new QTimer(&frame);
            QObject::connect(poll, &QTimer::timeout, &frame, [&frame, poll, marker] {
                const QStringList running = TestDb::Rows(
                    QStringLiteral(
                        "select id from information_schema.processlist where user = '%1' and info like '%%2%'")
                        .arg(TestDb::User(), marker));
                if (running.isEmpty())
                    return;
                poll->stop();
                std::printf("running %s\n", qPrintable(running.first()));
                std::fflush(stdout);
                char line[16];
                if (std::fgets(line, sizeof line, stdin))
                    frame.FileExit1Execute();
            });
            poll->start(50);
        });
    });
}
