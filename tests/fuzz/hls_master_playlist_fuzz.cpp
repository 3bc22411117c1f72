/*
 * Reads arbitrary UTF-8 as a master playlist relative to a fixed manifest address, and traps on
 * any non-empty variant address whose scheme is neither http nor https.
 */
#include "FuzzTarget.h"

#include "extraction/DailymotionExtractor.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(rw::fuzz::bytes(data, size));
    QList<rw::MediaLink> links;
    rw::DailymotionExtractor::addVariantsOfMasterPlaylist(
        text, QUrl(QStringLiteral("https://www.dailymotion.com/cdn/manifest/video/x8abc.m3u8")), links);
    for (const auto& link : links) {
        const QString scheme = QUrl(link.url).scheme();
        if (!link.url.isEmpty() && scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            __builtin_trap();
    }
    return 0;
}
