// SPDX-License-Identifier: MIT
// Compiled as a file of air/ and of operator/ is: their own headers and the
// firmware's build.
#include "kernel/station_config.h"
#include "radio/waveform.h"
#if defined(SKERRY_PROBE_AIR)
#include "air/receiver.h"
#else
#include "operator/config_file.h"
#endif
