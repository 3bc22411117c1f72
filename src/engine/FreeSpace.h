#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace rw {

// Free bytes on the file system that holds a folder. Tests replace the probe so a "disk" of any size can be
// simulated without filling one.
class FreeSpace
{
public:
    // The bytes available to this user at folder, or nullopt when the file system cannot be read.
    using Probe = std::function<std::optional<qint64>(const QString& folder)>;

    static std::optional<qint64> availableBytes(const QString& folder);
    // An empty probe restores the real one.
    static void setProbeForTesting(Probe probe);
};

} // namespace rw
