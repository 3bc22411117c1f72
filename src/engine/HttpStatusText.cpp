/*
 * Turns an HTTP status code into a lower-case reason phrase for error texts. A fixed table of
 * known codes is scanned for an exact match. A code missing from the table gets the phrase of its
 * hundred range, so 499 reads as client error.
 */
#include "engine/HttpStatusText.h"

#include <array>
#include <utility>

namespace rw {

QString HttpStatusText::localizedStringForStatusCode(int status)
{
    // The entries number exactly 50, matching the array size. Adding one means raising the size; a
    // shorter list would be padded with code 0 entries that a status of 0 would match.
    static constexpr std::array<std::pair<int, const char*>, 50> kPhrases { {
        { 100, "continue" },
        { 101, "switching protocols" },
        { 200, "no error" },
        { 201, "created" },
        { 202, "accepted" },
        { 203, "non-authoritative information" },
        { 204, "no content" },
        { 205, "reset content" },
        { 206, "partial content" },
        { 300, "multiple choices" },
        { 301, "moved permanently" },
        { 302, "found" },
        { 303, "see other" },
        { 304, "unmodified" },
        { 305, "needs proxy" },
        { 307, "redirected" },
        { 308, "permanent redirect" },
        { 400, "bad request" },
        { 401, "unauthorized" },
        { 402, "payment required" },
        { 403, "forbidden" },
        { 404, "not found" },
        { 405, "method not allowed" },
        { 406, "unacceptable" },
        { 407, "proxy authentication required" },
        { 408, "request timed out" },
        { 409, "conflict" },
        { 410, "no longer exists" },
        { 411, "length required" },
        { 412, "precondition failed" },
        { 413, "request too large" },
        { 414, "requested URL too long" },
        { 415, "unsupported media type" },
        { 416, "requested range not satisfiable" },
        { 417, "expectation failed" },
        { 418, "I'm a teapot" },
        { 421, "misdirected request" },
        { 422, "unprocessable entity" },
        { 423, "locked" },
        { 424, "failed dependency" },
        { 428, "precondition required" },
        { 429, "too many requests" },
        { 431, "request header fields too large" },
        { 451, "unavailable for legal reasons" },
        { 500, "internal server error" },
        { 501, "unimplemented" },
        { 502, "bad gateway" },
        { 503, "service unavailable" },
        { 504, "gateway timed out" },
        { 505, "unsupported version" },
    } };
    // A linear scan over 50 entries: 404 matches and returns not found, while 420 finds nothing
    // and falls through to the range checks.
    for (const auto& [code, phrase] : kPhrases) {
        if (code == status)
            return QString::fromLatin1(phrase);
    }
    // Unknown codes fall back to the phrase of their class, as the platform does.
    if (status >= 100 && status < 200)
        return QStringLiteral("informational");
    if (status >= 200 && status < 300)
        return QStringLiteral("success");
    if (status >= 300 && status < 400)
        return QStringLiteral("redirected");
    if (status >= 400 && status < 500)
        return QStringLiteral("client error");
    if (status >= 500 && status < 600)
        return QStringLiteral("server error");
    // Codes below 100 or from 600 up, such as 0, negatives or 999, also read as server error.
    return QStringLiteral("server error");
}

} // namespace rw
