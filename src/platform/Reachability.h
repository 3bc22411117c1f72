#pragma once

namespace rw {

// Whether the machine has a network. No backend, or an unknown answer, counts as reachable;
// only a backend that reports the network down gives false.
class Reachability
{
public:
    static bool isNetworkReachable();
    static void setForcedOfflineForTesting(bool offline);
    // Tests that must not depend on the machine's own network state.
    static void setForcedOnlineForTesting(bool online);
};

} // namespace rw
