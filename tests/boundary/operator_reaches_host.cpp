// SPDX-License-Identifier: MIT
// Compiled as a file of operator/ is: this must not build.
#include "host/devices/eeprom_file.h"
#include "operator/config_file.h"
