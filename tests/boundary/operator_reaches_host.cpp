// Compiled as a file of operator/ is: this must not build.
#include "operator/config_file.h"
#include "host/devices/eeprom_file.h"
