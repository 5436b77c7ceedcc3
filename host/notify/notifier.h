// SPDX-License-Identifier: MIT
// Host failures told to the operator: a message box with an exclamation icon
// and OK in the window, one line on standard error when headless.
#pragma once

#include <string_view>

namespace skerry {

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void Notify(std::string_view text, std::string_view caption) = 0;
};

// Headless form: "caption: text" on standard error.
class StderrNotifier : public Notifier {
public:
    void Notify(std::string_view text, std::string_view caption) override;
};

} // namespace skerry
