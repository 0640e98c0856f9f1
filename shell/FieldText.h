#pragma once

#include <QString>
#include <QVariant>

// A result field as text: date-times "yyyy-MM-dd HH:mm:ss", dates
// "yyyy-MM-dd", NULL empty, everything else as the server gave it.
QString FieldText(const QVariant& value);
