#pragma once

#include <algorithm>
#include <vector>

namespace rw::bench {

// The middle value (the upper one of an even count); -1 for no values.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace rw::bench
