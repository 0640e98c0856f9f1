#pragma once

// One pointer per kind of child window and dialog; empty while none exists,
// so at most one window of each kind is open at a time.
class TfrmMain;
class TfrmAbout;
class TfrmTariffs;
class TfrmStat;
class TfrmViaStation;
class TfrmViaDown;
class TfrmReport;
class TfrmCountry;
class TfrmZones;
class TfrmGroups;
class TfrmCues;
class TfrmAddGroup;
class TfrmAddCountry;
class TfrmAddZone;
class TfrmAddCues;
class TfrmAddCuesIndex;

extern TfrmMain* frmMain;
extern TfrmAbout* frmAbout;
extern TfrmTariffs* frmTariffs;
extern TfrmStat* frmStat;
extern TfrmViaStation* frmViaStation;
extern TfrmViaDown* frmViaDown;
extern TfrmReport* frmReport;
extern TfrmCountry* frmCountry;
extern TfrmZones* frmZones;
extern TfrmGroups* frmGroups;
extern TfrmCues* frmCues;
extern TfrmAddGroup* frmAddGroup;
extern TfrmAddCountry* frmAddCountry;
extern TfrmAddZone* frmAddZone;
extern TfrmAddCues* frmAddCues;
extern TfrmAddCuesIndex* frmAddCuesIndex;
