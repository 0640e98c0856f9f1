#pragma once

// Call first in main, before any thread starts. Without TZ the C library
// looks at /etc/localtime again on every local-time conversion (a stat per
// date-time the server sends, millions for a large result); naming the same
// file in TZ makes it read the zone once. A TZ the user set is kept.
void KeepLocalTimeZone();
