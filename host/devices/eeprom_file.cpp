#include "host/devices/eeprom_file.h"

#include "host/notify/notifier.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace skerry {

namespace {

constexpr int OPEN_FLAGS = O_CLOEXEC | O_NONBLOCK; // a FIFO in the way must not hang start-up

std::filesystem::path DefaultPath() {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec) {
        return EEPROM_FILE_NAME; // relative to the working directory all the same
    }
    return dir / EEPROM_FILE_NAME;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool Exists(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | OPEN_FLAGS);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// O_EXCL: a file that appeared since the probe is never truncated.
void CreateZeroImage(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | OPEN_FLAGS, 0666);
    if (fd < 0) {
        return;
    }
    constexpr std::array<uint8_t, EEPROM_SIZE> zeros{};
    WriteAll(fd, zeros.data(), zeros.size());
    ::close(fd);
}

// Only a regular file can stand for the device: a directory, FIFO or device
// node would fail or block on every byte.
int OpenForUpdate(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | OPEN_FLAGS);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

void EepromFile::EepromOpen(const std::filesystem::path& path) {
    EepromClose();
    path_ = path.empty() ? DefaultPath() : path;
    if (!Exists(path_)) {
        CreateZeroImage(path_);
    }
    fd_ = OpenForUpdate(path_);
    if (fd_ < 0) {
        notifier_.Notify(EEPROM_NOTICE_TEXT, EEPROM_OPEN_FAILED);
    }
}

bool EepromFile::SeekTo(uint8_t addressHigh, uint16_t addressLow, const char* failureCaption) {
    const off_t position = static_cast<off_t>(addressHigh) * 256 + addressLow;
    if (::lseek(fd_, position, SEEK_SET) != position) {
        notifier_.Notify(EEPROM_NOTICE_TEXT, failureCaption);
        return false;
    }
    return true;
}

void EepromFile::EepromWriteByte(uint8_t, uint8_t addressHigh, uint16_t addressLow,
                                 const uint8_t* byte) {
    if (fd_ < 0 || byte == nullptr) {
        return;
    }
    // A failed seek is reported and the byte still goes out at the current
    // position, as the device's driver has always done.
    SeekTo(addressHigh, addressLow, EEPROM_WRITE_SEEK_FAILED);
    WriteAll(fd_, byte, 1);
}

uint8_t EepromFile::EepromReadByte(uint8_t, uint8_t addressHigh, uint16_t addressLow) {
    if (fd_ < 0) {
        return latch_;
    }
    SeekTo(addressHigh, addressLow, EEPROM_READ_SEEK_FAILED);
    uint8_t value = 0;
    ssize_t n;
    do {
        n = ::read(fd_, &value, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
        latch_ = value; // at or past the end nothing is read and the latch stays
    }
    return latch_;
}

void EepromFile::EepromClose() {
    if (fd_ < 0) {
        return;
    }
    ::close(fd_);
    fd_ = -1;
}

} // namespace skerry
