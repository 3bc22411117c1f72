#pragma once

#include "fetchcore/FetchcoreExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

#include <optional>

namespace rw::fetchcore {

// Finds the JSON objects a watch or list page assigns in its scripts ("var ytInitialPlayerResponse = {...};")
// and cuts each one out by matching braces outside of strings. A regular expression cannot do this: titles
// and descriptions routinely hold braces, quotes and "};".
namespace InlineJsonScanner {

// The text of the object whose "{" is at openBrace, up to its matching "}"; nothing when openBrace is not
// a "{" or the object never closes.
FETCHCORE_EXPORT std::optional<QByteArrayView> cutObject(QByteArrayView text, qsizetype openBrace);
// The first object assigned to the variable `name` ("name = {", "var name = {", "window["name"] = {") that
// parses as JSON.
FETCHCORE_EXPORT std::optional<QJsonObject> findAssignedObject(QByteArrayView page, QByteArrayView name);

FETCHCORE_EXPORT std::optional<QJsonObject> playerResponse(QByteArrayView page);
FETCHCORE_EXPORT std::optional<QJsonObject> initialData(QByteArrayView page);

} // namespace InlineJsonScanner

} // namespace rw::fetchcore
