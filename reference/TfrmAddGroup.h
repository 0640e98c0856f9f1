#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TfrmGroups;
class TfrmMain;

// Adds or changes a tariff group, as the main window's EditMode says. Not
// modal; hidden on close and shown again with its texts as they were.
class TfrmAddGroup : public QDialog {
    Q_OBJECT
public:
    TfrmAddGroup(TfrmMain* main, TfrmGroups* groups);
    ~TfrmAddGroup() override;

    void bAddGClick();
    void bCancelGClick();

    QLineEdit* Edit1;    // Х/Р
    QLineEdit* Edit2;    // Г/Б
    QLineEdit* eImpulse; // impulses
    QLineEdit* Edit3;    // name
    QPushButton* bAddG;
    QPushButton* bCancelG;

private:
    TfrmMain* m_main;
    TfrmGroups* m_groups;
};
