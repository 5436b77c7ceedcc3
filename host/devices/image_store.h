// The EEPROM image on disk, handled so that nothing outside the simulator's
// own file is ever read or written through it, and so that a process killed
// at any moment leaves either the old image or the new one:
//
//   - the image path is opened without following a symbolic link, and a file
//     with more than one hard link is refused (writing it would change the
//     other names' contents too);
//   - a new image, and every saved one, is written whole to a file of its own
//     in the image's directory, synced, and only then given the image's name
//     (a rename, which replaces the name and never writes into the old file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace skerry {

// Files above this are not EEPROM images: they are refused rather than read.
inline constexpr std::size_t IMAGE_FILE_MAX_BYTES = 1024 * 1024;

// What a replacement keeps of the file it replaces.
struct ImageFileOwner {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

struct ImageLoad {
    enum class Outcome {
        Loaded,  // bytes hold the whole file
        Missing, // nothing at the path
        Refused, // something is there that must not be used; reason says why
    };
    Outcome outcome = Outcome::Missing;
    bool writable = false; // false: the file could only be opened for reading
    std::string readOnlyReason;
    std::vector<uint8_t> bytes;
    ImageFileOwner owner;
    std::string reason;
};

ImageLoad LoadImageFile(const std::filesystem::path& path);

// Puts a file holding bytes at path, unless something is already there (then
// it succeeds and leaves that alone). Either the whole file appears or none
// does. Returns "" on success, else the reason.
std::string CreateImageFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Replaces whatever is at path by a file holding bytes, with owner's mode and
// (where permitted) owner; all or nothing. Returns "" on success, else the
// reason, and then the path is as it was.
std::string ReplaceImageFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                             const ImageFileOwner& owner);

} // namespace skerry
