#include "FuzzTarget.h"

#include "fetchcore/InlineJsonScanner.h"
#include "fetchcore/PlayerResponseParser.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace parser = rw::fetchcore::PlayerResponseParser;
    const QJsonObject response = QJsonDocument::fromJson(rw::fuzz::bytes(data, size)).object();
    // No player script: ciphered formats are left out, as when the script cannot be read.
    auto parsed = parser::parse(
        response, [] { return nullptr; }, 1700000000);
    (void)parsed.toResult();
    parser::completeFromManifest(parsed, {}, 1700000000);
    parser::dropIncomplete(parsed);
    return 0;
}
