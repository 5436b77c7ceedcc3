#include "protocols/sentence.h"

#include "kernel/station.h"

namespace skerry {

// Filled in by the sentence building-blocks work.

} // namespace skerry
