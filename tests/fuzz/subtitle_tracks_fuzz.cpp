#include "FuzzTarget.h"

#include "extraction/LinkSearch.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "model/VideoSites.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

namespace {

rw::LinkSearch* search = nullptr;

// A track's language code becomes part of a file name beside the download: one plain name part.
bool isPlainNamePart(const QString& key)
{
    const auto harmless = [](QChar c) { return c.isPrint() && !c.isSpace() && c != u'/' && c != u'\\'; };
    return !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), harmless) && !key.contains(QLatin1String(".."));
}

bool isTrackAddressOfTheSite(const QUrl& address)
{
    return address.isValid() && address.scheme() == QLatin1String("https") && rw::isFirstSiteUrl(address);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rw::fuzz::ensureApplication();
    static QTemporaryDir folder;
    static rw::UserDefaults store(folder.filePath(QStringLiteral("defaults.json")));
    rw::RWUserDefaults::useStore(&store);
    search = new rw::LinkSearch;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto container = rw::DownloadItem::create();
    container->pageUrl = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    container->dataSubTrack = rw::fuzz::bytes(data, size);
    search->parseSubtitleTrackList(container);
    // The list is read on a worker and its tracks are recorded by a call queued to the main thread.
    rw::fuzz::finishBackgroundWork();

    if (container->subtitleTracks.size() > rw::LinkSearch::kMaxSubtitleTracks)
        __builtin_trap();
    for (auto it = container->subtitleTracks.cbegin(); it != container->subtitleTracks.cend(); ++it) {
        if (!isPlainNamePart(it.key()) || !isTrackAddressOfTheSite(QUrl(it.value().toString(), QUrl::StrictMode)))
            __builtin_trap();
    }
    return 0;
}
