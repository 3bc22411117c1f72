/*
 * Finds where a given executable or library is mapped in this process. It walks the loader's list
 * of images and compares each image's real path with the wanted one. headerAddressOfImage resolves
 * the wanted path and then lets dl_iterate_phdr call visitImage with one shared Search, until a
 * match stops the walk. dumpLoadAddresses2String formats that result as a line for a report.
 */
#include "feedback/LoadAddresses.h"

#include <QFile>

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace rw {

namespace {

std::string resolvedPath(const char* path)
{
    // realpath resolves symbolic links and relative parts, so two spellings of one file compare
    // equal. The result is empty for a null or empty path, or when resolution fails.
    char resolved[PATH_MAX];
    if (!path || !*path || !::realpath(path, resolved))
        return {};
    return resolved;
}

struct Search
{
    std::string wanted;
    std::optional<std::uintptr_t> found;
    // True only while the loader is handing over its first image.
    bool first = true;
};

// The header is mapped by the loadable segment that starts at file offset 0.
std::uintptr_t headerAddress(const dl_phdr_info* info)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_offset == 0)
            return info->dlpi_addr + segment.p_vaddr;
    }
    // When no segment maps offset 0, the image's load bias is used instead.
    return info->dlpi_addr;
}

int visitImage(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    // The loader lists the program itself first and without a name; dladdr on the program's own code names it.
    std::string name;
    if (search->first && (!info->dlpi_name || !*info->dlpi_name)) {
        Dl_info symbol {};
        // The name from dladdr is used only when its base equals this image's header, so it names
        // this image and not another.
        if (::dladdr(reinterpret_cast<void*>(&visitImage), &symbol) && symbol.dli_fbase
            && reinterpret_cast<std::uintptr_t>(symbol.dli_fbase) == headerAddress(info))
            name = resolvedPath(symbol.dli_fname);
        if (name.empty())
            name = resolvedPath("/proc/self/exe");
    } else {
        name = resolvedPath(info->dlpi_name);
    }
    search->first = false;
    if (!name.empty() && name == search->wanted) {
        search->found = headerAddress(info);
        // A nonzero return stops dl_iterate_phdr at the first match.
        return 1;
    }
    return 0;
}

} // namespace

std::optional<std::uintptr_t> LoadAddresses::headerAddressOfImage(const QString& path)
{
    Search search;
    search.wanted = resolvedPath(QFile::encodeName(path).constData());
    if (search.wanted.empty())
        return std::nullopt;
    ::dl_iterate_phdr(&visitImage, &search);
    return search.found;
}

QString LoadAddresses::dumpLoadAddresses2String(const BundleInfo& bundle)
{
    const QString identifier = bundle.identifier.isEmpty() ? QStringLiteral("unknown") : bundle.identifier;
    // This fixed initial value stays when the bundle has no executable path; a path that is not
    // loaded gives 0.
    std::uintptr_t address = 0xdeadbeaf;
    if (!bundle.executablePath.isEmpty())
        address = headerAddressOfImage(bundle.executablePath).value_or(0);
    return QStringLiteral("%1 : load address (0x%2)").arg(identifier, QString::number(quint64(address), 16));
}

} // namespace rw
