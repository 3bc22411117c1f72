/*
 * Builds small media files for tests by running the real ffmpeg, and reads files back through
 * ffprobe. runTool runs one tool to its end, and make() turns ffmpeg's result into a MediaFixture
 * whose paths are filled only on success. The builders combine a lavfi test-pattern source and a
 * sine-tone source with encoder options. The two-file builders stop at the first failed run.
 */
#include "support/MediaFixtures.h"

#include "platform/Executables.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>

namespace rw::test {

namespace {

// Two minutes per tool run; a run still going after that is killed and reported as not finished.
constexpr int kToolTimeoutMs = 120000;

struct ToolRun
{
    QByteArray output;
    QString error;
};

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    ToolRun run;
    // An empty program name stands for a tool that could not be located, and nothing is started.
    if (program.isEmpty()) {
        run.error = QStringLiteral("tool not found");
        return run;
    }
    QProcess process;
    // Standard input is the null device, so a tool that tries to read input sees end of file
    // instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        run.error = program + QStringLiteral(" did not start: ") + process.errorString();
        return run;
    }
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.error = program + QStringLiteral(" did not finish in time");
        return run;
    }
    // Standard output is kept even on failure, but every caller here checks error first.
    run.output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.error = QStringLiteral("%1 failed (exit %2): %3")
                        .arg(program)
                        .arg(process.exitCode())
                        .arg(QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    }
    return run;
}

// Three decimals for lavfi's duration option, e.g. 2.0 gives "2.000".
QString seconds(double value)
{
    return QString::number(value, 'f', 3);
}

QStringList videoSource(double duration)
{
    return { "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + seconds(duration) };
}

QStringList audioSource(double duration)
{
    return { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds(duration) };
}

MediaFixture make(const QStringList& outputs, const QStringList& arguments)
{
    MediaFixture fixture;
    // paths stay empty on failure, so ok() is false whether or not ffmpeg left a partial file
    // behind.
    fixture.error = runFfmpeg(arguments);
    if (fixture.error.isEmpty())
        fixture.paths = outputs;
    return fixture;
}

} // namespace

QString runFfmpeg(const QStringList& arguments)
{
    return runTool(Executables::ffmpeg(), QStringList { "-nostdin", "-y", "-loglevel", "error" } + arguments).error;
}

QJsonObject probe(const QString& path)
{
    // A failed run or output that is not a JSON object both give an empty object.
    const ToolRun run = runTool(
        Executables::ffprobe(), { "-v", "error", "-print_format", "json", "-show_format", "-show_streams", path });
    if (!run.error.isEmpty())
        return {};
    return QJsonDocument::fromJson(run.output).object();
}

MediaFixture makeProgressiveMp4(const QString& folder, double duration)
{
    const QString output = QDir(folder).filePath("progressive.mp4");
    return make({ output },
        videoSource(duration) + audioSource(duration)
            + QStringList { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                "64k", "-movflags", "+faststart", "-shortest", output });
}

MediaFixture makeSeparateMp4(const QString& folder, double duration)
{
    const QString video = QDir(folder).filePath("video.mp4");
    const QString audio = QDir(folder).filePath("audio.m4a");
    MediaFixture fixture = make({ video },
        videoSource(duration)
            + QStringList { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an", video });
    // A failed video run is returned before the audio run is attempted.
    if (!fixture.ok())
        return fixture;
    const MediaFixture sound
        = make({ audio }, audioSource(duration) + QStringList { "-c:a", "aac", "-b:a", "64k", audio });
    // On an audio failure the audio run's fixture is returned, and it carries that error.
    if (!sound.ok())
        return sound;
    fixture.paths << audio;
    return fixture;
}

MediaFixture makeSeparateWebm(const QString& folder, double duration)
{
    const QString video = QDir(folder).filePath("video.webm");
    const QString audio = QDir(folder).filePath("audio.webm");
    MediaFixture fixture = make({ video },
        videoSource(duration)
            + QStringList {
                "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k", "-an", video });
    if (!fixture.ok())
        return fixture;
    const MediaFixture sound
        = make({ audio }, audioSource(duration) + QStringList { "-c:a", "libopus", "-b:a", "48k", "-vn", audio });
    if (!sound.ok())
        return sound;
    fixture.paths << audio;
    return fixture;
}

MediaFixture makeHlsSegments(const QString& folder, int segments)
{
    const QDir dir(folder);
    const QString list = dir.filePath("list.m3u8");
    // At 25 frames per second, -g 25 with -keyint_min 25 and -sc_threshold 0 puts a key frame
    // exactly every second and none at scene cuts. With -hls_time 1, each segment therefore lasts
    // one second, so 3 asks for 3 seconds and gives segment000.ts to segment002.ts.
    const double duration = segments; // one-second segments: a key frame every 25 frames
    MediaFixture fixture = make({ list },
        videoSource(duration) + audioSource(duration)
            + QStringList { "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-keyint_min",
                "25", "-sc_threshold", "0", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "1",
                "-hls_list_size", "0", "-hls_segment_filename", dir.filePath("segment%03d.ts"), list });
    if (!fixture.ok())
        return fixture;
    // Sorting by name keeps playing order because the numbers are zero padded to three digits.
    const QStringList names = dir.entryList({ "segment*.ts" }, QDir::Files, QDir::Name);
    for (const QString& name : names)
        fixture.paths << dir.filePath(name);
    // A run that succeeded but produced no segment files is still reported as a failure.
    if (names.isEmpty())
        fixture.error = QStringLiteral("ffmpeg wrote no segments");
    return fixture;
}

MediaFixture makeJpegCover(const QString& folder)
{
    const QString output = QDir(folder).filePath("cover.jpg");
    return make({ output },
        { "-f", "lavfi", "-i", "testsrc=size=320x180:rate=1", "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "5",
            "-pix_fmt", "yuvj420p", output });
}

} // namespace rw::test
