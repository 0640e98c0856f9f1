/*
 * Builds the build suffix from the compiler's date and time.
 */
#include "shell/BuildStamp.h"

QString BuildStamp()
{
    return QStringLiteral(" Build:") + QLatin1String(__DATE__ " " __TIME__);
}
