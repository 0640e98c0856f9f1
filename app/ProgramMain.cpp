#include "app/ProgramMain.h"

#include "shell/ui/CApplication.h"
#include "shell/jobs/CJobRunner.h"
#include "shell/LocalTimeZone.h"
#include "app/ProgramWindows.h"
#include "shell/ui/TfrmMain.h"
#include "shell/EscapedText.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// `--config FILE` (or --config=FILE, -config FILE) names the settings file;
// without it the file is looked for (CSettings::SearchPaths). False for an
// argument the program does not know, with the reason.
bool ParseArguments(int argc, char** argv, QString* iniPath, bool* help, QString* problem)
{
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            *help = true;
        } else if (a == QLatin1String("--config") || a == QLatin1String("-config")) {
            if (i + 1 >= argc) {
                *problem = QStringLiteral("после параметра %1 нужно имя файла настроек").arg(a);
                return false;
            }
            *iniPath = QString::fromLocal8Bit(argv[++i]);
        } else if (a.startsWith(QLatin1String("--config=")) || a.startsWith(QLatin1String("-config="))) {
            *iniPath = a.section(QLatin1Char('='), 1);
        } else {
            // Qt's own options (-platform, -style…) are taken by the application already.
            *problem = QStringLiteral("неизвестный параметр «%1»").arg(a);
            return false;
        }
    }
    return true;
}

} // namespace

int RunProgram(int& argc, char** argv, const QString& iniPath, const std::function<void(TfrmMain&)>& shown)
{
    KeepLocalTimeZone();
    CApplication app(argc, argv);
    CAppCore::RouteQtMessagesToLog();
    QString chosen = iniPath;
    bool help = false;
    QString problem;
    if (chosen.isEmpty() && !ParseArguments(argc, argv, &chosen, &help, &problem)) {
        std::fprintf(stderr, "pricel: %s\nusage: pricel [--config FILE]\n", TerminalText(problem).toLocal8Bit().constData());
        return 2;
    }
    if (help) {
        std::fputs("usage: pricel [--config FILE]\n"
                   "  --config FILE  the settings file; without it pricel.ini is looked for beside the program,\n"
                   "                 in $XDG_CONFIG_HOME/pricel (~/.config/pricel), then in /etc/pricel\n",
                   stdout);
        return 0;
    }
    RegisterProgramWindows();
    try {
        // The frame, as it goes, cancels every job and waits for its worker.
        // An empty path: the frame's core looks for the file.
        TfrmMain frame(chosen);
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
