#pragma once

#include "platform/UrlConnection.h"

#include <atomic>
#include <optional>

namespace rw {

// Synchronous requests for worker threads (never the main thread): a local event loop over the
// worker's own network manager, with the idle time-out of the request and an optional cancel flag.
class BlockingHttp
{
public:
    struct Result
    {
        UrlResponse response;
        QByteArray body;
        std::optional<Error> error; // set on a transport failure or cancel (code -999); HTTP errors are responses

        bool ok() const { return !error && response.statusCode >= 200 && response.statusCode < 300; }
    };

    static Result perform(const UrlRequest& request, const std::atomic<bool>* cancelFlag = nullptr);
    static Result get(const QUrl& url, const std::atomic<bool>* cancelFlag = nullptr);
};

} // namespace rw
