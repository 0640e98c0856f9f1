#pragma once

struct CField;
class QLineEdit;
class QWidget;

// Edit boxes that take only what their field may hold, so letters never
// reach a number field and no text outgrows its column.
namespace FieldEdit {

void Limit(QLineEdit* edit, const CField& field);
// Puts the cursor into the field the operator has to correct.
void Point(QWidget* field);

} // namespace FieldEdit
