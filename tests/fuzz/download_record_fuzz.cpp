#include "FuzzTarget.h"

#include "model/DownloadItem.h"

#include <QJsonDocument>
#include <QVariantMap>

// A stored record of the downloads list, as JSON, turned back into a record and written out again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    rw::fuzz::ensureApplication();
    const QVariant stored = QJsonDocument::fromJson(rw::fuzz::bytes(data, size)).toVariant();
    const QVariantList records = stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList { stored };
    for (const QVariant& record : records) {
        const auto item = rw::DownloadItem::itemFromDictionaryRepresentation(record.toMap());
        if (item)
            (void)item->dictionaryRepresentation();
    }
    return 0;
}
