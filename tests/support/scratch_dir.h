// SPDX-License-Identifier: MIT
// A private directory for one test, under the system's temporary directory,
// removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace skerry::test {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "skerry") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~ScratchDir() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
            std::filesystem::remove_all(path, ec);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    bool ok() const { return !path.empty(); }

    std::filesystem::path path; // empty if the directory could not be made
};

} // namespace skerry::test
