#pragma once

#include <QComboBox>
#include <QList>
#include <QPair>
#include <QVariant>

// A lookup list: shows the texts of its list and keeps the key of the chosen
// entry. The key outlives a change of the list: when the new list holds it,
// its text shows again; when not, the box shows no text (and counts as
// without a choice) while the key stays.
class CLookupBox : public QComboBox {
    Q_OBJECT
public:
    using Entry = QPair<QVariant, QString>; // key, text

    explicit CLookupBox(QWidget* parent = nullptr, const char* name = nullptr);

    void SetList(const QList<Entry>& entries);
    // Empties the list (the key stays).
    void CloseList() { SetList({}); }
    QVariant KeyValue() const { return m_key; }
    void SetKeyValue(const QVariant& key);
    // Whether the box shows the text of a chosen entry.
    bool ShowsText() const { return currentIndex() >= 0; }
    // The key when the box shows a text; null otherwise.
    QVariant ShownKey() const { return ShowsText() ? m_key : QVariant(); }

signals:
    // The user chose an entry from the drop-down list (the list's close-up).
    void CloseUp();

private:
    void ShowKey();

    QVariant m_key;
};
