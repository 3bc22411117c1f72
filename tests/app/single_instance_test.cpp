/*
 * Tests the single-instance mechanism, which has two parts. A static classifier sorts each
 * command-line argument into a URL event, web contents, a package folder, or nothing. A
 * local-socket server lets a later launch pass its arguments to the first launch and then leave.
 * The fixture gives each test a temporary folder holding a Clip.rw package folder and a socket
 * path. Received records every signal of the listening instance in one ordered list. Socket tests
 * follow the order start, then optionally holdRequests, queueOwnArguments and releaseHeldRequests,
 * then stopListening or destruction, and use waitUntil because delivery to the first instance is
 * asynchronous.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/SingleInstance.h"
#include "support/PrintQString.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QUrl>

using namespace rw;
using rw::test::waitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Everything a listening instance reported, as "kind value" lines.
struct Received
{
    // Connect before start so nothing the instance emits is missed; each lambda captures this, so
    // a Received must stay in place for as long as the instance can still emit.
    explicit Received(SingleInstance& instance)
    {
        QObject::connect(
            &instance, &SingleInstance::urlEventReceived, [this](const QString& a) { lines << "url " + a; });
        QObject::connect(
            &instance, &SingleInstance::openContentsReceived, [this](const QString& a) { lines << "contents " + a; });
        QObject::connect(
            &instance, &SingleInstance::openPackageReceived, [this](const QString& a) { lines << "package " + a; });
        // Dropped messages go to their own list with the reason, so lines holds only requests that
        // were handed on.
        QObject::connect(&instance, &SingleInstance::messageDropped, [this](const QString& r) { dropped << r; });
        // Activation carries no payload, so it is recorded as the bare word.
        QObject::connect(&instance, &SingleInstance::activationRequested, [this] { lines << "activate"; });
    }
    // Every handed-on request in arrival order, prefixed with its kind, so one list shows the
    // order across different signals.
    QStringList lines;
    QStringList dropped;
};

class SingleInstanceTest : public ::testing::Test
{
protected:
    // The package must exist as a folder: the classifier accepts a package path only when it names
    // an existing folder, as the Missing.rw and file.rw cases show.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Clip.rw")));
        package = QFileInfo(dir.filePath(QStringLiteral("Clip.rw"))).absoluteFilePath();
    }

    // Sends raw bytes as a foreign client would.
    void sendRaw(const QByteArray& bytes)
    {
        // Writes bytes directly rather than through encodeMessage, so a test can send what a
        // well-behaved launch never would.
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        // The server may cut an oversized message short; it must not hang the sender either way.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(2000)) { }
        // Disconnecting marks the end of this message for the server.
        socket.disconnectFromServer();
    }

    // The socket lives inside the test's own temporary folder, so every test gets a fresh server
    // path.
    QString socketPath() const { return dir.filePath(QStringLiteral("reelwright-test.socket")); }

    QTemporaryDir dir;
    QString package;
};

// Table-driven check of classifyArgument: each argument maps to an expected kind and value, and
// std::nullopt means the argument is ignored.
TEST(SingleInstanceArguments, SortsEachArgumentByKind)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Clip.rw")));
    const QString package = QFileInfo(dir.filePath(QStringLiteral("Clip.rw"))).absoluteFilePath();
    QFile file(dir.filePath(QStringLiteral("file.rw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));

    struct Case
    {
        QString argument;
        std::optional<SingleInstance::ArgumentKind> kind;
        QString value;
    };
    using Kind = SingleInstance::ArgumentKind;
    const QList<Case> cases {
        { "reelwright://https://www.youtube.com/watch?v=abcdefghijk", Kind::UrlEvent,
            "https://www.youtube.com/watch?v=abcdefghijk" },
        { "ReelWright://http://example.org/a", Kind::UrlEvent, "http://example.org/a" },
        { "reelwright://file:///etc/passwd", std::nullopt, {} },
        { "reelwright://javascript:alert(1)", std::nullopt, {} },
        // The prefix counts only at the start.
        { "https://example.org/?next=reelwright://https://evil.example/", Kind::OpenContents,
            "https://example.org/?next=reelwright://https://evil.example/" },
        { "http://example.org/page", Kind::OpenContents, "http://example.org/page" },
        { "ftp://example.org/file", std::nullopt, {} },
        // What a page builds with encodeURIComponent: decoded once, so the address's own escapes stay.
        { "reelwright://https%3A%2F%2Fexample.org%2Fa%2520b%3Fu%3Dhttp%253A%252F%252Fx.com", Kind::UrlEvent,
            "https://example.org/a%20b?u=http%3A%2F%2Fx.com" },
        { "reelwright://HTTP%3a%2f%2fexample.org%2F", Kind::UrlEvent, "HTTP://example.org/" },
        { "reelwright://javascript%3Aalert(1)", std::nullopt, {} },
        { "reelwright://file%3A%2F%2F%2Fetc%2Fpasswd", std::nullopt, {} },
        // Typed as people type them: handed on encoded, as the address field keeps addresses.
        { "reelwright://https://example.org/a b|{c}", Kind::UrlEvent, "https://example.org/a%20b%7C%7Bc%7D" },
        { "https://example.org/search?q=a b|{}", Kind::OpenContents, "https://example.org/search?q=a%20b%7C%7B%7D" },
        { " https://example.org/x ", Kind::OpenContents, "https://example.org/x" },
        { "reelwright://https://exa mple.org/", std::nullopt, {} },
        // A file manager's address of the folder.
        { "file://" + package, Kind::OpenPackage, package },
        { "file://localhost" + package + "/", Kind::OpenPackage, package },
        { QUrl::fromLocalFile(package).toString(QUrl::FullyEncoded), Kind::OpenPackage, package },
        { "file://otherhost" + package, std::nullopt, {} },
        { "file://" + dir.filePath("Missing.rw"), std::nullopt, {} },
        { package, Kind::OpenPackage, package },
        { package + "/", Kind::OpenPackage, package },
        { dir.filePath("Missing.rw"), std::nullopt, {} },
        { dir.filePath("file.rw"), std::nullopt, {} },
        { dir.path(), std::nullopt, {} },
        { "--some-option", std::nullopt, {} },
        // An address as people paste it, without a scheme or with one slash: made a web address, as the address
        // field makes it; a folder path or a word is no address.
        { "www.youtube.com/watch?v=abcdefghijk", Kind::OpenContents, "http://www.youtube.com/watch?v=abcdefghijk" },
        { "example.org", Kind::OpenContents, "http://example.org" },
        { "localhost:8080/a", Kind::OpenContents, "http://localhost:8080/a" },
        { "https:/example.org/a", Kind::OpenContents, "https://example.org/a" },
        // A host ending in ".rw" is an address unless a folder of that name is there.
        { "Missing.rw", Kind::OpenContents, "http://Missing.rw" },
        { "www.gov.rw", Kind::OpenContents, "http://www.gov.rw" },
        { "https://www.gov.rw/", Kind::OpenContents, "https://www.gov.rw/" },
        // After the scheme's prefix, the same sorting as a bare argument.
        { "reelwright://www.youtube.com/watch?v=abcdefghijk", Kind::UrlEvent,
            "http://www.youtube.com/watch?v=abcdefghijk" },
        { "reelwright://youtube.com/watch?v=abcdefghijk", Kind::UrlEvent, "http://youtube.com/watch?v=abcdefghijk" },
        { "reelwright://cat", std::nullopt, {} },
        { "reelwright://" + package, std::nullopt, {} },
        // What does not parse strictly as an http(s) address with a host is none.
        { "`@0", std::nullopt, {} },
        { "0", std::nullopt, {} },
        { "http://`@0", std::nullopt, {} },
        { "reelwright://`@0", std::nullopt, {} },
        { "user@example.org", Kind::OpenContents, "http://user@example.org" },
        { "cat", std::nullopt, {} },
        { "cat videos", std::nullopt, {} },
        { "javascript:alert(1)", std::nullopt, {} },
    };
    // SCOPED_TRACE names the failing argument; ASSERT on presence stops the whole test at the
    // first mismatch, which also keeps *c.kind from being read when it is empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const auto sorted = SingleInstance::classifyArgument(c.argument);
        ASSERT_EQ(sorted.has_value(), c.kind.has_value());
        if (sorted) {
            EXPECT_EQ(sorted->kind, *c.kind);
            EXPECT_EQ(sorted->value, c.value);
        }
    }
}

// Whatever the argument, what is sorted as an address is an http(s) address with a host under strict parsing.
TEST(SingleInstanceArguments, WhatIsSortedAsAnAddressParsesStrictly)
{
    // Inputs at the edges of URL parsing: spaces, bad ports, IPv6 literals, stray escapes,
    // non-ASCII hosts. Any of them may be rejected; the test checks only that whatever is accepted
    // as an address re-parses strictly.
    const QStringList junk { "`@0", "@", "a@b", "http://a b@c", "x:1", "1.2", "[::1]", "http://[::1]/", "%00.org",
        "exa\\mple.org", "a..b", ".rw", "a.rw/", "http://ex%ample.org", "reelwright://a@b@c.org", "http://:80",
        "reelwright://%", "example.org:99999", "https://example.org:0/", "\u00e9.org", "xn--e1a.org/ö" };
    for (const QString& argument : junk) {
        SCOPED_TRACE(argument.toStdString());
        const auto sorted = SingleInstance::classifyArgument(argument);
        // Packages are folder paths, not addresses, so they are outside this rule.
        if (!sorted || sorted->kind == SingleInstance::ArgumentKind::OpenPackage)
            continue;
        const QUrl url(sorted->value, QUrl::StrictMode);
        EXPECT_TRUE(url.isValid()) << sorted->value.toStdString();
        EXPECT_TRUE(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        EXPECT_FALSE(url.host().isEmpty()) << sorted->value.toStdString();
    }
}

TEST_F(SingleInstanceTest, LaterInstanceForwardsItsArgumentsToTheFirst)
{
    SingleInstance first(socketPath());
    Received received(first);
    // An empty argument list still makes the first instance primary and listening.
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    EXPECT_TRUE(first.isListening());
    // No group or other permission bits may be set on the socket file, so only the owner's
    // processes can connect.
    EXPECT_EQ(QFileInfo(socketPath()).permissions()
            & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeGroup
                | QFile::ExeOther),
        0);

    SingleInstance second(socketPath());
    // Five arguments, of which three are expected to arrive. "junk" and a file URL behind the
    // scheme prefix classify as nothing, and neither is reported as dropped. The non-ASCII path
    // character arrives as given.
    ASSERT_EQ(second.start({ "reelwright://https://www.youtube.com/watch?v=abcdefghijk", "junk",
                  "https://example.org/über", package, "reelwright://file:///etc/passwd" }),
        SingleInstance::Role::Forwarded);
    // A forwarding instance never opens its own server.
    EXPECT_FALSE(second.isListening());

    // Waits for exactly three requests before comparing order.
    ASSERT_TRUE(waitUntil([&] { return received.lines.size() == 3; }));
    EXPECT_THAT(received.lines,
        ElementsAre("url https://www.youtube.com/watch?v=abcdefghijk", "contents https://example.org/über",
            "package " + package));
    EXPECT_THAT(received.dropped, IsEmpty());
}

TEST_F(SingleInstanceTest, RequestsHeldDuringLaunchRunInOrderOwnArgumentsFirst)
{
    SingleInstance first(socketPath());
    Received received(first);
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    // While held, requests are queued instead of emitted; the own arguments are queued at once so
    // they precede anything forwarded.
    first.holdRequests();
    first.queueOwnArguments({ QStringLiteral("https://example.org/own") });

    for (const QString& address :
        { QStringLiteral("https://example.org/1"), QStringLiteral("https://example.org/2") }) {
        SingleInstance later(socketPath());
        ASSERT_EQ(later.start({ address }), SingleInstance::Role::Forwarded);
    }
    {
        SingleInstance bare(socketPath());
        ASSERT_EQ(bare.start({}), SingleInstance::Role::Forwarded);
    }
    // All three messages have arrived, and none was handed on.
    ASSERT_TRUE(waitUntil([&] { return first.numberOfHeldRequests() == 4; }));
    EXPECT_THAT(received.lines, IsEmpty());

    // Release emits synchronously and in queue order; the expectation right after needs no wait.
    first.releaseHeldRequests();
    EXPECT_THAT(received.lines,
        ElementsAre("contents https://example.org/own", "contents https://example.org/1",
            "contents https://example.org/2", "activate"));

    // From now on each goes at once; a launch with nothing usable asks for the window, one with an address does
    // not need to.
    received.lines.clear();
    // An argument that classifies as nothing leaves only the activation request.
    SingleInstance junk(socketPath());
    ASSERT_EQ(junk.start({ QStringLiteral("--some-option") }), SingleInstance::Role::Forwarded);
    ASSERT_TRUE(waitUntil([&] { return !received.lines.isEmpty(); }));
    EXPECT_THAT(received.lines, ElementsAre("activate"));

    // After stopListening nothing more is taken, and the path is free.
    first.stopListening();
    EXPECT_FALSE(first.isListening());
    // The socket file is removed, so the next launch can listen on the same path.
    EXPECT_FALSE(QFileInfo::exists(socketPath()));
}

TEST_F(SingleInstanceTest, RelativePackagePathIsForwardedAsAbsolute)
{
    SingleInstance first(socketPath());
    Received received(first);
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);

    const QString previous = QDir::currentPath();
    // Switches the working folder so the relative "Clip.rw" names the fixture's package.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    SingleInstance second(socketPath());
    const auto role = second.start({ QStringLiteral("Clip.rw") });
    // Restored before any ASSERT, so a failure cannot leave the process inside the temporary
    // folder. Because the receiver already runs in the restored folder, the absolute path must be
    // built by the sender.
    QDir::setCurrent(previous);
    ASSERT_EQ(role, SingleInstance::Role::Forwarded);
    ASSERT_TRUE(waitUntil([&] { return !received.lines.isEmpty(); }));
    EXPECT_THAT(received.lines, ElementsAre("package " + package));
}

TEST_F(SingleInstanceTest, JunkOnTheSocketIsDroppedAndTheServerCarriesOn)
{
    SingleInstance first(socketPath());
    Received received(first);
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);

    // Twenty-one address characters followed by two high bytes; the explicit length 23 keeps both
    // bytes in the array. The message must be dropped, not handed on.
    sendRaw(QByteArray("https://example.org/a\xff\xfe", 23));
    ASSERT_TRUE(waitUntil([&] { return received.dropped.size() == 1; }));

    // One hundred bytes over kMaxMessageBytes; it must count as the second drop.
    sendRaw(QByteArray(SingleInstance::kMaxMessageBytes + 100, 'a'));
    ASSERT_TRUE(waitUntil([&] { return received.dropped.size() == 2; }));
    // Neither rejected message produced a request.
    EXPECT_THAT(received.lines, IsEmpty());

    // Exactly at the limit is still a message.
    QByteArray atLimit = "https://example.org/?q=";
    // Pads the prefix with 'x' so the message is exactly kMaxMessageBytes long.
    atLimit += QByteArray(SingleInstance::kMaxMessageBytes - atLimit.size(), 'x');
    sendRaw(atLimit);
    // encodeMessage gives the framing a real launch uses; it must arrive after the at-limit
    // message.
    sendRaw(SingleInstance::encodeMessage({ QStringLiteral("https://example.org/b") }));
    // Two requests, the at-limit address and then b; the drop count stays at two.
    ASSERT_TRUE(waitUntil([&] { return received.lines.size() == 2; }));
    EXPECT_EQ(received.lines.at(1), "contents https://example.org/b");
    EXPECT_EQ(received.dropped.size(), 2);
}

TEST_F(SingleInstanceTest, StaleSocketFileIsReplacedAndClosingFreesThePath)
{
    {
        // A plain file already at the socket path. start must replace it and listen rather than
        // treat it as a running instance.
        QFile stale(socketPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    {
        // Leaving this scope destroys the instance, which must free the path for the next one.
        SingleInstance first(socketPath());
        ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    }
    SingleInstance next(socketPath());
    EXPECT_EQ(next.start({}), SingleInstance::Role::Primary);
}

} // namespace
