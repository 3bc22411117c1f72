/*
 * Tests the media fixture makers and the test HTTP server. Each maker writes files into a
 * temporary folder and returns their paths. The tests probe those files and compare each stream's
 * codec type and name. They match the HLS playlist's segment names against the returned paths.
 * They also download a fixture through UrlConnection, once whole and once from a byte offset, and
 * compare the bytes with the file on disk.
 */
#include <gtest/gtest.h>

#include "platform/UrlConnection.h"
#include "support/MediaFixtures.h"
#include "support/TestHttpServer.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace rw::test;

namespace {

// "codec_type:codec_name" of every stream, in order.
QStringList streamsOf(const QString& path)
{
    QStringList streams;
    for (const QJsonValue& stream : probe(path).value("streams").toArray()) {
        const QJsonObject s = stream.toObject();
        // Missing fields become empty strings, so a stream the probe cannot name still adds an
        // entry such as ":" and makes the list comparison fail.
        streams << s.value("codec_type").toString() + u':' + s.value("codec_name").toString();
    }
    return streams;
}

TEST(MediaFixtures, EachFixtureProbesAsTheMediaItClaims)
{
    // One row per fixture maker. streams holds one expected list for each returned path, so
    // "separate mp4" expects two files: video, then audio.
    struct Case
    {
        const char* name;
        std::function<MediaFixture(const QString&)> make;
        QList<QStringList> streams; // per path
    };
    const Case cases[] = {
        { "progressive", [](const QString& f) { return makeProgressiveMp4(f); }, { { "video:h264", "audio:aac" } } },
        { "separate mp4", [](const QString& f) { return makeSeparateMp4(f); }, { { "video:h264" }, { "audio:aac" } } },
        { "separate webm", [](const QString& f) { return makeSeparateWebm(f); },
            { { "video:vp9" }, { "audio:opus" } } },
        { "cover", [](const QString& f) { return makeJpegCover(f); }, { { "video:mjpeg" } } },
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps one maker's files apart from another's.
        QTemporaryDir folder;
        const MediaFixture fixture = c.make(folder.path());
        ASSERT_TRUE(fixture.ok()) << c.name << ": " << fixture.error.toStdString();
        // The path count is asserted first so the index loop below stays inside c.streams.
        ASSERT_EQ(fixture.paths.size(), c.streams.size()) << c.name;
        for (qsizetype i = 0; i < fixture.paths.size(); ++i)
            EXPECT_EQ(streamsOf(fixture.path(i)), c.streams[i]) << c.name << " " << fixture.path(i).toStdString();
    }

    QTemporaryDir folder;
    const MediaFixture progressive = makeProgressiveMp4(folder.path(), 2.0);
    const double duration
        = probe(progressive.path()).value("format").toObject().value("duration").toString().toDouble();
    EXPECT_NEAR(duration, 2.0, 0.2);
}

TEST(MediaFixtures, SegmentListNamesEverySegmentInOrder)
{
    QTemporaryDir folder;
    const MediaFixture hls = makeHlsSegments(folder.path(), 3);
    ASSERT_TRUE(hls.ok()) << hls.error.toStdString();
    // Index 0 is the playlist and every later path is a segment, so at least four paths means the
    // list plus at least three segments.
    ASSERT_GE(hls.paths.size(), 4);
    QFile list(hls.path());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray text = list.readAll();
    EXPECT_TRUE(text.startsWith("#EXTM3U"));
    QStringList named;
    for (const QByteArray& line : text.split('\n')) {
        // Blank lines and lines starting with '#' are skipped. The rest name segments relative to
        // the folder, and trimming drops any carriage return before the name is joined to the
        // folder path.
        if (!line.isEmpty() && !line.startsWith('#'))
            named << folder.filePath(QString::fromUtf8(line.trimmed()));
    }
    // mid(1) skips the playlist, so the names must match the segment paths in the same order.
    EXPECT_EQ(named, hls.paths.mid(1));
    EXPECT_EQ(streamsOf(hls.path(1)), QStringList({ "video:h264", "audio:aac" }));
    // path() with no index is the playlist itself, which must probe with the same streams as a
    // segment.
    EXPECT_EQ(streamsOf(hls.path()), QStringList({ "video:h264", "audio:aac" }));
}

TEST(MediaFixtures, ServedFileArrivesByteForByteIncludingRanges)
{
    QTemporaryDir folder;
    const MediaFixture fixture = makeProgressiveMp4(folder.path());
    ASSERT_TRUE(fixture.ok()) << fixture.error.toStdString();
    QFile file(fixture.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    TestHttpServer server;
    ASSERT_TRUE(server.start());
    server.route("/clip.mp4", Reply::fromFile(fixture.path(), "video/mp4"));
    // Offset 0 asks for the whole file without a Range header. The second pass starts a third of
    // the way in and expects only the bytes from there on.
    for (const qint64 offset : { qint64(0), bytes.size() / 3 }) {
        rw::UrlRequest request(server.url("/clip.mp4"));
        if (offset > 0)
            request.setHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        QByteArray received;
        bool finished = false;
        rw::UrlConnection::Callbacks callbacks;
        callbacks.didReceiveData = [&](const QByteArray& data) { received += data; };
        callbacks.didFinishLoading = [&] { finished = true; };
        const auto connection = rw::UrlConnection::start(request, callbacks);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000)) << offset;
        // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing both whole byte arrays.
        EXPECT_TRUE(received == bytes.mid(offset)) << offset;
    }
}

} // namespace
