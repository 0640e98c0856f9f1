/*
 * Validation and normalisation helpers for dialog fields. Each helper yields a Russian message for
 * the operator. Check returns an empty string when the text fits and otherwise the first problem
 * it finds. Normalized turns a Decimal field's text into its stored form. Missing and
 * ServerRefused build the other two kinds of message.
 */
#include "reference/CFieldRules.h"

#include <QRegularExpression>

namespace CFieldRules {

const QString kMissingFields = QStringLiteral("Не заполнены все необходимые поля!");

QString Missing(const QString& label)
{
    return kMissingFields + QStringLiteral("\nПоле «%1» пусто.").arg(label);
}

QString Check(const CField& field, const QString& text)
{
    // Empty text never reaches the length or kind checks. It is an error only when the field is
    // required.
    if (text.isEmpty())
        return field.required ? Missing(field.label) : QString();
    if (field.maxLength > 0 && text.size() > field.maxLength)
        return QStringLiteral("В поле «%1» не больше %2 знаков, введено %3.")
            .arg(field.label)
            .arg(field.maxLength)
            .arg(text.size());
    switch (field.kind) {
    case CField::Kind::Text:
        break;
    case CField::Kind::Integer: {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        // The regex keeps out a leading sign, which toLongLong would accept. The bound keeps INT
        // range, so "2147483647" passes and "2147483648" is refused.
        if (!digits.match(text).hasMatch() || !ok || value > 2147483647)
            return QStringLiteral("В поле «%1» должно быть целое число от 0 до 2147483647, а не «%2».")
                .arg(field.label, text);
        break;
    }
    case CField::Kind::Decimal: {
        // Accepts "4.8" and "4,8"; refuses "4.", ".5" and "-1".
        static const QRegularExpression number(QStringLiteral("^[0-9]+([.,][0-9]+)?$"));
        if (!number.match(text).hasMatch())
            return QStringLiteral("В поле «%1» должно быть число, например 4.8, а не «%2».").arg(field.label, text);
        break;
    }
    case CField::Kind::Digits: {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (!digits.match(text).hasMatch())
            return QStringLiteral("В поле «%1» должны быть только цифры, а не «%2».").arg(field.label, text);
        break;
    }
    }
    return {};
}

QString Normalized(const CField& field, const QString& text)
{
    if (field.kind != CField::Kind::Decimal)
        return text;
    QString out = text;
    // A comma becomes a point, so "4,8" is stored as "4.8".
    return out.replace(QLatin1Char(','), QLatin1Char('.'));
}

QString ServerRefused(const QString& what, const QString& serverText)
{
    return QStringLiteral("%1.\nОтвет сервера: %2").arg(what, serverText);
}

} // namespace CFieldRules
