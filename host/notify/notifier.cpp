// SPDX-License-Identifier: MIT
#include "host/notify/notifier.h"

#include <cstdio>

namespace skerry {

void StderrNotifier::Notify(std::string_view text, std::string_view caption) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
}

} // namespace skerry
