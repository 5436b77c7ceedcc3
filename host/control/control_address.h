// Which control-channel addresses stay on this machine.
#pragma once

#include <QHostAddress>
#include <QString>

#include <string>

namespace skerry {

// "localhost", 127.0.0.0/8 and ::1 (also as an IPv4-mapped 127.x address).
inline bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost") {
        return true;
    }
    const QHostAddress address(QString::fromStdString(host));
    if (address.isLoopback()) {
        return true;
    }
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped && (v4 >> 24) == 127;
}

} // namespace skerry
