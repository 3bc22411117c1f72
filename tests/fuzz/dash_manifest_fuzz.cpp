/*
 * Runs arbitrary bytes through the DASH manifest parser against a fixed manifest address, and
 * their first 64 bytes through the duration parser.
 */
#include "FuzzTarget.h"

#include "fetchcore/DashManifestParser.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray xml = rw::fuzz::bytes(data, size);
    (void)rw::fetchcore::DashManifestParser::parse(xml, QUrl(QStringLiteral("https://manifest.example.org/api/dash")));
    (void)rw::fetchcore::DashManifestParser::parseDuration(QString::fromUtf8(xml.left(64)));
    return 0;
}
