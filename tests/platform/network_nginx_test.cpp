/*
 * Runs UrlConnection against a real nginx serving a temporary folder, and skips every test when
 * nginx is not installed. download drives one request on the main event loop and collects the
 * response, body and any error into a Transfer. The tests check a large ranged read byte for byte.
 * They check that a missing file arrives as a 404 response rather than an error. They also check
 * that the server's port refuses connections once the server object is destroyed.
 */
#include <gtest/gtest.h>

#include "platform/UrlConnection.h"
#include "support/NginxServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rw;
using rw::test::NginxServer;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kFileSize = 64 * kMiB;
// Two minutes. When a wait below passes this, it fails its expectation and the connection is
// cancelled.
constexpr int kTransferDeadlineMs = 120000;

// Every MiB differs from the others, so a body shifted by whole blocks does not compare equal.
QByteArray makeContent()
{
    QByteArray content(kFileSize, Qt::Uninitialized);
    for (qint64 i = 0; i < kFileSize; ++i)
        content[i] = static_cast<char>((i * 31 + i / kMiB * 7 + (i >> 12)) & 0xff);
    return content;
}

// Filled by download's callbacks. finished is set on success and on failure alike, so only error
// tells the two apart.
struct Transfer
{
    UrlResponse response;
    QByteArray body;
    std::optional<Error> error;
    bool finished = false;
};

// Runs one connection on the main thread's event loop to its end.
Transfer download(const UrlRequest& request)
{
    Transfer transfer;
    UrlConnection::Callbacks callbacks;
    callbacks.didReceiveResponse = [&](const UrlResponse& r) { transfer.response = r; };
    callbacks.didReceiveData = [&](const QByteArray& data) { transfer.body += data; };
    callbacks.didFinishLoading = [&] { transfer.finished = true; };
    callbacks.didFailWithError = [&](const Error& e) {
        transfer.error = e;
        transfer.finished = true;
    };
    auto connection = UrlConnection::start(request, callbacks);
    // The callbacks capture transfer by reference. On timeout the connection is therefore
    // cancelled before this function returns and the local goes away.
    EXPECT_TRUE(QTest::qWaitFor([&] { return transfer.finished; }, kTransferDeadlineMs));
    if (!transfer.finished)
        connection->cancel();
    return transfer;
}

// True only when connect fails with ECONNREFUSED. A socket that could not be created makes connect
// fail with another errno, so it counts as not refused.
bool portRefuses(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused
        = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

class Nginx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!NginxServer::isAvailable())
            GTEST_SKIP() << NginxServer::executable().toStdString() << " is not installed (Debian package nginx)";
        // A blank in the served folder's name must not upset the configuration.
        root = dir.filePath(QStringLiteral("served files"));
        ASSERT_TRUE(QDir().mkpath(root));
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(Nginx, ServesTheRestOfALargeFileFromARangeOffset)
{
    const QByteArray content = makeContent();
    QFile file(root + QStringLiteral("/large.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), kFileSize);
    file.close();

    NginxServer server(root);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();

    // With kFileSize = 67108864, the expected length is 67108864 - 12345679 = 54763185 and the
    // header reads bytes 12345679-67108863/67108864.
    const qint64 offset = 12345679; // not on a block or page boundary
    UrlRequest request(server.url(QStringLiteral("/large.bin")));
    request.setHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
    const Transfer transfer = download(request);

    ASSERT_FALSE(transfer.error) << transfer.error->code;
    EXPECT_EQ(transfer.response.statusCode, 206);
    EXPECT_EQ(transfer.response.expectedContentLength, kFileSize - offset);
    EXPECT_EQ(transfer.response.header("Content-Range"),
        "bytes " + QByteArray::number(offset) + "-" + QByteArray::number(kFileSize - 1) + "/"
            + QByteArray::number(kFileSize));
    ASSERT_EQ(transfer.body.size(), kFileSize - offset);
    // EXPECT_TRUE keeps a mismatch from printing tens of MiB of bytes.
    EXPECT_TRUE(transfer.body == content.mid(offset)) << "the body differs from the file";
}

TEST_F(Nginx, AnswersMissingFilesAndStopsWithItsObject)
{
    quint16 port = 0;
    {
        NginxServer server(root);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        port = server.port();
        // A missing file comes back as a normal 404 response with no error set.
        const Transfer missing = download(UrlRequest(server.url(QStringLiteral("/none.bin"))));
        EXPECT_FALSE(missing.error);
        EXPECT_EQ(missing.response.statusCode, 404);
    }
    // The server left scope at the closing brace above, so the port it used must now refuse
    // connections.
    EXPECT_TRUE(portRefuses(port));
}

} // namespace
