#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TfrmGroups;
class TfrmMain;

// Adds or changes a tariff group. Not modal; hidden on close and shown again
// with its texts as they were. A change goes to the group the dialog was
// loaded from, whatever is selected in the groups window meanwhile.
class TfrmAddGroup : public QDialog {
    Q_OBJECT
public:
    TfrmAddGroup(TfrmMain* main, TfrmGroups* groups);
    ~TfrmAddGroup() override;

    // Add (0) or change (1) the group `rowId`, as the opening command says.
    void Load(int editMode, int rowId);
    int RowId() const { return m_rowId; }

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
    int m_editMode = 0;
    int m_rowId = -1;
};
