#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class CWindowContext;

// One subscriber number of a centre; modal, one per command.
class TfrmAddCuesIndex : public QDialog {
    Q_OBJECT
public:
    TfrmAddCuesIndex(CWindowContext* context, const QString& caption, QWidget* parent);
    ~TfrmAddCuesIndex() override;

    // The number as typed.
    QString Ind() const;
    // Names the centre the number goes to, above the field.
    void SetCentre(const QString& description, const QString& destindex);

    void accept() override;

private:
    CWindowContext* m_context;
    // Parts of the dialog; tests find them by object name.
    QLabel* m_centre;
    QLineEdit* Edit1;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmAddCuesIndex* frmAddCuesIndex;
