// SPDX-License-Identifier: MIT
// Compiled with the firmware's include root only: this builds.
#include "kernel/station.h"
#include "protocols/pp_interpreter.h"
#include "radio/waveform.h"
