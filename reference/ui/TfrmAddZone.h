#pragma once

#include <QDialog>
#include <QVariant>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class CWindowContext;

// Adds (AddMode 1) or changes (AddMode 0) a zone binding; modal, one per command.
class TfrmAddZone : public QDialog {
    Q_OBJECT
public:
    TfrmAddZone(CWindowContext* context, QSqlQueryModel* tariffs, QWidget* parent);
    ~TfrmAddZone() override;

    int AddMode = 0;
    // Writes the binding when the operator confirms; returns a message when it
    // could not. That message, or a refusal of the server (CDbError), is shown
    // and the dialog stays open with what was typed.
    std::function<QString(TfrmAddZone*)> Write;
    // Asked before Write, once the fields are valid; false keeps the dialog
    // open with nothing written (e.g. the operator declined a change of
    // closed months).
    std::function<bool(TfrmAddZone*)> Confirm;
    // The chosen group's id, NULL with none.
    QVariant TariffId() const;
    void SetTariffId(const QVariant& id);

    // The typed country, МИ (zone) and НИ (index).
    QString Country() const;
    QString Zone() const;
    QString Ind() const;
    void SetTexts(const QString& country, const QString& zone, const QString& ind);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CWindowContext* m_context;
    // Parts of the dialog; tests find them by object name.
    QLineEdit* Edit1; // country
    QLineEdit* Edit2; // МИ
    QLineEdit* Edit3; // НИ
    QComboBox* dblcbTariff;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel
};

// The one window of its kind while it exists, empty otherwise.
extern TfrmAddZone* frmAddZone;
