/*
 * Fits line edits to a CField and points the operator at a field. Limit caps the length and
 * attaches a regular-expression validator for number kinds. Point focuses a field and selects its
 * text.
 */
#include "reference/ui/FieldEdit.h"

#include "reference/CFieldRules.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace FieldEdit {

void Limit(QLineEdit* edit, const CField& field)
{
    if (field.maxLength > 0)
        edit->setMaxLength(field.maxLength);
    QString pattern;
    switch (field.kind) {
    case CField::Kind::Text:
        break;
    case CField::Kind::Integer:
    case CField::Kind::Digits:
        pattern = QStringLiteral("[0-9]*");
        break;
    case CField::Kind::Decimal:
        // Either a point or a comma separates the fraction, so "12,5" and "12." both pass.
        pattern = QStringLiteral("[0-9]*([.,][0-9]*)?");
        break;
    }
    if (!pattern.isEmpty())
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
}

void Point(QWidget* field)
{
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

} // namespace FieldEdit
