#pragma once

#include "fetchcore/FetchcoreTypes.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace rw {

class DownloadItem;
class DownloadRootItem;

// Called on the main thread, possibly more than once per extraction (a second report follows when a
// later step adds links). A missing result means the extraction produced none.
using ExtractionCompletionBlock
    = std::function<void(const std::optional<ExtractionResult>& result, const std::optional<Error>& error)>;

// Base of the site extractors. Extractors are always held by std::shared_ptr: every request keeps its
// extractor alive until its callback has run, so its owner may drop an extractor at any time. After
// abandon() the extractor calls its completion no more and stops its requests.
class GenericExtractor : public std::enable_shared_from_this<GenericExtractor>
{
public:
    virtual ~GenericExtractor();

    // Stores the block and, unless abandoned, stops the requests of an earlier search and starts the site's
    // requests anew; returns at once.
    void extractVideoURLsWithCompletionBlock(ExtractionCompletionBlock completionBlock);
    // Drops the completion block and cancels running requests; late replies change nothing.
    virtual void abandon();
    bool isAbandoned() const { return m_abandoned; }

    // The page record of an address, created (untitled) when the page is not listed yet. Main thread.
    static std::shared_ptr<DownloadRootItem> fetchDownloadRootItem(const QString& address);

    // Asynchronous HEAD size probe of an item's resourceUrl; on a 2xx answer that finished without error
    // the item's totalExpectedBytes becomes the answer's length (-1 when none) and
    // "ChangeDataForDownloadItem" is posted. Anything else leaves the item untouched. Main thread.
    // probeEnded, when given, runs on the main thread once the probe is over, whatever its outcome (also when
    // no request was sent), so a caller can tell a silent failure from a probe still running.
    static void detectExpectedSizeForItem(
        const std::shared_ptr<DownloadItem>& item, std::function<void()> probeEnded = {});

    // Synchronous favicon lookup of a page; blocks, so it must run off the main thread.
    static QString separateFaviconUrlForPage(const QString& pageUrl);
    // The address of the page's icon as found in its HTML, or "" when none.
    static QString faviconUrlFromHtml(const QByteArray& html, const QUrl& pageUrl);

protected:
    GenericExtractor() = default;
    // Calls the completion block when one is set and the extractor was not abandoned.
    void report(const std::optional<ExtractionResult>& result, const std::optional<Error>& error) const;
    // A site's own requests. startRequests begins a search from a clean state; cancelRequests stops whatever
    // runs, so a second start never reports into the earlier search and an abandoned extractor goes quiet.
    virtual void startRequests() { }
    virtual void cancelRequests() { }

    ExtractionCompletionBlock m_completionBlock;
    bool m_abandoned = false;
};

// Installs the extraction layer's services into the model (the page records' favicon lookup). Called once
// by the application at start, before any page record asks for its favicon.
void installExtractionServices();

} // namespace rw
