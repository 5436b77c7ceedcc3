// SPDX-License-Identifier: MIT
// Compiled as a file of files/ is: its own header builds on the standard
// library and the system's alone.
#include "files/file_rule.h"
