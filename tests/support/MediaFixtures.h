#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace rw::test {

// Files made by the real ffmpeg, or the reason they could not be made.
struct MediaFixture
{
    QStringList paths;
    QString error;

    bool ok() const { return error.isEmpty() && !paths.isEmpty(); }
    QString path(int index = 0) const { return paths.value(index); }
};

// Small synthetic media (160x120 test pattern, sine tone) written into folder.
MediaFixture makeProgressiveMp4(const QString& folder, double seconds = 2.0); // h264 + aac in one mp4
MediaFixture makeSeparateMp4(const QString& folder, double seconds = 2.0); // video-only .mp4, audio-only .m4a
MediaFixture makeSeparateWebm(const QString& folder, double seconds = 2.0); // vp9 .webm, opus .webm
// paths[0] is the .m3u8 list, then the .ts segments in playing order.
MediaFixture makeHlsSegments(const QString& folder, int segments = 3);
MediaFixture makeJpegCover(const QString& folder);

// ffprobe's JSON ("format" and "streams") of a file; empty when ffprobe fails.
QJsonObject probe(const QString& path);

// Runs ffmpeg quietly with these arguments; the error text, or empty on success.
QString runFfmpeg(const QStringList& arguments);

} // namespace rw::test
