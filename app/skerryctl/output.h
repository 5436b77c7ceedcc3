// SPDX-License-Identifier: MIT
// What skerryctl prints: the record in the file's layout, and a progress bar.
#pragma once

#include "operator/config_file.h"

#include <cstddef>
#include <string>

namespace skerry::ctl {

// The record as TOML (the layout `apply` and `image encode` read) or JSON.
std::string RenderConfig(const StationConfig& config, op::RecordSource source,
                         const op::EepromImage* image, const std::string& format,
                         const std::string& origin);

// A bar on standard error, drawn only when standard error is a terminal.
class Progress {
public:
    Progress(std::string label, std::size_t total);
    ~Progress();
    void Step(std::size_t done, const std::string& what);
    void Finish();

private:
    std::string label_;
    std::size_t total_;
    bool terminal_;
    bool drawn_ = false;
};

} // namespace skerry::ctl
