#pragma once

#include <QString>

// What a dialog's field may hold, so that bad input is named to the operator
// before anything reaches the server. Lengths follow the tariff schema.
struct CField {
    enum class Kind {
        Text, // any text up to maxLength
        Integer, // a whole number from 0 to 2147483647 (an INT column)
        Decimal, // a price such as 4.8 (a comma is taken for the point)
        Digits, // a code of digits, leading zeros kept
    };
    QString label; // as the dialog names the field
    Kind kind = Kind::Text;
    int maxLength = 0; // 0: no limit of our own
    bool required = true;
};

namespace CFieldRules {

// Column sizes of the tariff schema (db/tivar_tarif.sql).
constexpr int kGroupText = 10; // group_tariff.tariff_xr, tariff_gb, name
constexpr int kZoneCode = 10; // zone.zone, zone.ind
constexpr int kCountryName = 100; // country.name
constexpr int kIntegerDigits = 10;

// "Не заполнены все необходимые поля!"
extern const QString kMissingFields;

// Empty when `text` fits the field; otherwise a Russian message naming it.
QString Check(const CField& field, const QString& text);
// The message for a required field left empty.
QString Missing(const QString& label);
// The text as it is stored: a decimal comma becomes a point.
QString Normalized(const CField& field, const QString& text);

// The server's refusal, in Russian, with the server's own text after it.
QString ServerRefused(const QString& what, const QString& serverText);

} // namespace CFieldRules
