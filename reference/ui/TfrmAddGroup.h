#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class CWindowContext;

// Adds or changes a tariff group. Not modal; hidden on close and shown again
// with its texts as they were. A change goes to the group the dialog was
// loaded from, whatever is selected in the groups window meanwhile.
class TfrmAddGroup : public QDialog {
    Q_OBJECT
public:
    TfrmAddGroup(CWindowContext* context, QWidget* parent);
    ~TfrmAddGroup() override;

    // Add (0) or change (1) the group `rowId`, as the opening command says.
    void Load(int editMode, int rowId);
    int RowId() const { return m_rowId; }

    // Shown and brought forward on its first field, titled `caption`, with
    // `confirm` on the button that writes.
    void Open(const QString& caption, const QString& confirm);
    // The fields in their order: Х/Р, Г/Б, impulses, name.
    void SetTexts(const QString& xr, const QString& gb, const QString& impulses, const QString& name);

    void bAddGClick();
    void bCancelGClick();

signals:
    // The rows of the opening window's list may have changed (a row written,
    // or found deleted meanwhile): it reads them again.
    void RowsChanged();
    // A group was added under this name (after RowsChanged): the list makes it current.
    void GroupAdded(const QString& name);

private:
    CWindowContext* m_context;
    int m_editMode = 0;
    int m_rowId = -1;
    // Parts of the dialog; tests find them by object name.
    QLineEdit* Edit1; // Х/Р
    QLineEdit* Edit2; // Г/Б
    QLineEdit* eImpulse; // impulses
    QLineEdit* Edit3; // name
    QPushButton* bAddG;
    QPushButton* bCancelG;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmAddGroup* frmAddGroup;
