#include "FuzzTarget.h"

#include "extraction/LinkSearch.h"
#include "extraction/SubtitleLoader.h"
#include "model/DownloadItem.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QUrl>

namespace {

rw::LinkSearch* search = nullptr;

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
    // Every recorded track is the site's own https address.
    for (const QVariant& address : container->subtitleTracks) {
        if (QUrl(address.toString()).scheme() != QLatin1String("https"))
            __builtin_trap();
    }
    return 0;
}
