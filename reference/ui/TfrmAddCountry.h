#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class CWindowContext;

// Changes or adds a country of the tariff list. Not modal; hidden on close
// and reused. A change goes to the row the dialog was loaded from.
class TfrmAddCountry : public QDialog {
    Q_OBJECT
public:
    TfrmAddCountry(CWindowContext* context, QWidget* parent);
    ~TfrmAddCountry() override;

    // Reads the tariff groups again and chooses the one with this id (none if absent).
    void RefreshGroups(const QString& chooseId);
    QVariant GroupId() const;

    // Add (0) or change (1) the row `rowId`, as the opening command says.
    void Load(int editMode, int rowId);
    int RowId() const { return m_rowId; }

    // Shown and brought forward on its first field.
    void Open();
    // Titled `caption`, with `confirm` on the button that writes.
    void SetCaption(const QString& caption, const QString& confirm);
    void SetTexts(const QString& country, const QString& name);

    void bAddCClick();
    void bCancelCClick();

signals:
    // The rows of the opening window's list may have changed (a row written,
    // or found deleted meanwhile): it reads them again.
    void RowsChanged();

private:
    CWindowContext* m_context;
    int m_editMode = 0;
    int m_rowId = -1;
    // Parts of the dialog; tests find them by object name.
    QLineEdit* Edit1; // country code
    QComboBox* dblcbGroup;
    QLineEdit* Edit3; // name
    QPushButton* bAddC;
    QPushButton* bCancelC;
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmAddCountry* frmAddCountry;
