#include "CApplication.h"
#include "LocalTimeZone.h"
#include "ProgramWindows.h"
#include "TfrmMain.h"

#include <exception>

int main(int argc, char** argv)
{
    KeepLocalTimeZone();
    CApplication app(argc, argv);
    RegisterProgramWindows();
    try {
        TfrmMain frame;
        frame.show();
        app.exec();
    } catch (const std::exception& e) {
        CApplication::ShowError(QString::fromUtf8(e.what()));
    }
    return 0; // the program ends with 0 also after an error box
}
