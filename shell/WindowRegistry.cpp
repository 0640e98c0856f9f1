/*
 * Defines the global window pointers declared in the header, each starting null so code can tell
 * that no window of that kind exists yet.
 */
#include "WindowRegistry.h"

TfrmMain* frmMain = nullptr;
TfrmAbout* frmAbout = nullptr;
TfrmTariffs* frmTariffs = nullptr;
TfrmStat* frmStat = nullptr;
TfrmViaStation* frmViaStation = nullptr;
TfrmViaDown* frmViaDown = nullptr;
TfrmReport* frmReport = nullptr;
TfrmCountry* frmCountry = nullptr;
TfrmZones* frmZones = nullptr;
TfrmGroups* frmGroups = nullptr;
TfrmCues* frmCues = nullptr;
TfrmAddGroup* frmAddGroup = nullptr;
TfrmAddCountry* frmAddCountry = nullptr;
TfrmAddZone* frmAddZone = nullptr;
TfrmAddCues* frmAddCues = nullptr;
TfrmAddCuesIndex* frmAddCuesIndex = nullptr;
