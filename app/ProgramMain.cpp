#include "app/ProgramMain.h"

#include "shell/ui/CApplication.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/LocalTimeZone.h"
#include "app/ProgramWindows.h"
#include "shell/ui/TfrmMain.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int RunProgram(int& argc, char** argv, const QString& iniPath, const std::function<void(TfrmMain&)>& shown)
{
    KeepLocalTimeZone();
    CApplication app(argc, argv);
    RegisterProgramWindows();
    try {
        // The frame, as it goes, cancels every job and waits for its worker.
        TfrmMain frame(iniPath.isEmpty() ? CAppCore::DefaultIniPath() : iniPath);
        frame.show();
        if (shown)
            shown(frame);
        app.exec();
    } catch (const std::exception& e) {
        CApplication::ShowError(QString::fromUtf8(e.what()));
    }
    if (CJobRunner::ThreadsAlive() > 0) {
        // A worker stuck on a server that no longer answers: the log has
        // said so and is closed. Tearing down Qt under it would crash; the
        // system closes its connection.
        std::fputs("pricel: фоновая работа не завершилась вовремя, подробности в Log.txt\n", stderr);
        std::fflush(stderr);
        std::_Exit(0);
    }
    return 0; // the program ends with 0 also after an error box
}
