// tools/extract: runs the site extractor that matches a page address, headless, and prints every report it
// makes as indented JSON. Requests honour REELWRIGHT_HOST_MAP, so fixture sites on 127.0.0.1 work too.

#include "extraction/DailymotionExtractor.h"
#include "extraction/GenericExtractor.h"
#include "extraction/VimeoExtractor.h"
#include "fetchcore/FetchcoreHelper.h"
#include "fetchcore/FetchcoreTypes.h"
#include "fetchcore/SiteAddresses.h"
#include "model/Utility.h"
#include "model/VideoSites.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Exit status: 0 when the last report carries a result, 1 when it carries an error, 2 for a bad
// command line or an address no extractor takes, 3 when no report arrives in time.
enum ExitCode : int {
    ExitResult = 0,
    ExitReportedError = 1,
    ExitUnsupported = 2,
    ExitTimedOut = 3,
};

// Writes the text as UTF-8 and a newline and flushes at once, so each report can be read while the
// tool is still waiting.
void printLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The error's domain, code and userInfo as a map that QJsonDocument can turn into JSON.
QVariantMap errorToVariantMap(const rw::Error& error)
{
    return { { QStringLiteral("domain"), error.domain }, { QStringLiteral("code"), error.code },
        { QStringLiteral("userInfo"), error.userInfo } };
}

// A report is taken as the last one when it carries an error or links. A result with no links may be
// followed by a second report once a later step (a stream playlist) has found them.
bool looksFinal(const std::optional<rw::ExtractionResult>& result, const std::optional<rw::Error>& error)
{
    // A result whose links are present but empty, with no error, is not final: the tool keeps
    // waiting. A report with neither result nor error is final.
    return error || !result || result->hasError() || (result->links && !result->links->isEmpty());
}

// The first site goes straight to the link library, which blocks; its dictionary is the one report. The
// library's event loops run this thread's timers, so the time-out can cancel it.
int runFirstSite(const QUrl& url, const QString& address, int timeoutSeconds)
{
    // The library is set up before the helper is made and cleaned after the last call, on every
    // path below.
    rw::FetchcoreHelper::globalInitialization();
    rw::FetchcoreHelper helper;
    // Starts without cookies.
    helper.setCookies(QString());
    bool timedOut = false;
    // Fires only while an event loop runs on this thread; it marks the time-out and cancels the
    // helper so the blocking call returns.
    QTimer::singleShot(timeoutSeconds * 1000, [&] {
        timedOut = true;
        helper.cancel();
    });

    using rw::fetchcore::SiteAddresses::listingPageFor;
    using rw::fetchcore::SiteAddresses::videoIdFromAddress;
    QVariant result;
    bool refused = false;
    // An address with no video id that still has a listing page is read as a playlist; any other
    // address as a single video.
    if (!videoIdFromAddress(url) && listingPageFor(url)) {
        if (const std::optional<rw::PlaylistLinks> links = helper.getAllUrlsForPlaylist(address))
            result = QVariantMap { { QStringLiteral("playlistUrl"), links->playlistUrl },
                { QStringLiteral("urls"), links->urls } };
    } else if (const std::optional<rw::ExtractionResult> links = helper.getAllLinksForVideo(address)) {
        result = links->toVariantMap();
        // A dictionary that carries an error still prints, but exits with 1.
        refused = links->hasError();
    }
    rw::FetchcoreHelper::globalCleaning();
    // After a time-out nothing goes to standard output, even if the call returned something.
    if (timedOut) {
        printLine(stderr, QStringLiteral("time-out: no result within %1 s").arg(timeoutSeconds));
        return ExitTimedOut;
    }
    // Always report 1, with error left null: this path places any error inside the result itself.
    const QVariantMap report { { QStringLiteral("report"), 1 }, { QStringLiteral("result"), result },
        { QStringLiteral("error"), QVariant() } };
    printLine(stdout, QString::fromUtf8(QJsonDocument::fromVariant(report).toJson(QJsonDocument::Indented)));
    // Exits 1 when the library returned nothing at all, as well as when its result holds an error.
    return result.isNull() || refused ? ExitReportedError : ExitResult;
}

// Picks the second- or third-site extractor when the address names a video; whenever it returns
// null it sets refusal to the reason printed by main.
std::shared_ptr<rw::GenericExtractor> extractorFor(const QUrl& url, const QString& address, QString* refusal)
{
    if (rw::isSecondSiteUrl(url)) {
        if (rw::VimeoExtractor::urlIncludesVideoID(address))
            return rw::VimeoExtractor::create(address);
        *refusal = QStringLiteral("second site: the address names no video");
        return nullptr;
    }
    if (rw::isThirdSiteUrl(url)) {
        if (rw::DailymotionExtractor::urlIncludesVideoID(address))
            return rw::DailymotionExtractor::create(address);
        *refusal = QStringLiteral("third site: the address names no video");
        return nullptr;
    }
    *refusal = QStringLiteral("no extractor for this address");
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("reelwright-extract"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs the matching site extractor on a page address and prints its reports as JSON."));
    parser.addHelpOption();
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
        QStringLiteral("Seconds to wait for the reports (default 60)."), QStringLiteral("seconds"),
        QStringLiteral("60"));
    parser.addOption(timeoutOption);
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("Address of a video page."));
    // QCommandLineParser::process exits by itself for --help and for unknown options.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    // Exactly one address is taken; none or several print the help text.
    if (positional.size() != 1) {
        printLine(stderr, parser.helpText());
        return ExitUnsupported;
    }
    bool timeoutOk = false;
    // Text that is not a number fails toInt, and 0 or a negative count is refused after it.
    const int timeoutSeconds = parser.value(timeoutOption).toInt(&timeoutOk);
    if (!timeoutOk || timeoutSeconds <= 0) {
        printLine(stderr, QStringLiteral("--timeout needs a positive number of seconds"));
        return ExitUnsupported;
    }

    const QString address = positional.first();
    const std::optional<QUrl> url = rw::Utility::createCorrectUrlFromString(address);
    // Only http and https addresses reach an extractor.
    if (!url || (url->scheme() != QLatin1String("http") && url->scheme() != QLatin1String("https"))) {
        printLine(stderr, QStringLiteral("not a web address: %1").arg(address));
        return ExitUnsupported;
    }

    // The first site takes the blocking path and never reaches the event loop below.
    if (rw::isFirstSiteUrl(*url))
        return runFirstSite(*url, address, timeoutSeconds);

    QString refusal;
    const std::shared_ptr<rw::GenericExtractor> extractor = extractorFor(*url, address, &refusal);
    if (!extractor) {
        printLine(stderr, refusal);
        return ExitUnsupported;
    }

    // exitCode starts at the time-out status, so a run ending with no report at all exits 3.
    int reports = 0;
    int exitCode = ExitTimedOut;
    bool finished = false;
    extractor->extractVideoURLsWithCompletionBlock(
        [&](const std::optional<rw::ExtractionResult>& result, const std::optional<rw::Error>& error) {
            ++reports;
            QVariantMap report { { QStringLiteral("report"), reports },
                { QStringLiteral("result"), result ? QVariant(result->toVariantMap()) : QVariant() },
                { QStringLiteral("error"), error ? QVariant(errorToVariantMap(*error)) : QVariant() } };
            printLine(stdout, QString::fromUtf8(QJsonDocument::fromVariant(report).toJson(QJsonDocument::Indented)));
            // Each report overwrites the status, so the last one decides: an empty-links result
            // followed by nothing exits 0 when the timer fires.
            exitCode = (error || (result && result->hasError())) ? ExitReportedError : ExitResult;
            if (looksFinal(result, error)) {
                finished = true;
                // Ends app.exec; when the report comes before the loop starts, finished stops the
                // loop from being entered.
                QCoreApplication::exit(exitCode);
            }
        });

    // Counted from the start, not from the last report; it ends the loop with the status of the
    // last report, or 3 when none came.
    QTimer::singleShot(timeoutSeconds * 1000, &app, [&] {
        if (reports == 0)
            printLine(stderr, QStringLiteral("time-out: no report within %1 s").arg(timeoutSeconds));
        else
            printLine(stderr, QStringLiteral("no further report within %1 s").arg(timeoutSeconds));
        QCoreApplication::exit(exitCode);
    });

    // A report made before the event loop runs cannot stop a loop that has not started yet.
    if (!finished)
        app.exec();
    // The extractor is abandoned before the tool returns, whichever way the loop ended.
    extractor->abandon();
    return exitCode;
}
