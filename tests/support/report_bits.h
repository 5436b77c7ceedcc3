// SPDX-License-Identifier: MIT
// The payload bits of AIS sentences (!AIVDO, !AIVDM), as '0' and '1', for
// tests that compare what the station reports with what was keyed or heard.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace skerry::test {

// The first `bits` payload bits of an armoured six-bit text.
inline std::string ArmouredBits(const std::string& armoured, std::size_t bits) {
    std::string out;
    for (const char c : armoured) {
        int v = c - 48;
        if (v > 40) {
            v -= 8;
        }
        for (int k = 5; k >= 0; --k) {
            out.push_back(((v >> k) & 1) != 0 ? '1' : '0');
        }
    }
    return out.substr(0, bits);
}

// Each report's payload bits in text, in order: the fragments of the sentences
// that begin with prefix joined, the last one's fill bits cut off.
inline std::vector<std::string> ReportBits(const std::string& text, const std::string& prefix) {
    std::vector<std::string> reports;
    std::string joined;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos) {
            continue;
        }
        // PREFIX total,number,seq,channel,payload,fill*hh
        std::vector<std::string> f;
        std::istringstream fields(line.substr(at));
        for (std::string field; std::getline(fields, field, ',');) {
            f.push_back(field);
        }
        if (f.size() < 7 || f[6].empty()) {
            continue;
        }
        joined += f[5];
        if (f[1] == f[2]) {
            const auto fill = static_cast<std::size_t>(f[6][0] - '0');
            reports.push_back(ArmouredBits(joined, joined.size() * 6 - fill));
            joined.clear();
        }
    }
    return reports;
}

} // namespace skerry::test
