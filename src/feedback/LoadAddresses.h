#pragma once

#include "feedback/BundleInfo.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace rw {

// Where the program's image lies in memory, so addresses in a report's log can be matched to its symbols.
class LoadAddresses
{
public:
    // The address of the ELF header of the loaded image whose file, with symbolic links resolved, is `path`;
    // nothing when no such image is loaded.
    static std::optional<std::uintptr_t> headerAddressOfImage(const QString& path);

    // "<identifier> : load address (0x<hex>)": "unknown" for a bundle without identifier; the address is 0 when
    // its executable is not loaded here and 0xdeadbeaf when it has no executable path.
    static QString dumpLoadAddresses2String(const BundleInfo& bundle);
};

} // namespace rw
