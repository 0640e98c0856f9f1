#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class CWindowContext;

// A centre's destination number and description; modal, one per command.
class TfrmAddCues : public QDialog {
    Q_OBJECT
public:
    TfrmAddCues(CWindowContext* context, const QString& caption, QWidget* parent);
    ~TfrmAddCues() override;

    // The destination number and the description, as typed.
    QString DestIndex() const;
    QString Description() const;
    void SetTexts(const QString& destIndex, const QString& description);

    void accept() override;

private:
    CWindowContext* m_context;
    // Parts of the dialog; tests find them by object name.
    QLineEdit* Edit1; // destination number
    QLineEdit* Edit2; // description
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmAddCues* frmAddCues;
