#include "shell/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

void KeepLocalTimeZone()
{
    if (std::getenv("TZ"))
        return;
    struct stat info {};
    // Without the file both ways mean UTC.
    if (::stat("/etc/localtime", &info) != 0)
        return;
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}
