// extract_bench: a 2 MiB watch page of the first site, held in memory, parsed to its media links without the
// network (the inline-JSON scanner and the player-response parser, with a trivial signature solver).
// Prints "extract: parse=<ms>", the median of several runs.

#include "fetchcore/InlineJsonScanner.h"
#include "fetchcore/PlayerResponseParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace rw::fetchcore;

namespace {

// The page size that watchPage pads toward with filler.
constexpr qsizetype kPageBytes = 2 * 1024 * 1024;
// An odd count, so runs[runs.size() / 2] on the sorted timings in main is the exact middle: 21
// runs give index 10.
constexpr int kRuns = 21;

// Does cheap, fixed work: the signature is reversed and n gets an "x" appended. The timed work is
// then the scanning and parsing rather than any deciphering.
class ReversingSolver : public SignatureSolver
{
public:
    std::optional<QString> decipherSignature(const QString& signature) const override
    {
        QString out = signature;
        std::reverse(out.begin(), out.end());
        return out;
    }
    std::optional<QString> transformN(const QString& n) const override { return n + QStringLiteral("x"); }
};

// Each call builds the same long, many-parameter address through QString::arg. It varies only with
// serial % 9 + 1 (1 to 9) and with the itag.
QString mediaAddress(int itag, int serial)
{
    // The length and shape of a real media address: many signed parameters.
    return QStringLiteral("https://rr%1---sn-4g5ednsz.googlevideo.com/videoplayback?expire=1700021540&ei=x1VaZdK2"
                          "&ip=2001%3Adb8%3A%3A1&id=o-AKz3Vb6g7aTfPq&itag=%2&source=youtube&requiressl=yes"
                          "&mh=7c&mm=31%2C29&mn=sn-4g5ednsz%2Csn-4g5e6nsz&ms=au%2Crdu&mv=m&mvi=3&pl=48&initcwndbps=1"
                          "&vprv=1&svpuc=1&mime=video%2Fmp4&gir=yes&dur=212.091&lmt=1694042119581437&mt=1699999677"
                          "&fvip=4&keepalive=yes&fexp=24007246&c=WEB&txp=4535434&n=Q4wA9xL2bN7pKc&sparams=expire%2Cei"
                          "%2Cip%2Cid%2Citag%2Csource%2Crequiressl%2Cvprv%2Csvpuc%2Cmime%2Cgir%2Cclen%2Cdur%2Clmt"
                          "&lsparams=mh%2Cmm%2Cmn%2Cms%2Cmv%2Cmvi%2Cpl%2Cinitcwndbps&lsig=AM8Gb2swRgIhAKx%1%2")
        .arg(serial % 9 + 1)
        .arg(itag);
}

// Builds 60 formats with itags 130 to 189. The 10 where i % 6 == 5 are audio and get no height,
// width, fps or label. The first three go to "formats" and the other 57 to "adaptiveFormats"; main
// expects all 60 back as links.
QJsonObject playerResponse()
{
    // Heights cycle through these by i % 8, and widths are height * 16 / 9. For example, 1080
    // gives 1920 and 144 gives 256.
    static const int heights[] = { 144, 240, 360, 480, 720, 1080, 1440, 2160 };
    QJsonArray formats;
    QJsonArray adaptive;
    for (int i = 0; i < 60; ++i) {
        const int itag = 130 + i;
        const bool audio = i % 6 == 5;
        // contentLength rises by 7919 per format, e.g. i = 2 gives "1015838". Sizes, times and
        // ranges are written as strings.
        QJsonObject format { { "itag", itag },
            { "mimeType",
                audio ? "audio/webm; codecs=\"opus\""
                      : (i % 2 ? "video/webm; codecs=\"vp9\"" : "video/mp4; codecs=\"avc1.4d401f\"") },
            { "bitrate", 1000000 + i }, { "contentLength", QString::number(1000000 + i * 7919) },
            { "lastModified", "1694042119581437" }, { "quality", "hd720" }, { "approxDurationMs", "212091" },
            { "initRange", QJsonObject { { "start", "0" }, { "end", "740" } } },
            { "indexRange", QJsonObject { { "start", "741" }, { "end", "1264" } } } };
        if (!audio) {
            format.insert("height", heights[i % 8]);
            format.insert("width", heights[i % 8] * 16 / 9);
            // 60 fps when i is a multiple of 3, otherwise 30.
            format.insert("fps", i % 3 ? 30 : 60);
            format.insert("qualityLabel", QString::number(heights[i % 8]) + "p");
        }
        // Every fourth format is ciphered, as on pages of videos with music.
        if (i % 4 == 0)
            format.insert("signatureCipher",
                QStringLiteral("s=%1&sp=sig&url=%2")
                    .arg(QString(90, QLatin1Char('A' + i % 26)),
                        QString::fromLatin1(QUrl::toPercentEncoding(mediaAddress(itag, i)))));
        else
            format.insert("url", mediaAddress(itag, i));
        (i < 3 ? formats : adaptive).append(format);
    }
    // Five thumbnails at 16:9, e.g. 1280 wide and 720 high.
    QJsonArray thumbnails;
    for (int size : { 120, 320, 480, 640, 1280 })
        thumbnails.append(
            QJsonObject { { "url", QStringLiteral("https://i.ytimg.com/vi/dQw4w9WgXcQ/%1.jpg").arg(size) },
                { "width", size }, { "height", size * 9 / 16 } });
    // Five caption tracks, one per language code, all of kind "asr".
    QJsonArray captions;
    for (const char* language : { "en", "de", "fr", "es", "ja" })
        captions.append(QJsonObject {
            { "baseUrl", QStringLiteral("https://www.youtube.com/api/timedtext?v=dQw4w9WgXcQ&lang=%1").arg(language) },
            { "languageCode", language }, { "kind", "asr" } });
    // The title holds quotes, braces and "};", and the description is 4000 characters. The player
    // response therefore has characters inside its strings where a cut at a brace or semicolon
    // would go wrong.
    return { { "playabilityStatus", QJsonObject { { "status", "OK" } } },
        { "streamingData",
            QJsonObject { { "expiresInSeconds", "21540" }, { "formats", formats }, { "adaptiveFormats", adaptive } } },
        { "captions",
            QJsonObject { { "playerCaptionsTracklistRenderer", QJsonObject { { "captionTracks", captions } } } } },
        { "videoDetails",
            QJsonObject { { "videoId", "dQw4w9WgXcQ" }, { "title", "A title with \"quotes\", {braces} and };" },
                { "lengthSeconds", "212" }, { "shortDescription", QString(4000, QLatin1Char('d')) },
                { "thumbnail", QJsonObject { { "thumbnails", thumbnails } } } } } };
}

// Script text around the player response, full of the braces, strings and names that trip a naive cut.
QByteArray filler(qsizetype bytes)
{
    QByteArray text;
    int i = 0;
    // Whole chunks are appended until the size reaches bytes, so the result can overshoot by up to
    // one chunk. Zero or a negative bytes gives an empty result.
    while (text.size() < bytes) {
        // Each chunk reads ytInitialPlayerResponse without assigning it and puts braces inside
        // strings. The scanner has to pass over all of this before and after the real assignment.
        text += "<script nonce=\"n\">(function(){var a={\"k" + QByteArray::number(i)
            + "\":\"text with } and { and \\\" quote\",\"list\":[1,2,{\"x\":\"};\"}]};"
              "if(window.ytInitialPlayerResponse&&a)a.y=ytInitialPlayerResponse.videoDetails;})();</script>\n"
              "<div class=\"style-scope ytd-watch-flexy\" aria-label=\"Some label text for a node\"></div>\n";
        ++i;
    }
    return text;
}

QByteArray watchPage()
{
    const QByteArray response = QJsonDocument(playerResponse()).toJson(QJsonDocument::Compact);
    QByteArray page = "<!DOCTYPE html><html><head><title>Video</title></head><body>";
    // About two fifths of the page (838860 bytes asked for) comes before the assignment, so the
    // scanner has to walk that far.
    page += filler(kPageBytes * 2 / 5);
    page += "<script nonce=\"n\">var ytInitialPlayerResponse = " + response + ";var meta = 1;</script>";
    // Pads toward 16 bytes under kPageBytes, leaving room for the closing tags. Because filler
    // overshoots by up to a chunk, the final size is only near 2 MiB, and main logs it.
    page += filler(kPageBytes - page.size() - 16);
    page += "</body></html>";
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray page = watchPage();
    const ReversingSolver solver;
    // The parser gets its solver by calling this, and it hands back the same object every time.
    const PlayerResponseParser::SolverSource source = [&] { return &solver; };

    std::vector<double> runs;
    qsizetype links = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        // The timed span covers finding the response in the page and parsing it. Building the page
        // happens once, outside every run.
        const std::optional<QJsonObject> response = InlineJsonScanner::playerResponse(page);
        if (!response) {
            std::fprintf(stderr, "extract: the page has no player response\n");
            return 1;
        }
        const rw::ExtractionResult result = PlayerResponseParser::parse(*response, source, 1700000000).toResult();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Each run overwrites the count, so only the last run's links are checked after the loop.
        links = result.links ? result.links->size() : 0;
    }
    // 60 is the number of formats playerResponse builds. A different count fails the benchmark
    // instead of printing a time.
    if (links != 60) {
        std::fprintf(stderr, "extract: expected 60 links, got %lld\n", static_cast<long long>(links));
        return 1;
    }
    std::sort(runs.begin(), runs.end());
    std::fprintf(stderr, "page %lld bytes, %lld links, %d runs\n", static_cast<long long>(page.size()),
        static_cast<long long>(links), kRuns);
    // The middle of the 21 sorted timings, which is the median.
    std::printf("extract: parse=%.2f\n", runs[runs.size() / 2]);
    return 0;
}
