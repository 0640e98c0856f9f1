#include "ProgramWindows.h"

#include "CWindowCommands.h"
#include "FontScaler.h"
#include "TfrmCountry.h"
#include "TfrmCues.h"
#include "TfrmDirections.h"
#include "TfrmGroups.h"
#include "TfrmMain.h"
#include "TfrmReport.h"
#include "TfrmStat.h"
#include "TfrmTariffs.h"
#include "TfrmZones.h"
#include "WindowRegistry.h"

namespace {

// The common case: one window of the kind, made on first use, brought
// forward afterwards.
template <class T> void RegisterChild(const char* command, T*& pointer)
{
    T** slot = &pointer;
    CWindowCommands::Register(
        QLatin1String(command), [slot](TfrmMain& main) { main.OpenChild(*slot, [&main] { return new T(&main); }); });
}

} // namespace

void RegisterProgramWindows()
{
    CWindowCommands::Register(QStringLiteral("ShowAbon"), [](TfrmMain& main) {
        main.OpenChild(frmTariffs, [&main] { return new TfrmTariffs(&main); });
        // The statement window takes the font size again each time it is shown.
        const int size = main.Settings().fontSize;
        if (size > 0 && size != FontScaler::kDesignSize) {
            QFont f = frmTariffs->font();
            f.setPointSize(size);
            frmTariffs->setFont(f);
        }
    });
    RegisterChild("N2", frmViaStation);
    RegisterChild("N3", frmViaDown);
    RegisterChild("ShowStat", frmStat);
    RegisterChild("Report", frmReport);
    RegisterChild("ShowCountry", frmCountry);
    RegisterChild("ShowZone", frmZones);
    RegisterChild("ShowGroups", frmGroups);
    RegisterChild("N4", frmCues);
}
