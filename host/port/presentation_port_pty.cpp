// SPDX-License-Identifier: MIT
// A pseudo-terminal in raw mode stands in for the serial line: a terminal
// program or a serial tool opens its slave side as it would open a device.
#include "host/port/presentation_port.h"
#include "host/port/presentation_port_fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace skerry {

namespace {

class PtyPort : public PresentationPort {
public:
    PtyPort(std::string link, HostInbox& inbox) : PresentationPort(inbox), link_(std::move(link)) {}
    ~PtyPort() override { PpClose(); }

    std::string Name() const override { return link_.empty() ? "pty" : "pty:" + link_; }
    std::string Describe() const override;

protected:
    bool OpenLine(std::string& reason) override;
    void CloseLine() override;
    void SendLine(const uint8_t* bytes, uint16_t length) override;

private:
    bool OpenPair();
    bool MakeLink(std::string& reason);
    void CloseAll();

    const std::string link_;
    FdReader reader_;
    std::mutex fdMutex_; // PpWrite (processor thread) against PpClose
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    bool linked_ = false;
};

bool PtyPort::OpenPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        return false;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        return false;
    }
    path_ = name;
    // Holding the slave side open keeps the line up between clients: without
    // it the master reports a hang-up each time the last client closes.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        return false;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        return false;
    }
    const int flags = ::fcntl(master_, F_GETFL);
    return ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool PtyPort::MakeLink(std::string& reason) {
    if (link_.empty()) {
        return true;
    }
    struct stat st {};
    if (::lstat(link_.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            reason = link_ + " exists and is not a symbolic link; left alone";
            return false;
        }
        ::unlink(link_.c_str()); // a link left over from an earlier run
    }
    if (::symlink(path_.c_str(), link_.c_str()) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    linked_ = true;
    return true;
}

bool PtyPort::OpenLine(std::string& reason) {
    std::lock_guard lock(fdMutex_);
    if (!OpenPair()) {
        reason = std::strerror(errno);
        CloseAll();
        return false;
    }
    if (!MakeLink(reason)) {
        CloseAll();
        return false;
    }
    const ReceiveMux::SourceId source = Received().AddSource([this] { reader_.Resume(); });
    reader_.StartPaced(
        master_,
        [this, source](const uint8_t* d, std::size_t n) { return Received().Offer(source, d, n); },
        [this, source] { Received().EndSource(source); });
    return true;
}

void PtyPort::CloseLine() {
    reader_.Stop();
    std::lock_guard lock(fdMutex_);
    CloseAll();
}

void PtyPort::CloseAll() {
    if (linked_) {
        ::unlink(link_.c_str());
        linked_ = false;
    }
    for (int* fd : {&master_, &slave_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void PtyPort::SendLine(const uint8_t* bytes, uint16_t length) {
    std::lock_guard lock(fdMutex_);
    std::size_t done = 0;
    while (master_ >= 0 && done < length) {
        const ssize_t n = ::write(master_, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // the line's buffer is full: nobody is reading, the rest is lost
        }
    }
}

std::string PtyPort::Describe() const {
    return link_.empty() ? path_ : path_ + " (link " + link_ + ")";
}

} // namespace

std::unique_ptr<PresentationPort> MakePtyPort(const std::string& link, HostInbox& inbox) {
    return std::make_unique<PtyPort>(link, inbox);
}

} // namespace skerry
