#include "host/devices/image_store.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skerry {

namespace {

namespace fs = std::filesystem;

std::string Failure(int err, const std::string& doing) {
    return std::string(std::strerror(err)) + " (" + doing + ")";
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// 0 on success, else the errno of the failing write.
int WriteAll(int fd, std::span<const uint8_t> bytes) {
    const uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return ENOSPC; // a regular file that takes nothing has no room
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

fs::path DirectoryOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// A name beside the image that no one else uses; the leading dot keeps it out
// of plain listings for the moment it exists.
fs::path SideName(const fs::path& path) {
    static std::atomic<unsigned> serial{0};
    const std::string leaf = "." + path.filename().string() + "." + std::to_string(::getpid()) +
                             "-" + std::to_string(serial.fetch_add(1)) + ".new";
    return DirectoryOf(path) / leaf;
}

// The directory entry is durable only once the directory itself is synced.
void SyncDirectory(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        (void)::fsync(fd.get());
    }
}

// A file of the new contents, written whole and synced, that has no name yet
// (unnamed) or a side name of its own (named).
struct Staged {
    Fd fd;
    fs::path named; // empty while unnamed
};

std::string FillAndSync(Staged& staged, std::span<const uint8_t> bytes,
                        const ImageFileOwner* owner) {
    if (const int err = WriteAll(staged.fd.get(), bytes); err != 0) {
        return Failure(err, "writing the new file");
    }
    if (owner != nullptr) {
        // Ownership is kept where the system lets us; the mode always.
        if (owner->uid != ::geteuid() || owner->gid != ::getegid()) {
            (void)::fchown(staged.fd.get(), owner->uid, owner->gid);
        }
        (void)::fchmod(staged.fd.get(), owner->mode & 0777);
    }
    if (::fsync(staged.fd.get()) != 0) {
        return Failure(errno, "syncing the new file");
    }
    return {};
}

std::string StageUnnamed(const fs::path& path, Staged& staged, bool& unsupported) {
    const fs::path dir = DirectoryOf(path);
    staged.fd.Reset(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (staged.fd.get() >= 0) {
        return {};
    }
    const int err = errno;
    unsupported = err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
    return Failure(err, "making a new file in " + dir.string());
}

std::string StageNamed(const fs::path& path, Staged& staged) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const fs::path side = SideName(path);
        staged.fd.Reset(
            ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (staged.fd.get() >= 0) {
            staged.named = side;
            return {};
        }
        if (errno != EEXIST) {
            return Failure(errno, "making " + side.string());
        }
    }
    return Failure(EEXIST, "making a new file beside " + path.string());
}

// Gives the unnamed file the name `name`; errno on failure.
int LinkUnnamed(int fd, const fs::path& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    return errno;
}

// Puts the staged contents at path. Without replace, an entry that is already
// there stays and wins.
std::string Publish(const fs::path& path, std::span<const uint8_t> bytes,
                    const ImageFileOwner* owner, bool replace) {
    Staged staged;
    bool unsupported = false;
    std::string reason = StageUnnamed(path, staged, unsupported);
    if (reason.empty()) {
        reason = FillAndSync(staged, bytes, owner);
        if (!reason.empty()) {
            return reason;
        }
        fs::path target = replace ? SideName(path) : path;
        int err = LinkUnnamed(staged.fd.get(), target);
        for (int attempt = 0; replace && err == EEXIST && attempt < 8; ++attempt) {
            target = SideName(path); // someone else's file under our side name: another name
            err = LinkUnnamed(staged.fd.get(), target);
        }
        if (err == EEXIST && !replace) {
            return {};
        }
        if (err == 0) {
            if (replace && ::rename(target.c_str(), path.c_str()) != 0) {
                const int renameErr = errno;
                ::unlink(target.c_str());
                return Failure(renameErr, "renaming the new file to " + path.string());
            }
            SyncDirectory(DirectoryOf(path));
            return {};
        }
        // No way to name an unnamed file here (no /proc, say): a named one.
        staged.fd.Reset();
    } else if (!unsupported) {
        return reason;
    }

    reason = StageNamed(path, staged);
    if (reason.empty()) {
        reason = FillAndSync(staged, bytes, owner);
    }
    if (!reason.empty()) {
        if (!staged.named.empty()) {
            ::unlink(staged.named.c_str());
        }
        return reason;
    }
    const char* side = staged.named.c_str();
    if (replace) {
        if (::rename(side, path.c_str()) != 0) {
            const int err = errno;
            ::unlink(side);
            return Failure(err, "renaming the new file to " + path.string());
        }
    } else if (::link(side, path.c_str()) != 0 && errno != EEXIST) {
        const int err = errno;
        // A file system without hard links: a rename that will not replace.
        if (::renameat2(AT_FDCWD, side, AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0 &&
            errno != EEXIST) {
            ::unlink(side);
            return Failure(err, "naming the new file " + path.string());
        }
    }
    ::unlink(side); // after a link (or a failed rename) the side name is left over
    SyncDirectory(DirectoryOf(path));
    return {};
}

} // namespace

ImageLoad LoadImageFile(const fs::path& path) {
    ImageLoad load;
    // O_NONBLOCK: a FIFO in the way must not hang start-up.
    constexpr int FLAGS = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Fd fd(::open(path.c_str(), O_RDWR | FLAGS));
    load.writable = fd.get() >= 0;
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ENOENT) {
            return load;
        }
        load.outcome = ImageLoad::Outcome::Refused;
        struct stat link {};
        if (err == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            load.reason = "it is a symbolic link, which is not followed";
            return load;
        }
        if (err != EACCES && err != EPERM && err != EROFS && err != EISDIR) {
            load.reason = std::strerror(err);
            return load;
        }
        fd.Reset(::open(path.c_str(), O_RDONLY | FLAGS));
        if (fd.get() < 0) {
            load.reason = std::strerror(errno);
            return load;
        }
        load.readOnlyReason = std::strerror(err);
    }
    load.outcome = ImageLoad::Outcome::Refused;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        load.reason = std::strerror(errno);
        return load;
    }
    // Only a regular file can stand for the device: a directory, FIFO or
    // device node would fail or block on every byte.
    if (!S_ISREG(info.st_mode)) {
        load.reason = "it is not a regular file";
        return load;
    }
    if (info.st_nlink > 1) {
        load.reason = "it has " + std::to_string(info.st_nlink) +
                      " hard links, and a save would change the file behind the other names";
        return load;
    }
    if (static_cast<uintmax_t>(info.st_size) > IMAGE_FILE_MAX_BYTES) {
        load.reason = "it is larger than " + std::to_string(IMAGE_FILE_MAX_BYTES / 1024) +
                      " KiB, which no EEPROM image is";
        return load;
    }
    // Read to the end, not to the size seen: the file may be growing. One
    // byte past the limit is enough to know it is too long.
    load.bytes.resize(IMAGE_FILE_MAX_BYTES + 1);
    std::size_t got = 0;
    while (got < load.bytes.size()) {
        const ssize_t n = ::read(fd.get(), load.bytes.data() + got, load.bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            load.reason = std::strerror(errno);
            load.bytes.clear();
            return load;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > IMAGE_FILE_MAX_BYTES) {
        load.reason = "it grew past " + std::to_string(IMAGE_FILE_MAX_BYTES / 1024) +
                      " KiB while it was read";
        load.bytes.clear();
        return load;
    }
    load.bytes.resize(got);
    load.bytes.shrink_to_fit();
    load.owner = {info.st_mode, info.st_uid, info.st_gid};
    if (load.writable &&
        ::faccessat(AT_FDCWD, DirectoryOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        // The file could be written, but a save replaces it through its directory.
        load.writable = false;
        load.readOnlyReason = "its directory is not writable";
    }
    load.outcome = ImageLoad::Outcome::Loaded;
    return load;
}

std::string CreateImageFile(const fs::path& path, std::span<const uint8_t> bytes) {
    return Publish(path, bytes, nullptr, false);
}

std::string ReplaceImageFile(const fs::path& path, std::span<const uint8_t> bytes,
                             const ImageFileOwner& owner) {
    return Publish(path, bytes, &owner, true);
}

} // namespace skerry
