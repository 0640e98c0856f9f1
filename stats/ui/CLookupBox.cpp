/*
 * Keeps a chosen key apart from the combo box's entries. A user's choice stores that entry's data
 * as the key and emits CloseUp. SetList and SetKeyValue only re-select the entry whose data
 * matches the key, with signals blocked so that no re-selection looks like a user choice.
 */
#include "stats/ui/CLookupBox.h"

CLookupBox::CLookupBox(QWidget* parent, const char* name)
    : QComboBox(parent)
{
    if (name)
        setObjectName(QLatin1String(name));
    setMinimumContentsLength(6);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_key = itemData(index);
        emit CloseUp();
    });
}

void CLookupBox::SetList(const QList<Entry>& entries)
{
    const QSignalBlocker quiet(this);
    clear();
    for (const Entry& e : entries)
        addItem(e.second, e.first);
    ShowKey();
}

void CLookupBox::SetKeyValue(const QVariant& key)
{
    m_key = key;
    const QSignalBlocker quiet(this);
    ShowKey();
}

void CLookupBox::ShowKey()
{
    int found = -1;
    // A null or invalid key selects nothing, so the box shows no text.
    if (m_key.isValid() && !m_key.isNull()) {
        // Keys compare as the server writes them: 141 and "141" are one zone.
        const QString key = m_key.toString();
        for (int i = 0; i < count() && found < 0; ++i)
            if (itemData(i).toString() == key)
                found = i;
    }
    // No match gives index -1, an empty box, while the key itself stays.
    setCurrentIndex(found);
}
