#pragma once

namespace rw {

// Whether the machine has a network. No backend, or an unknown answer, counts as reachable;
// only a backend that reports the network down gives false.
class Reachability
{
public:
    static bool isNetworkReachable();
    static void setForcedOfflineForTesting(bool offline);
};

} // namespace rw
