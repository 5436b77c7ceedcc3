// SPDX-License-Identifier: MIT
// Which listening addresses keep the presentation port to this host: the
// program warns about every other one.
#include "host/port/tcp_listener.h"

#include <gtest/gtest.h>

namespace skerry {
namespace {

TEST(TcpListenerTest, OnlyLoopbackAddressesCountAsThisHostOnly) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true}, {"127.8.9.10", true},       {"localhost", true},
        {"::1", true},       {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},
        {"::", false},       {"192.168.1.20", false},    {"::ffff:10.0.0.1", false},
        {"fe80::1", false},  {"128.0.0.1", false},       {"not an address", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopbackAddress(c.host), c.loopback) << c.host;
    }
}

} // namespace
} // namespace skerry
