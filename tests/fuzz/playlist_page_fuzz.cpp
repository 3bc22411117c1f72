#include "FuzzTarget.h"

#include "fetchcore/InlineJsonScanner.h"
#include "fetchcore/PlaylistWalker.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace walker = rw::fetchcore::PlaylistWalker;
    const QByteArray page = rw::fuzz::bytes(data, size);
    // The page as the watch page carries it, and the same bytes as a continuation answer.
    if (const auto initial = rw::fetchcore::InlineJsonScanner::initialData(page))
        (void)walker::collect(*initial);
    (void)walker::collect(QJsonDocument::fromJson(page).object());
    return 0;
}
