#pragma once

class QCheckBox;
class QDateEdit;
class QDialog;
class QDialogButtonBox;
class QPushButton;
class QString;
class QWidget;

// Widgets the windows make the same way, named as the code refers to them.

// A date field with a calendar, shown as dd.MM.yyyy, taking dates as typed (CDateEdit).
QDateEdit* MakeDatePicker(QWidget* parent, const char* name);

QCheckBox* MakeCheckBox(const QString& text, const char* name, QWidget* parent, bool checked = false);

// OK and Cancel of a dialog, named BitBtn1 and BitBtn2, wired to accept and reject.
QDialogButtonBox* MakeOkCancel(QDialog* dialog, QPushButton** ok, QPushButton** cancel);
