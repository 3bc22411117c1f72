/*
 * Drives UrlConnection against a local TestHttpServer and checks the exact callback sequences for
 * plain, error, range, HEAD, dropped, stalled, cancelled and paused transfers. It also covers host
 * mapping, redirects, cookies, BlockingHttp on worker threads, CookieJar change signals,
 * UrlResponse name and type parsing, and HostMap parsing. Recorder turns callbacks into an event
 * list that folds consecutive data chunks into one "data" entry. The Network fixture starts the
 * server and resets the host map, the forced offline state and the shared cookie jar before each
 * test. Tests wait by spinning the event loop, and drainWithAnotherTransfer runs one full extra
 * request, so anything a connection still had queued has arrived before events are checked.
 */
#include <gtest/gtest.h>

#include "platform/BlockingHttp.h"
#include "platform/CookieJar.h"
#include "platform/HostMap.h"
#include "platform/Reachability.h"
#include "platform/UrlConnection.h"
#include "support/TestHttpServer.h"

#include <QNetworkCookie>
#include <QTest>
#include <QThreadPool>

#include <optional>
#include <thread>

using namespace rw;
using rw::test::Reply;
using rw::test::TestHttpServer;

namespace {

// Every byte is computed as 'a' + (i*7 + i/251) % 26, e.g. i=0 gives 'a', i=3 gives 'v', i=251
// gives 'q'. The i/251 term shifts the cycle every 251 bytes, so a chunk delivered twice or out of
// place changes the comparison.
QByteArray patternBody(int size)
{
    // Uninitialized skips zero-filling, since the loop writes every byte.
    QByteArray body(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return body;
}

// Records what a connection reports, in order, so tests can check the exact sequence.
struct Recorder
{
    // Consecutive data callbacks add a single "data" entry, so a body split over many reads still
    // reads as response, data, finish.
    QStringList events;
    UrlResponse response;
    QByteArray body;
    std::optional<Error> error;
    // Runs once: std::exchange clears it before the call, so callbacks the hook itself triggers
    // cannot run it again.
    std::function<void()> afterFirstData;
    // One entry per data callback, unlike events, so tests can count deliveries and bound chunk
    // sizes.
    QList<qsizetype> chunkSizes;

    // The lambdas capture this, so the Recorder must stay at one address for as long as its
    // connection can still call back.
    UrlConnection::Callbacks callbacks()
    {
        UrlConnection::Callbacks callbacks;
        callbacks.didReceiveResponse = [this](const UrlResponse& r) {
            events << QStringLiteral("response");
            response = r;
        };
        callbacks.didReceiveData = [this](const QByteArray& data) {
            if (events.isEmpty() || events.last() != QLatin1String("data"))
                events << QStringLiteral("data");
            body += data;
            chunkSizes << data.size();
            if (auto hook = std::exchange(afterFirstData, nullptr))
                hook();
        };
        callbacks.didFinishLoading = [this] { events << QStringLiteral("finish"); };
        callbacks.didFailWithError = [this](const Error& e) {
            events << QStringLiteral("fail");
            error = e;
        };
        return callbacks;
    }

    bool ended() const { return events.contains(QLatin1String("finish")) || events.contains(QLatin1String("fail")); }
    bool waitEnded(int timeoutMs = 10000)
    {
        // qWaitFor processes events while polling, which is how callbacks reach this thread; it
        // returns false on timeout.
        return QTest::qWaitFor([this] { return ended(); }, timeoutMs);
    }
};

class Network : public ::testing::Test
{
protected:
    // ASSERT here stops the test if the server cannot start. An empty host map string turns
    // mapping off, and the cookie jar is shared across tests, so all three are reset.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        HostMap::setForTesting(QString());
        Reachability::setForcedOfflineForTesting(false);
        CookieJar::shared()->clear();
    }
    // Restores the globals so tests outside this fixture never see a mapping or a forced offline
    // state.
    void TearDown() override
    {
        HostMap::setForTesting(QString());
        Reachability::setForcedOfflineForTesting(false);
    }

    // Runs one request to its end on this thread.
    Recorder fetch(UrlRequest request)
    {
        Recorder recorder;
        // The handle only lives in this call; EXPECT rather than ASSERT lets the caller still
        // inspect a partial recorder after a timeout.
        const auto connection = UrlConnection::start(request, recorder.callbacks());
        EXPECT_TRUE(recorder.waitEnded()) << request.url.toString().toStdString();
        return recorder;
    }

    // Everything a connection could still have queued is delivered by the time a later transfer ends.
    void drainWithAnotherTransfer()
    {
        server.route("/drain", Reply::ok("x"));
        EXPECT_EQ(fetch(UrlRequest(server.url("/drain"))).events, QStringList({ "response", "data", "finish" }));
    }

    // Builds "host=target,host=target", the same comma-separated form HostMap::parse reads below.
    void mapHosts(const QStringList& hosts)
    {
        QStringList entries;
        for (const QString& host : hosts)
            entries << host + u'=' + server.hostMapTarget();
        HostMap::setForTesting(entries.join(u','));
    }

    TestHttpServer server;
};

TEST_F(Network, HttpErrorsArriveAsResponsesWithBodyThenFinish)
{
    // HTTP error statuses are not failures: the error page arrives as data followed by finish, and
    // no Error is set.
    for (const int status : { 403, 404, 500, 503 }) {
        server.route("/error", Reply::withStatus(status, "error page " + QByteArray::number(status)));
        const Recorder r = fetch(UrlRequest(server.url("/error")));
        EXPECT_EQ(r.events, QStringList({ "response", "data", "finish" })) << status;
        EXPECT_EQ(r.response.statusCode, status);
        EXPECT_EQ(r.body, "error page " + QByteArray::number(status));
        EXPECT_FALSE(r.error);
    }
}

TEST_F(Network, SuccessfulBodyArrivesWholeWithItsLengthAndFinalAddress)
{
    // 300000 bytes is large enough to arrive over several reads, yet events must still show a
    // single "data".
    const QByteArray body = patternBody(300000);
    server.route("/file.mp4", Reply::ok(body, "video/mp4; codecs=\"avc1\""));
    const Recorder r = fetch(UrlRequest(server.url("/file.mp4?x=1")));
    EXPECT_EQ(r.events, QStringList({ "response", "data", "finish" }));
    EXPECT_EQ(r.response.expectedContentLength, body.size());
    // mimeType drops the parameters after the semicolon.
    EXPECT_EQ(r.response.mimeType(), "video/mp4");
    EXPECT_EQ(r.response.url, server.url("/file.mp4?x=1"));
    EXPECT_TRUE(r.body == body);
}

TEST_F(Network, RequestSendsIdentityEncodingAndKeepsCallerHeaders)
{
    server.route("/h", Reply::ok("ok"));
    UrlRequest request(server.url("/h"));
    // The caller's Accept-Encoding is replaced with identity, while other caller headers are sent
    // unchanged.
    request.setHeader("Accept-Encoding", "gzip, br");
    request.setHeader("User-Agent", "Reelwright-Test/1");
    request.setHeader("Range", "bytes=0-");
    fetch(request);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
    EXPECT_EQ(requests[0].header("User-Agent"), "Reelwright-Test/1");
    EXPECT_EQ(requests[0].header("Range"), "bytes=0-");
}

// Header values often carry text from pages (titles in a Referer, a stored cookie string): a line break in
// one must not add headers of its own to the request.
TEST_F(Network, LineBreaksInHeadersCannotAddHeaders)
{
    server.route("/h", Reply::ok("ok"));
    UrlRequest request(server.url("/h"));
    request.setHeader("Referer", "http://page.example/\r\nX-Injected: value");
    request.setHeader("Cookie", "a=1\nX-Injected-Cookie: 1");
    request.setHeader("X-Name\r\nX-Injected-Name", "1");
    request.setHeader("User-Agent", "Reelwright-Test/1");
    const Recorder r = fetch(request);
    EXPECT_EQ(r.events, QStringList({ "response", "data", "finish" }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    // Names are lowered before the check, so a smuggled header in any case is caught.
    for (const auto& [name, value] : requests[0].headers)
        EXPECT_FALSE(name.toLower().startsWith("x-injected")) << name.constData() << ": " << value.constData();
    EXPECT_EQ(requests[0].header("User-Agent"), "Reelwright-Test/1");
}

TEST_F(Network, BodiesWithoutUsableLengthArriveWholeWithUnknownLength)
{
    const QByteArray body = patternBody(70000);
    // Neither reply gives a usable Content-Length, so expectedContentLength must be -1 while the
    // body still arrives whole.
    Reply chunked = Reply::ok(body);
    chunked.chunked = true;
    Reply closeDelimited = Reply::ok(body);
    closeDelimited.noContentLength = true;
    for (const auto& [name, reply] : { std::pair { "chunked", chunked }, std::pair { "close", closeDelimited } }) {
        server.route("/body", reply);
        const Recorder r = fetch(UrlRequest(server.url("/body")));
        EXPECT_EQ(r.events, QStringList({ "response", "data", "finish" })) << name;
        EXPECT_EQ(r.response.expectedContentLength, -1) << name;
        EXPECT_TRUE(r.body == body) << name;
    }
}

TEST_F(Network, RangeAnswersReachCallbacksAsSent)
{
    const QByteArray body = patternBody(5000);
    server.route("/r", Reply::ok(body));
    Reply ignoring = Reply::ok(body);
    ignoring.ignoreRange = true;
    server.route("/ignore", ignoring);

    struct Case
    {
        const char* path;
        QByteArray range;
        int status;
        QByteArray contentRange;
        QByteArray expectedBody;
    };
    // The expected length is the expected body size: 5000-1000 gives 4000, and 10-19 is inclusive,
    // giving 10. A start at 5000 is past the end and gets 416 with an empty body. /ignore answers
    // 200 with the whole body and no Content-Range.
    const Case cases[] = {
        { "/r", "bytes=1000-", 206, "bytes 1000-4999/5000", body.mid(1000) },
        { "/r", "bytes=10-19", 206, "bytes 10-19/5000", body.mid(10, 10) },
        { "/r", "bytes=5000-", 416, "bytes */5000", {} },
        { "/ignore", "bytes=1000-", 200, {}, body },
    };
    for (const Case& c : cases) {
        UrlRequest request(server.url(QString::fromLatin1(c.path)));
        request.setHeader("Range", c.range);
        const Recorder r = fetch(request);
        // Only the last event is checked, since the empty 416 body may send no data callback.
        EXPECT_EQ(r.events.last(), "finish") << c.range.constData();
        EXPECT_EQ(r.response.statusCode, c.status) << c.range.constData();
        EXPECT_EQ(r.response.header("Content-Range"), c.contentRange) << c.range.constData();
        EXPECT_EQ(r.response.expectedContentLength, c.expectedBody.size()) << c.range.constData();
        EXPECT_TRUE(r.body == c.expectedBody) << c.range.constData();
    }
}

TEST_F(Network, HeadGivesLengthWithoutBodyAndRefusedHeadIsAnAnswer)
{
    Reply reply = Reply::ok(patternBody(1234));
    server.route("/probe", reply);
    reply.refuseHead = true;
    server.route("/nohead", reply);

    const Recorder probe = fetch(UrlRequest(server.url("/probe"), "HEAD"));
    // HEAD gives no data event, yet the length still comes from Content-Length.
    EXPECT_EQ(probe.events, QStringList({ "response", "finish" }));
    EXPECT_EQ(probe.response.expectedContentLength, 1234);

    const Recorder refused = fetch(UrlRequest(server.url("/nohead"), "HEAD"));
    EXPECT_EQ(refused.events, QStringList({ "response", "finish" }));
    // A 405 refusal is delivered as an ordinary response, not as a failure.
    EXPECT_EQ(refused.response.statusCode, 405);
}

TEST_F(Network, DroppedConnectionFailsOnceWithConnectionLost)
{
    Reply reply = Reply::ok(patternBody(200000));
    // The server cuts the connection after 50000 of the 200000 bytes.
    reply.dropAfter = 50000;
    server.route("/drop", reply);
    Recorder r = fetch(UrlRequest(server.url("/drop")));
    // Draining first means a late second failure or finish would show up in events.
    drainWithAnotherTransfer();
    EXPECT_EQ(r.events, QStringList({ "response", "data", "fail" }));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, kUrlErrorDomain);
    EXPECT_EQ(r.error->code, UrlErrorNetworkConnectionLost);
    EXPECT_EQ(r.error->userInfo.value("NSErrorFailingURLStringKey").toString(), server.url("/drop").toString());
    EXPECT_LE(r.body.size(), 50000);
}

TEST_F(Network, IdleStallTimesOut)
{
    Reply reply = Reply::ok(patternBody(100000));
    // After 1000 bytes the server sends nothing more; timeoutSeconds is measured from the last
    // activity, so this ends with a timeout after about a second.
    reply.stallAfter = 1000;
    server.route("/stall", reply);
    UrlRequest request(server.url("/stall"));
    request.timeoutSeconds = 1;
    const Recorder r = fetch(request);
    EXPECT_EQ(r.events, QStringList({ "response", "data", "fail" }));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->code, UrlErrorTimedOut);
    EXPECT_FALSE(r.error->localizedDescription().isEmpty());
}

TEST_F(Network, CancelDeliversNothing)
{
    // The stall after 20000 bytes keeps these transfers running until they are cancelled.
    Reply stalled = Reply::ok(patternBody(100000));
    stalled.stallAfter = 20000;
    server.route("/stall", stalled);

    // Cancelled right away, from inside the first data callback, and from outside once data has flowed.
    Recorder immediate;
    // Cancelled before the event loop ever runs, so not even the response may arrive.
    UrlConnection::start(UrlRequest(server.url("/stall")), immediate.callbacks())->cancel();

    Recorder inside;
    std::shared_ptr<UrlConnection> insideConnection;
    // The lambda captures insideConnection by reference and sees the handle assigned on the next
    // line; this relies on no data callback running before start returns.
    inside.afterFirstData = [&] { insideConnection->cancel(); };
    insideConnection = UrlConnection::start(UrlRequest(server.url("/stall")), inside.callbacks());

    Recorder outside;
    const auto outsideConnection = UrlConnection::start(UrlRequest(server.url("/stall")), outside.callbacks());
    // Waits until outside has everything sent before the stall and inside has recorded response
    // and data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outside.body.size() >= 20000 && inside.events.size() == 2; }, 10000));
    outsideConnection->cancel();
    // Snapshots taken right after the cancels; after the drain, both lists must be unchanged.
    const QStringList insideSoFar = inside.events;
    const QStringList outsideSoFar = outside.events;

    Recorder badScheme;
    // An unsupported scheme fails only later from the event loop, as a later test shows, so
    // cancelling now must suppress that failure too.
    UrlConnection::start(UrlRequest(QUrl("ftp://example.com/x")), badScheme.callbacks())->cancel();

    drainWithAnotherTransfer();
    EXPECT_TRUE(immediate.events.isEmpty());
    EXPECT_EQ(insideSoFar, QStringList({ "response", "data" }));
    EXPECT_EQ(inside.events, insideSoFar);
    EXPECT_EQ(outside.events, outsideSoFar);
    EXPECT_FALSE(outsideConnection->isRunning());
    EXPECT_TRUE(badScheme.events.isEmpty());
}

// A connection that pauses itself in its first data callback, as a reader that falls behind does.
struct PausedTransfer
{
    Recorder recorder;
    std::shared_ptr<UrlConnection> connection;

    // The hook reads connection through this, so a PausedTransfer must not be moved after
    // construction; the hook is set before start so it is in place for the first data.
    explicit PausedTransfer(const UrlRequest& request)
    {
        recorder.afterFirstData = [this] { connection->setReadingPaused(true); };
        connection = UrlConnection::start(request, recorder.callbacks());
    }
    bool waitPaused()
    {
        // Waits for the first chunk, after which the hook has already paused the connection.
        return QTest::qWaitFor([this] { return !recorder.chunkSizes.isEmpty(); }, 10000);
    }
};

TEST_F(Network, PausedConnectionHoldsItsBytesAndResumesByteExactWithTheEndLast)
{
    // A body the client buffers whole while paused, and one far larger than the bounded buffer.
    for (const int size : { 150000, 24 * 1024 * 1024 }) {
        const QByteArray body = patternBody(size);
        server.route("/body", Reply::ok(body));
        PausedTransfer paused(UrlRequest(server.url("/body")));
        ASSERT_TRUE(paused.waitPaused()) << size;
        const qsizetype firstChunk = paused.recorder.body.size();
        EXPECT_TRUE(paused.connection->isReadingPaused());

        // Another whole transfer gives the paused one every chance to deliver data or its end.
        drainWithAnotherTransfer();
        EXPECT_EQ(paused.recorder.events, QStringList({ "response", "data" })) << size;
        EXPECT_EQ(paused.recorder.body.size(), firstChunk) << size;

        // Resuming must not deliver inside the call, so the chunk count stays the same until the
        // event loop runs.
        const qsizetype chunksBefore = paused.recorder.chunkSizes.size();
        paused.connection->setReadingPaused(false);
        EXPECT_EQ(paused.recorder.chunkSizes.size(), chunksBefore) << "resuming delivers from the event loop";
        ASSERT_TRUE(paused.recorder.waitEnded(20000)) << size;
        EXPECT_EQ(paused.recorder.events, QStringList({ "response", "data", "finish" })) << size;
        EXPECT_TRUE(paused.recorder.body == body) << size;
        // However far Qt read ahead, no callback hands over more than one buffer.
        for (const qsizetype chunk : paused.recorder.chunkSizes)
            EXPECT_LE(chunk, UrlConnection::kReadBufferSize) << size;
    }
}

TEST_F(Network, CancelWhilePausedOrBeforeTheResumeRunsDeliversNothing)
{
    server.route("/body", Reply::ok(patternBody(4 * 1024 * 1024)));
    PausedTransfer whilePaused { UrlRequest(server.url("/body")) };
    PausedTransfer resumedThenCancelled { UrlRequest(server.url("/body")) };
    ASSERT_TRUE(whilePaused.waitPaused());
    ASSERT_TRUE(resumedThenCancelled.waitPaused());
    drainWithAnotherTransfer();

    whilePaused.connection->cancel();
    // Resuming queues delivery for the event loop; cancelling before it runs must drop it, so only
    // the first chunk is ever seen.
    resumedThenCancelled.connection->setReadingPaused(false);
    resumedThenCancelled.connection->cancel();
    drainWithAnotherTransfer();
    EXPECT_EQ(whilePaused.recorder.events, QStringList({ "response", "data" }));
    EXPECT_EQ(resumedThenCancelled.recorder.events, QStringList({ "response", "data" }));
    EXPECT_EQ(resumedThenCancelled.recorder.chunkSizes.size(), 1);
    EXPECT_FALSE(whilePaused.connection->isRunning());
}

TEST_F(Network, PausedConnectionDoesNotTimeOut)
{
    const QByteArray body = patternBody(4 * 1024 * 1024);
    server.route("/body", Reply::ok(body));
    UrlRequest request(server.url("/body"));
    // A one-second time-out that a paused connection must not apply while it is paused.
    request.timeoutSeconds = 1;
    PausedTransfer paused(request);
    ASSERT_TRUE(paused.waitPaused());

    // A stalled transfer with a longer time-out started after the pause: once it has timed out, the paused
    // one has been quiet for longer than its own time-out.
    Reply stalled = Reply::ok(patternBody(100000));
    stalled.stallAfter = 1000;
    server.route("/stall", stalled);
    UrlRequest stalledRequest(server.url("/stall"));
    // Two seconds is longer than the paused request's one second, so when this transfer times out
    // the paused one has been idle past its own limit.
    stalledRequest.timeoutSeconds = 2;
    const Recorder timedOut = fetch(stalledRequest);
    ASSERT_TRUE(timedOut.error);
    ASSERT_EQ(timedOut.error->code, UrlErrorTimedOut);
    EXPECT_EQ(paused.recorder.events, QStringList({ "response", "data" }));

    paused.connection->setReadingPaused(false);
    ASSERT_TRUE(paused.recorder.waitEnded());
    EXPECT_EQ(paused.recorder.events, QStringList({ "response", "data", "finish" }));
    EXPECT_TRUE(paused.recorder.body == body);
}

TEST_F(Network, RunningConnectionOutlivesItsLastHandle)
{
    server.route("/f", Reply::ok(patternBody(100000)));
    Recorder r;
    // The returned handle is dropped at once; the connection must keep running and still deliver
    // every callback.
    UrlConnection::start(UrlRequest(server.url("/f")), r.callbacks());
    ASSERT_TRUE(r.waitEnded());
    EXPECT_EQ(r.events, QStringList({ "response", "data", "finish" }));
    EXPECT_EQ(r.body.size(), 100000);
}

TEST_F(Network, UnsupportedSchemesFailAsynchronouslyWithoutRequest)
{
    // An empty address counts as unsupported too.
    for (const char* address : { "ftp://example.com/file", "file:///etc/passwd", "javascript:alert(1)", "" }) {
        Recorder r;
        UrlConnection::start(UrlRequest(QUrl(QString::fromLatin1(address))), r.callbacks());
        // Nothing is delivered from inside start; the failure arrives later through the event
        // loop.
        EXPECT_TRUE(r.events.isEmpty()) << address;
        ASSERT_TRUE(r.waitEnded()) << address;
        EXPECT_EQ(r.events, QStringList({ "fail" })) << address;
        EXPECT_EQ(r.error->code, UrlErrorUnsupportedUrl) << address;
    }
    // None of these addresses may reach the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Network, TransportFailuresMapToTheirCodes)
{
    // Starting and then stopping a server yields an address where nothing listens, so the
    // connection is refused.
    TestHttpServer closed;
    ASSERT_TRUE(closed.start());
    const QUrl refused = closed.url("/x");
    closed.stop();

    const Recorder refusedResult = fetch(UrlRequest(refused));
    EXPECT_EQ(refusedResult.events, QStringList({ "fail" }));
    EXPECT_EQ(refusedResult.error->code, UrlErrorCannotConnectToHost);

    // The .invalid domain never resolves, which gives CannotFindHost.
    const Recorder unknownHost = fetch(UrlRequest(QUrl("http://no-such-host.invalid/")));
    EXPECT_EQ(unknownHost.error->code, UrlErrorCannotFindHost);

    // When forced offline, the same refused address reports NotConnectedToInternet instead of
    // CannotConnectToHost.
    Reachability::setForcedOfflineForTesting(true);
    const Recorder offline = fetch(UrlRequest(refused));
    EXPECT_EQ(offline.error->code, UrlErrorNotConnectedToInternet);
}

TEST_F(Network, MappedHostReachesLocalServerWithOriginalHostAndAddress)
{
    mapHosts({ "www.example.com", "secure.example.com" });
    server.route("/watch", Reply::ok("page"));

    const Recorder plain = fetch(UrlRequest(QUrl("http://www.example.com/watch?v=abc")));
    EXPECT_EQ(plain.body, "page");
    // The response keeps the original host, not the local target the map sent it to.
    EXPECT_EQ(plain.response.url, QUrl("http://www.example.com/watch?v=abc"));

    // An uppercase host still matches. The map turns https into http to reach the plain local
    // server, yet the response keeps the https scheme.
    const Recorder secure = fetch(UrlRequest(QUrl("https://SECURE.example.com/watch?v=def")));
    EXPECT_EQ(secure.body, "page");
    EXPECT_EQ(secure.response.url.host(), "secure.example.com");
    EXPECT_EQ(secure.response.url.scheme(), "https");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The Host header carries the original host, and the request path keeps the query.
    EXPECT_EQ(requests[0].header("Host"), "www.example.com");
    EXPECT_EQ(requests[0].path, "/watch?v=abc");
    EXPECT_EQ(requests[1].header("Host"), "secure.example.com");
    EXPECT_EQ(requests[1].path, "/watch?v=def");
}

TEST_F(Network, RedirectsAcrossMappedHostsEndAtTheOriginalFormAddress)
{
    mapHosts({ "a.example.com", "b.example.com" });
    // /start redirects only when Host is a.example.com and otherwise answers 400, so the first hop
    // must send the original host.
    server.route("/start", [](const rw::test::Request& request) {
        return request.header("Host") == "a.example.com" ? Reply::redirect(302, "http://b.example.com/next")
                                                         : Reply::withStatus(400);
    });
    // A relative redirect, resolved against b.example.com.
    server.route("/next", Reply::redirect(301, "/final?k=v"));
    server.route(
        "/final", [](const rw::test::Request& request) { return Reply::ok("landed at " + request.header("Host")); });

    UrlRequest request(QUrl("http://a.example.com/start"));
    request.setHeader("Cookie", "secret=1");
    const Recorder r = fetch(request);
    EXPECT_EQ(r.events, QStringList({ "response", "data", "finish" }));
    EXPECT_EQ(r.body, "landed at b.example.com");
    EXPECT_EQ(r.response.url, QUrl("http://b.example.com/final?k=v"));

    const auto requests = server.requests();
    // Three requests, one for each hop.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].header("Cookie"), "secret=1");
    // The caller's cookie was for a.example.com and must not follow the redirect to another host.
    EXPECT_TRUE(requests[1].header("Cookie").isEmpty());
    EXPECT_EQ(requests[2].path, "/final?k=v");
}

TEST_F(Network, RedirectLoopsAndForeignSchemesFail)
{
    server.route("/loop", Reply::redirect(302, "/loop"));
    server.route("/ftp", Reply::redirect(302, "ftp://example.com/file"));
    const Recorder loop = fetch(UrlRequest(server.url("/loop")));
    EXPECT_EQ(loop.events, QStringList({ "fail" }));
    EXPECT_EQ(loop.error->code, UrlErrorTooManyRedirects);
    // Eleven requests reach the server, the first plus ten followed redirects, before
    // TooManyRedirects.
    EXPECT_EQ(server.requests().size(), 11);

    const Recorder ftp = fetch(UrlRequest(server.url("/ftp")));
    EXPECT_EQ(ftp.events, QStringList({ "fail" }));
    EXPECT_EQ(ftp.error->code, UrlErrorUnsupportedUrl);
}

TEST_F(Network, CookiesOfMappedHostAreStoredUnderTheOriginalHostAndSentBack)
{
    mapHosts({ "www.example.com" });
    Reply setting = Reply::ok("set");
    setting.headers.append(std::make_pair(QByteArray("Set-Cookie"), QByteArray("SID=abc123; Path=/")));
    server.route("/login", setting);
    server.route("/page", Reply::ok("page"));

    fetch(UrlRequest(QUrl("http://www.example.com/login")));
    // The cookie is stored under the mapped name, and nothing is stored under the local server's
    // address.
    const auto stored = CookieJar::shared()->cookiesForUrl(QUrl("http://www.example.com/"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].name(), "SID");
    EXPECT_TRUE(CookieJar::shared()->cookiesForUrl(server.url("/")).isEmpty());

    fetch(UrlRequest(QUrl("http://www.example.com/page")));
    UrlRequest withoutCookies(QUrl("http://www.example.com/page"));
    // With handleCookies off, the stored cookie must not be sent.
    withoutCookies.handleCookies = false;
    fetch(withoutCookies);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[1].header("Cookie"), "SID=abc123");
    EXPECT_TRUE(requests[2].header("Cookie").isEmpty());
}

TEST_F(Network, BlockingHttpOnWorkerThreadsGetsBodies)
{
    const QByteArray body = patternBody(100000);
    server.route("/b", Reply::ok(body));
    BlockingHttp::Result fromStdThread;
    // A plain std::thread with no Qt event loop of its own.
    std::thread([&] { fromStdThread = BlockingHttp::get(server.url("/b")); }).join();
    EXPECT_TRUE(fromStdThread.ok());
    EXPECT_TRUE(fromStdThread.body == body);

    std::atomic<bool> poolDone { false };
    BlockingHttp::Result fromPool;
    // poolDone is atomic because it is written on a pool thread and read here while the main event
    // loop spins.
    QThreadPool::globalInstance()->start([&] {
        fromPool = BlockingHttp::get(server.url("/b"));
        poolDone = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return poolDone.load(); }, 10000));
    EXPECT_TRUE(fromPool.ok());
    EXPECT_EQ(fromPool.response.statusCode, 200);
    EXPECT_TRUE(fromPool.body == body);
}

TEST_F(Network, BlockingHttpCancelFlagStopsStalledRequest)
{
    Reply reply = Reply::ok(patternBody(10000));
    // The server stops after 10 bytes, so the request can only end through the cancel flag.
    reply.stallAfter = 10;
    server.route("/stall", reply);
    std::atomic<bool> cancel { false };
    std::atomic<bool> done { false };
    BlockingHttp::Result result;
    std::thread worker([&] {
        result = BlockingHttp::get(server.url("/stall"), &cancel);
        done = true;
    });
    // Waiting until the server has seen the request means the cancel hits a running transfer, not
    // one yet to start.
    EXPECT_TRUE(server.waitForRequests(1));
    cancel = true;
    const bool stopped = QTest::qWaitFor([&] { return done.load(); }, 10000);
    worker.join();
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, UrlErrorCancelled);
    EXPECT_FALSE(result.ok());
}

TEST(CookieJar, ChangesFromWorkerThreadsAreSignalledOncePerChange)
{
    CookieJar* jar = CookieJar::shared();
    jar->clear();
    int changes = 0;
    QObject receiver;
    // The receiver lives on this thread, so the signal emitted on the worker arrives through this
    // thread's event loop.
    QObject::connect(jar, &CookieJar::cookiesChanged, &receiver, [&] { ++changes; });
    std::thread([jar] {
        // Two cookies in one call must raise a single signal.
        jar->setCookiesFromUrl(
            QNetworkCookie::parseCookies("a=1; Path=/\nb=2; Path=/"), QUrl("https://www.example.com/"));
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 5000));
    EXPECT_EQ(jar->cookiesForUrl(QUrl("https://www.example.com/x")).size(), 2);
    jar->clear();
    // Two signals, one for the two-cookie call and one for clear; clear is counted without
    // waiting, so its signal arrives directly on this thread.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(jar->cookies().isEmpty());
}

TEST(UrlResponse, MimeTypeAndSuggestedFilename)
{
    struct Case
    {
        QByteArray disposition;
        const char* url;
        const char* name;
    };
    // filename* is preferred over filename, and directory parts are stripped, so
    // "../../etc/passwd" gives "passwd". A name left empty falls back to the last URL segment.
    // When neither gives a usable name, including ".." written plainly or percent-encoded, the
    // result is "Unknown".
    const Case cases[] = {
        { {}, "http://h/dir/clip.mp4?x=1", "clip.mp4" },
        { "attachment; filename=\"my video.mp4\"", "http://h/get", "my video.mp4" },
        { "attachment; filename=plain.webm", "http://h/get", "plain.webm" },
        { "attachment; filename*=UTF-8''na%C3%AFve%20clip.mp4; filename=\"naive.mp4\"", "http://h/get",
            "naïve clip.mp4" },
        { "attachment; filename=\"../../etc/passwd\"", "http://h/get", "passwd" },
        { "attachment; filename=\"/\"", "http://h/dir/fallback.bin", "fallback.bin" },
        { {}, "http://h/", "Unknown" },
        { {}, "http://h/dir/%2E%2E", "Unknown" },
        { "attachment; filename=\"..\"", "http://h/a/%2e%2e?x=1", "Unknown" },
    };
    for (const Case& c : cases) {
        UrlResponse response;
        response.url = QUrl(QString::fromLatin1(c.url));
        if (!c.disposition.isEmpty())
            response.headers.append(std::make_pair(QByteArray("Content-Disposition"), c.disposition));
        EXPECT_EQ(response.suggestedFilename(), QString::fromUtf8(c.name)) << c.disposition.constData();
        // Whatever the input, the suggested name never contains a slash.
        EXPECT_FALSE(response.suggestedFilename().contains(u'/'));
    }
    UrlResponse typed;
    // The header name is matched without regard to case, and the type is lowered with its
    // parameters dropped.
    typed.headers.append(std::make_pair(QByteArray("content-type"), QByteArray("Video/MP4; codecs=\"avc1\"")));
    EXPECT_EQ(typed.mimeType(), "video/mp4");
}

TEST(HostMap, ParsesEntriesAndRedirectsOnlyListedHosts)
{
    // Spaces around entries are trimmed. An entry without '=' or with a non-numeric port is
    // skipped. An IPv6 target is given in brackets.
    const HostMap map = HostMap::parse(" www.Example.com=127.0.0.1:18080 ,bad-entry,x.test=127.0.0.1:notaport,"
                                       "v6.test=[::1]:9000");
    const auto mapped = map.redirect(QUrl("https://WWW.example.com:8443/watch?v=1#frag"));
    ASSERT_TRUE(mapped);
    // The host is matched without regard to case. The result uses http and the mapped port, keeps
    // path and query, and drops the fragment.
    EXPECT_EQ(*mapped, QUrl("http://127.0.0.1:18080/watch?v=1"));
    // Only exact hosts are mapped: neither the parent domain nor a subdomain is.
    EXPECT_FALSE(map.redirect(QUrl("https://example.com/watch")));
    EXPECT_FALSE(map.redirect(QUrl("https://sub.www.example.com/watch")));
    EXPECT_FALSE(map.redirect(QUrl("https://x.test/")));
    ASSERT_TRUE(map.redirect(QUrl("http://v6.test/a")));
    EXPECT_EQ(map.redirect(QUrl("http://v6.test/a"))->port(), 9000);

    // An explicit port is kept unless, as with :80 on http, it is the scheme's default.
    EXPECT_EQ(HostMap::hostHeader(QUrl("https://www.example.com/x")), "www.example.com");
    EXPECT_EQ(HostMap::hostHeader(QUrl("https://www.example.com:8443/x")), "www.example.com:8443");
    EXPECT_EQ(HostMap::hostHeader(QUrl("http://www.example.com:80/x")), "www.example.com");
    EXPECT_TRUE(HostMap::parse(QString()).isEmpty());
}

} // namespace
