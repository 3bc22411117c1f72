/*
 * Runs arbitrary bytes as page HTML through the favicon finder for a fixed page address, then
 * parses its answer as a URL.
 */
#include "FuzzTarget.h"

#include "extraction/GenericExtractor.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString icon = rw::GenericExtractor::faviconUrlFromHtml(
        rw::fuzz::bytes(data, size), QUrl(QStringLiteral("https://www.example.org/videos/page.html")));
    (void)QUrl(icon).isValid();
    return 0;
}
