// SPDX-License-Identifier: MIT
// Compiled as a file of air/ is: this must not build.
#include "air/receiver.h"
#include "host/loop/processor_loop.h"
