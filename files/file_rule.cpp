// SPDX-License-Identifier: MIT
#include "files/file_rule.h"
#include "files/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skerry {

namespace {

namespace fs = std::filesystem;

// The kernel's own bound on a chain of symbolic links.
constexpr int MAX_LINK_HOPS = 40;

std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "something other than a file";
}

std::string SizeText(uintmax_t bytes) {
    constexpr uintmax_t MIB = 1024 * 1024;
    if (bytes >= MIB && bytes % MIB == 0) {
        return std::to_string(bytes / MIB) + " MiB";
    }
    if (bytes >= 1024 && bytes % 1024 == 0) {
        return std::to_string(bytes / 1024) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Where the path's symbolic links lead, one hop at a time, the way the kernel
// would follow them on an open; info is lstat's of the target (err 0), else
// err is lstat's errno there.
struct Followed {
    fs::path target;
    int err = 0;
    bool viaLink = false;
    struct stat info {};
};

Followed Follow(const fs::path& path) {
    Followed f;
    f.target = path;
    for (int hop = 0;; ++hop) {
        if (::lstat(f.target.c_str(), &f.info) != 0) {
            f.err = errno;
            return f;
        }
        if (!S_ISLNK(f.info.st_mode)) {
            return f;
        }
        if (hop == MAX_LINK_HOPS) {
            f.err = ELOOP;
            return f;
        }
        std::error_code ec;
        const fs::path to = fs::read_symlink(f.target, ec);
        if (ec) {
            f.err = ec.value();
            return f;
        }
        f.viaLink = true;
        f.target = to.is_absolute() ? to : f.target.parent_path() / to;
    }
}

std::string TooLarge(uintmax_t size, std::size_t limit) {
    return "it has " + std::to_string(size) + " bytes, more than the " + SizeText(limit) +
           " that are read";
}

// Why no new file can be put at target's name, "" if one can: its
// directory must be there and writable.
std::string DirectoryProblem(const fs::path& target) {
    const fs::path parent = target.parent_path();
    const fs::path dir = parent.empty() ? fs::path(".") : parent;
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        return errno == ENOENT
                   ? "its directory " + dir.string() + " does not exist"
                   : std::string(std::strerror(errno)) + " (its directory " + dir.string() + ")";
    }
    if (!S_ISDIR(info.st_mode)) {
        return dir.string() + " is not a directory";
    }
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return "its directory is not writable";
    }
    return {};
}

} // namespace

FileLook LookAtFile(const fs::path& path, FileUse use, std::size_t limit) {
    FileLook look;
    const Followed f = Follow(path);
    look.target = f.target;
    const std::string lead =
        f.viaLink ? "it is a symbolic link to " + f.target.string() + ", which " : "it ";
    if (f.err == ENOENT) {
        look.outcome = FileLook::Outcome::Missing;
        if (f.viaLink) {
            look.reason = lead + "does not exist";
        }
        return look;
    }
    look.outcome = FileLook::Outcome::Refused;
    if (f.err == ELOOP) {
        look.reason = "it is a symbolic link that leads round in a loop";
        return look;
    }
    if (f.err != 0) {
        look.reason = std::strerror(f.err);
        return look;
    }
    if (!S_ISREG(f.info.st_mode)) {
        look.reason = lead + "is " + KindOf(f.info.st_mode) + ", not a regular file";
        return look;
    }
    if (use == FileUse::Replace && f.info.st_nlink > 1) {
        look.reason = lead + "has " + std::to_string(f.info.st_nlink) +
                      " hard links, and a save would split them: the other names would keep "
                      "the old bytes";
        return look;
    }
    look.size = static_cast<uintmax_t>(f.info.st_size);
    if (look.size > limit) {
        look.tooLarge = true;
        look.reason = TooLarge(look.size, limit);
        return look;
    }
    look.outcome = FileLook::Outcome::Regular;
    look.device = f.info.st_dev;
    look.inode = f.info.st_ino;
    return look;
}

FileRead ReadWholeFile(const fs::path& path, FileUse use, std::size_t limit) {
    FileRead out;
    const FileLook look = LookAtFile(path, use, limit);
    out.target = look.target;
    out.reason = look.reason;
    out.tooLarge = look.tooLarge;
    out.size = look.size;
    if (look.outcome == FileLook::Outcome::Missing) {
        if (use == FileUse::Replace) {
            out.readOnlyReason = DirectoryProblem(look.target);
            out.writable = out.readOnlyReason.empty();
        }
        return out;
    }
    out.outcome = FileRead::Outcome::Refused;
    if (look.outcome == FileLook::Outcome::Refused) {
        return out;
    }
    // The target is no link now; should one be put there meanwhile, O_NOFOLLOW
    // refuses it. O_NONBLOCK: should a FIFO be put there, the open does not wait.
    constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd fd(::open(look.target.c_str(), (use == FileUse::Replace ? O_RDWR : O_RDONLY) | FLAGS));
    out.writable = use == FileUse::Replace && fd.get() >= 0;
    if (fd.get() < 0) {
        const int err = errno;
        const bool denied = err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
        if (use == FileUse::Replace && denied) {
            fd.Reset(::open(look.target.c_str(), O_RDONLY | FLAGS));
            out.readOnlyReason = std::strerror(err);
        }
        if (fd.get() < 0) {
            const int last = errno;
            if (last == ENOENT) {
                out.outcome = FileRead::Outcome::Missing; // it went meanwhile
                return out;
            }
            out.reason = last == ELOOP ? "it was replaced by a symbolic link as it was opened"
                                       : std::strerror(last);
            return out;
        }
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        out.reason = std::strerror(errno);
        return out;
    }
    if (!S_ISREG(info.st_mode) || info.st_dev != look.device || info.st_ino != look.inode ||
        (use == FileUse::Replace && info.st_nlink > 1)) {
        out.reason = "it was replaced by something else as it was opened";
        return out;
    }
    // Read to the end, not to the size seen: the file may be growing. One byte
    // past the limit is enough to know it is too long.
    out.bytes.resize(limit + 1);
    std::size_t got = 0;
    while (got < out.bytes.size()) {
        const ssize_t n = ::read(fd.get(), out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.reason = std::strerror(errno);
            out.bytes.clear();
            return out;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) {
        out.size = got;
        out.tooLarge = true;
        out.reason = TooLarge(got, limit);
        out.bytes.clear();
        return out;
    }
    out.bytes.resize(got);
    out.bytes.shrink_to_fit();
    out.size = got;
    out.owner = {info.st_mode, info.st_uid, info.st_gid};
    if (out.writable) {
        // The file could be written, but a replacement goes through its directory.
        out.readOnlyReason = DirectoryProblem(look.target);
        out.writable = out.readOnlyReason.empty();
    }
    out.outcome = FileRead::Outcome::Loaded;
    return out;
}

std::string SameFileKey(const fs::path& path) {
    const fs::path target = Follow(path).target;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        return "inode " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    const fs::path resolved = fs::weakly_canonical(ec ? target : absolute, ec);
    return "path " + (ec ? absolute.lexically_normal() : resolved).string();
}

std::string SameNameKey(const fs::path& path) {
    const fs::path name = path.lexically_normal();
    const fs::path leaf = name.filename();
    if (leaf.empty() || leaf == "." || leaf == "..") {
        return SameFileKey(path);
    }
    const fs::path parent = name.parent_path().empty() ? fs::path(".") : name.parent_path();
    std::error_code ec;
    const fs::path absolute = fs::absolute(parent, ec);
    const fs::path resolved = fs::weakly_canonical(ec ? parent : absolute, ec);
    return "name " + ((ec ? absolute.lexically_normal() : resolved) / leaf).string();
}

} // namespace skerry
