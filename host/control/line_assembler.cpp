// SPDX-License-Identifier: MIT
#include "host/control/line_assembler.h"

#include <algorithm>

namespace skerry {

std::optional<LineAssembler::Line> LineAssembler::Next(std::string_view& input) {
    const auto end = input.find('\n');
    const std::string_view piece = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    if (!overlong_) {
        // One character past the limit is enough to know; no more is kept.
        const std::size_t room = MAX_LINE + 1 - partial_.size();
        partial_.append(piece.substr(0, std::min(room, piece.size())));
        if (partial_.size() > MAX_LINE) {
            overlong_ = true;
            partial_.clear();
        }
    }
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    Line line{std::move(partial_), overlong_};
    partial_.clear();
    overlong_ = false;
    return line;
}

std::optional<LineAssembler::Line> LineAssembler::Finish() {
    if (!overlong_ && partial_.empty()) {
        return std::nullopt;
    }
    Line line{std::move(partial_), overlong_};
    partial_.clear();
    overlong_ = false;
    return line;
}

} // namespace skerry
