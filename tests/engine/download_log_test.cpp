// What the log says about downloads: each start, end and failure on a line of its own that names the record
// and the reason, and never a secret (the site's cookies, a signed address).

#include "QueueTestFixture.h"

#include "support/FileChecks.h"
#include "support/LogCapture.h"
#include "support/TestHttpServer.h"

using namespace rw;
using namespace rw::test;

namespace {

// Deadline for each waitUntil below; the bodies served are at most 256 KB from a local server.
constexpr int kDeadlineMs = 30000;

// The tests use controller, delegate, page and item() from EngineFixture, and add a local HTTP
// server started for each test.
class DownloadLogTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a server
        // that is not listening.
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        // The engine fixture is torn down first, while the server still answers, and the server is
        // stopped last.
        EngineFixture::TearDown();
        server.stop();
    }

    TestHttpServer server;
};

TEST_F(DownloadLogTest, EachDownloadIsExplainedAndNoSecretIsWritten)
{
    const QByteArray body = randomBytes(256 * 1024, 7);
    server.route("/fine.mp4", Reply::ok(body));
    server.route("/gone.mp4", Reply::withStatus(404));
    // Every cookie value carries the marker "SECRET" so the check at the end finds any that leak
    // into the log.
    delegate.setCookies(QStringLiteral("LOGIN_INFO=SECRETCOOKIE;SID=SECRETSID;"));
    // The signed query is added to both addresses so that neither the success lines nor the 404
    // line may repeat it.
    const QString signature = QStringLiteral("?expire=1999999999&signature=SECRETSIGNATURE&sig=SECRETSIG");

    // Started before the records are made, so their start lines are captured.
    LogCapture log;
    const DownloadItemPtr fine = item(QStringLiteral("Fine"), DownloadItemStateNotStarted, false);
    fine->resourceUrl = server.url(QStringLiteral("/fine.mp4")).toString() + signature;
    // Appears as "720p" in the start line checked below.
    fine->resolution = 720;
    const DownloadItemPtr gone = item(QStringLiteral("Gone"), DownloadItemStateNotStarted, false);
    gone->resourceUrl = server.url(QStringLiteral("/gone.mp4")).toString() + signature;

    controller.startDownloadOfItem(fine);
    controller.startDownloadOfItem(gone);
    ASSERT_TRUE(waitUntil([&] { return fine->currentState.load() == DownloadItemStateCompleted; }, kDeadlineMs));
    // A 404 leaves the record Suspended, which the expected error line ends with.
    ASSERT_TRUE(waitUntil([&] { return gone->currentState.load() == DownloadItemStateSuspended; }, kDeadlineMs));
    ASSERT_EQ(readFile(fine->pathToSavedFile), body);

    const QStringList lines = log.lines();
    const auto has = [&lines](const QString& wanted) {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) { return line.startsWith(wanted); });
    };
    // The package being written is the record's file name plus ".rw" in the page's folder.
    EXPECT_TRUE(
        has(QStringLiteral("Download started: Fine (mp4, 720p) into %1/Fine.mp4.rw").arg(page->loadingFolderPath)))
        << log.text().toStdString();
    EXPECT_TRUE(has(QStringLiteral("Download finished: Fine saved as %1").arg(fine->pathToSavedFile)))
        << log.text().toStdString();
    EXPECT_TRUE(has(QStringLiteral("Got server HTTP error #404: not found for Gone.mp4; suspended")))
        << log.text().toStdString();
    // Covers the cookie values and the signature parts of the query at once.
    EXPECT_FALSE(log.text().contains(QStringLiteral("SECRET"))) << log.text().toStdString();
    // Parentheses in a line must not be padded: "(mp4, 720p)" passes, "( mp4, 720p )" does not.
    EXPECT_FALSE(log.text().contains(QStringLiteral("( ")) || log.text().contains(QStringLiteral(" )")))
        << log.text().toStdString();
}

// A signed stream address that loses its connection is asked for again: the line says so with the address without
// its query, whose "sig" and "ip" are the signature and the user's address.
TEST_F(DownloadLogTest, ALostConnectionNamesTheAddressWithoutItsQuery)
{
    controller.linkRefresher = nullptr; // nothing to refresh the address from here
    LogCapture log;
    // Marked Downloading and put into the delegate's list, as a running record would be, before
    // its restart is asked for.
    const DownloadItemPtr lost = item(QStringLiteral("Lost"), DownloadItemStateDownloading, false);
    const QString address = server.url(QStringLiteral("/videoplayback")).toString();
    lost->resourceUrl = address + QStringLiteral("?expire=1999999999&ip=203.0.113.9&sig=SECRETSIG&itag=18");
    delegate.downloadsList.prepend(lost);
    // The error reported for a lost connection, with the domain and code the restart receives.
    controller.restartDownloadForItem(lost, StreamRole::Video,
        Error(QStringLiteral("NSURLErrorDomain"), -1005, QStringLiteral("The network connection was lost.")));
    // Runs the queued work so the restart's line is written before the log is read.
    drainMainQueue();
    // The line names the page's address and the stream address cut off before its "?".
    EXPECT_TRUE(log.lines().contains(QStringLiteral("oops... error (The network connection was lost.) for %1, will be "
                                                    "restarted of link...(resource url: %2)")
                                         .arg(page->pageUrl, address)))
        << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QStringLiteral("SECRETSIG"))) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QStringLiteral("203.0.113.9"))) << log.text().toStdString();
}

// A second copy of the same format is saved under a numbered name: what the log says about it names that file,
// never the first copy's.
TEST_F(DownloadLogTest, LinesAboutASecondCopyNameItsOwnFile)
{
    const QByteArray body = randomBytes(64 * 1024, 3);
    server.route("/clip.mp4", Reply::ok(body));
    TestHttpServer closed;
    ASSERT_TRUE(closed.start());
    // Started and stopped again to get an address on which nothing listens, so the second
    // download's connection is refused.
    const QString refused = closed.url(QStringLiteral("/clip.mp4")).toString();
    closed.stop();

    const DownloadItemPtr first = item(QStringLiteral("Clip(360p)"), DownloadItemStateNotStarted, false);
    first->resourceUrl = server.url(QStringLiteral("/clip.mp4")).toString();
    controller.startDownloadOfItem(first);
    ASSERT_TRUE(waitUntil([&] { return first->currentState.load() == DownloadItemStateCompleted; }, kDeadlineMs));

    // Started after the first copy completed, so only the second copy's lines are captured.
    LogCapture log;
    // The same title as the first record, so this copy is saved under the numbered name
    // "Clip(360p)1.mp4".
    const DownloadItemPtr second = item(QStringLiteral("Clip(360p)"), DownloadItemStateNotStarted, false);
    second->resourceUrl = refused;
    controller.startDownloadOfItem(second);
    // Any state other than Downloading counts as ended, since only the log lines are checked.
    ASSERT_TRUE(waitUntil([&] { return second->currentState.load() != DownloadItemStateDownloading; }, kDeadlineMs));
    const QStringList lines = log.lines();
    const auto failure = std::find_if(lines.cbegin(), lines.cend(),
        [](const QString& line) { return line.contains(QLatin1String("(with error: ")); });
    ASSERT_NE(failure, lines.cend()) << log.text().toStdString();
    // The failure line must name the numbered file, not "Clip(360p).mp4".
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Clip(360p)1.mp4: "))) << failure->toStdString();
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Nothing was received for Clip(360p)1.mp4; its empty package was removed.")))
        << log.text().toStdString();
}

} // namespace
