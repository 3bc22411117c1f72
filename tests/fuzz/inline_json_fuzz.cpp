#include "FuzzTarget.h"

#include "fetchcore/InlineJsonScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray page = rw::fuzz::bytes(data, size);
    namespace scanner = rw::fetchcore::InlineJsonScanner;
    (void)scanner::playerResponse(page);
    (void)scanner::initialData(page);
    // Every brace as a starting point: a cut object must lie inside the page and be brace-delimited.
    for (qsizetype at = page.indexOf('{'); at >= 0 && at < 4096; at = page.indexOf('{', at + 1)) {
        if (const auto object = scanner::cutObject(page, at)) {
            if (object->isEmpty() || object->front() != '{' || object->back() != '}'
                || object->data() < page.constData()
                || object->data() + object->size() > page.constData() + page.size())
                __builtin_trap();
        }
    }
    return 0;
}
