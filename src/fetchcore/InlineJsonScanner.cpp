#include "fetchcore/InlineJsonScanner.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace rw::fetchcore::InlineJsonScanner {

namespace {

constexpr int kMaximumAssignmentsTried = 8;

bool isIdentifierChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpaces(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// Where the "{" of an assignment to the name found at `at` stands, or -1 when this is no assignment
// (a read such as "ytInitialPlayerResponse.streamingData", a longer name, a comparison).
qsizetype assignedBraceAfter(QByteArrayView text, qsizetype at, qsizetype nameSize)
{
    if (at > 0 && isIdentifierChar(text[at - 1]))
        return -1;
    qsizetype next = at + nameSize;
    if (next < text.size() && isIdentifierChar(text[next]))
        return -1;
    // window["name"] = {...}
    if (next + 1 < text.size() && (text[next] == '"' || text[next] == '\'') && text[next + 1] == ']')
        next += 2;
    next = skipSpaces(text, next);
    if (next >= text.size() || text[next] != '=' || (next + 1 < text.size() && text[next + 1] == '='))
        return -1;
    next = skipSpaces(text, next + 1);
    if (next >= text.size() || text[next] != '{')
        return -1;
    return next;
}

} // namespace

std::optional<QByteArrayView> cutObject(QByteArrayView text, qsizetype openBrace)
{
    if (openBrace < 0 || openBrace >= text.size() || text[openBrace] != '{')
        return std::nullopt;
    qsizetype depth = 0;
    bool inString = false;
    const char* data = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = openBrace; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character, whatever it is, never ends the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return c == '}' ? std::optional(text.sliced(openBrace, i - openBrace + 1)) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QJsonObject> findAssignedObject(QByteArrayView page, QByteArrayView name)
{
    if (name.isEmpty())
        return std::nullopt;
    // Each cut may run to the end of the page; a real page assigns the object once or twice, so a page full of
    // assignments that never close or parse is given up on instead of being scanned once per assignment.
    int cutsLeft = kMaximumAssignmentsTried;
    for (qsizetype at = page.indexOf(name); at >= 0; at = page.indexOf(name, at + name.size())) {
        const qsizetype brace = assignedBraceAfter(page, at, name.size());
        if (brace < 0)
            continue;
        if (cutsLeft-- == 0)
            return std::nullopt;
        const std::optional<QByteArrayView> object = cutObject(page, brace);
        if (!object)
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(object->toByteArray(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            return document.object();
    }
    return std::nullopt;
}

std::optional<QJsonObject> playerResponse(QByteArrayView page)
{
    return findAssignedObject(page, "ytInitialPlayerResponse");
}

std::optional<QJsonObject> initialData(QByteArrayView page)
{
    return findAssignedObject(page, "ytInitialData");
}

} // namespace rw::fetchcore::InlineJsonScanner
