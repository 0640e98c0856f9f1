#pragma once

#include <QString>

// " Build:" and the compiler's date and time, e.g. " Build:Jul  1 2022 15:27:26".
QString BuildStamp();
