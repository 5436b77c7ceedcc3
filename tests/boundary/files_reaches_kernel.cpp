// SPDX-License-Identifier: MIT
// Compiled as a file of files/ is: the file rule sits below the firmware's
// folders as well as the host's, so this must not build.
#include "files/file_rule.h"
#include "kernel/station_config.h"
