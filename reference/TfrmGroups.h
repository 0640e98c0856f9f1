#pragma once

#include "CChildForm.h"

class CNavigator;
class QPushButton;
class QSqlQueryModel;
class QSqlTableModel;
class QTableView;
class TfrmMain;

// "Группы тарифов": the tariff groups above, the selected group's price
// periods below, edited in place.
class TfrmGroups : public CChildForm {
    Q_OBJECT
public:
    explicit TfrmGroups(TfrmMain* main);
    ~TfrmGroups() override;

    void FormCreate();
    void bAddGroupClick();
    void bUpdateGroupClick();
    void bDelGroupClick();
    // Writes the edited period rows of the shown group: each gets the group's
    // id, and none may end before it starts or overlap another period.
    bool PostPeriods();

    // The selected group, or -1 with none.
    int SelectedGroupId() const;
    void RefreshGroups();

    QTableView* dsbGroups;
    QPushButton* bAddGroup;
    QPushButton* bUpdateGroup;
    QPushButton* bDelGroup;
    QTableView* DBGrid1;
    CNavigator* DBNavigator1;
    QSqlQueryModel* qGroups;
    QSqlTableModel* qGroupsData;

private:
    void OpenDialog(const QString& caption, const QString& confirm);
    void ShowPeriodsOf(int groupId);
    void InsertPeriod();
    void DeletePeriod();
    QString GroupField(const char* field) const;

    TfrmMain* m_main;
    int m_periodGroup = -1; // the group whose periods the lower grid shows
};
