// SPDX-License-Identifier: MIT
// The line on the program's own standard input and output, for pipelines and
// scripts. The end of standard input closes the receive side only.
#include "host/port/presentation_port.h"
#include "host/port/presentation_port_fd.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace skerry {

namespace {

class StdioPort : public PresentationPort {
public:
    explicit StdioPort(HostInbox& inbox) : PresentationPort(inbox) {}
    ~StdioPort() override { PpClose(); }

    std::string Name() const override { return "stdio"; }
    std::string Describe() const override { return "stdio"; }

protected:
    bool OpenLine(std::string& reason) override {
        writer_.Start(STDOUT_FILENO);
        const ReceiveMux::SourceId source = Received().AddSource([this] { reader_.Resume(); });
        if (!reader_.StartPaced(
                STDIN_FILENO,
                [this, source](const uint8_t* d, std::size_t n) {
                    return Received().Offer(source, d, n);
                },
                [this, source] { Received().EndSource(source); })) {
            reason = std::strerror(errno);
            writer_.Stop();
            return false;
        }
        return true;
    }
    void CloseLine() override {
        reader_.Stop();
        writer_.Stop();
    }
    void SendLine(const uint8_t* bytes, uint16_t length) override { writer_.Write(bytes, length); }

private:
    FdReader reader_;
    FdWriter writer_;
};

} // namespace

std::unique_ptr<PresentationPort> MakeStdioPort(HostInbox& inbox) {
    return std::make_unique<StdioPort>(inbox);
}

} // namespace skerry
