// SPDX-License-Identifier: MIT
// Compiled as a file of operator/ is: the shore receiver is not the operator's either.
#include "air/aivdm.h"
#include "operator/ais_report.h"
