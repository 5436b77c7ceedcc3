// SPDX-License-Identifier: MIT
// Compiled with the firmware's include root only: this must not build.
#include "host/loop/processor_loop.h"
