// Compiled as a file of operator/ is: the shore receiver is not the operator's either.
#include "operator/ais_report.h"
#include "air/aivdm.h"
