// SPDX-License-Identifier: MIT
#include "app/skerryctl/output.h"

#include <cstdio>
#include <unistd.h>

namespace skerry::ctl {

std::string RenderConfig(const StationConfig& config, op::RecordSource source,
                         const op::EepromImage* image, const std::string& format,
                         const std::string& origin) {
    const auto doc = op::DescribeConfig(config, source, image);
    if (format == "json") {
        return doc.dump(2) + "\n";
    }
    return op::ToToml(doc, "Skerrylamp-S configuration, read by skerryctl from " + origin);
}

Progress::Progress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), terminal_(::isatty(2) == 1) {}

Progress::~Progress() {
    Finish();
}

void Progress::Step(std::size_t done, const std::string& what) {
    if (!terminal_ || total_ == 0) {
        return;
    }
    constexpr std::size_t WIDTH = 30;
    const std::size_t filled = done * WIDTH / total_;
    std::string bar(filled, '=');
    if (filled < WIDTH) {
        bar += '>';
        bar.resize(WIDTH, ' ');
    }
    std::fprintf(stderr, "\r\033[K%s [%s] %zu/%zu %s", label_.c_str(), bar.c_str(), done, total_,
                 what.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
}

} // namespace skerry::ctl
