// SPDX-License-Identifier: MIT
// Helpers for the tests that hand the station's output to real peers:
// a scratch directory, running a tool on a file, and reading flat JSON.
#pragma once

#include "kernel/station.h"
#include "tests/support/recording_host.h"
#include "tests/support/report_bits.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tools.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace skerry::test {

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The raw text of a key's value in a flat JSON object: strings without their quotes.
inline std::optional<std::string> JsonField(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\":";
    const std::size_t at = json.find(tag);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::size_t start = at + tag.size();
    if (json[start] == '"') {
        const std::size_t end = json.find('"', start + 1);
        return json.substr(start + 1, end - start - 1);
    }
    const std::size_t end = json.find_first_of(",}", start);
    return json.substr(start, end - start);
}

// The payload fields of the VDO/VDM sentences in `text`, joined in order.
inline std::string JoinedPayload(const std::string& text, const std::string& prefix) {
    std::string payload;
    std::size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        std::size_t field = at;
        for (int commas = 0; commas < 5; ++commas) {
            field = text.find(',', field) + 1;
        }
        payload += text.substr(field, text.find(',', field) - field);
        at = field;
    }
    return payload;
}

} // namespace skerry::test
