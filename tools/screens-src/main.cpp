// Renders every registered view, offscreen, into PNG files for a person to look at: light and dark palette at
// scale 1, and one sheet per family at device pixel ratio 2. Exits non-zero when a picture cannot be rendered.
#include "Screens.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QStyleFactory>

#include <cstdio>

using namespace rw::screens;

namespace {

// Stacks the pictures vertically, each under its caption, at ratio 2. For pictures 960×620 and
// 400×200 with a 20-pixel caption height, the sheet is 984 wide and 12 + (20 + 620 + 12) + (20 +
// 200 + 12) = 876 high, i.e. 1968×1752 pixels. With no pictures its width is 0, which gives a null
// canvas.
QImage sheet(const QList<std::pair<QString, QImage>>& pictures, const QPalette& palette)
{
    const qreal ratio = 2.0;
    QFont captionFont = QApplication::font();
    // Captions use 85% of the application font's point size.
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    const QFontMetrics metrics(captionFont);
    const int gap = 12;
    const int captionHeight = metrics.height() + 4;
    int width = 0;
    int height = gap;
    for (const auto& [name, image] : pictures) {
        width = std::max(width, int(image.deviceIndependentSize().width()) + 2 * gap);
        height += captionHeight + int(image.deviceIndependentSize().height()) + gap;
    }
    QImage canvas(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(palette.color(QPalette::Window));
    QPainter painter(&canvas);
    painter.setFont(captionFont);
    // Captions use the palette's placeholder colour, so they stay fainter than the pictures' own
    // text.
    painter.setPen(palette.color(QPalette::PlaceholderText));
    int y = gap;
    for (const auto& [name, image] : pictures) {
        painter.drawText(QRect(gap, y, width - 2 * gap, captionHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        y += captionHeight;
        painter.drawImage(QPoint(gap, y), image);
        y += int(image.deviceIndependentSize().height()) + gap;
    }
    return canvas;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is created, because the platform plugin is chosen at that
    // point; unlike the two variables below, this one replaces any value already set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser-mode pictures hold a web view: run its engine headless, as the tests do.
    if (qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Both web engine variables are set only when empty, so values already in the environment are
    // kept.
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty())
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    QApplication app(argc, argv);
    // A fixed style, so the pictures do not depend on the desktop's style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The first argument is the output folder; without one, the folder "screens" is used, relative
    // to the working directory.
    const QString outputDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screens");
    if (!QDir().mkpath(outputDir)) {
        std::fprintf(stderr, "screens: cannot create %s\n", qPrintable(outputDir));
        return 1;
    }

    int failures = 0;
    int written = 0;
    // Both a null image and a failed write count as a failure; only successful saves are counted
    // as written.
    const auto save = [&](const QImage& image, const QString& file) {
        if (image.isNull() || !image.save(QDir(outputDir).filePath(file))) {
            std::fprintf(stderr, "screens: cannot render %s\n", qPrintable(file));
            ++failures;
            return;
        }
        ++written;
    };

    const QList<std::pair<QString, QPalette>> palettes
        = { { QString(), lightPalette() }, { QStringLiteral("-dark"), darkPalette() } };
    // For each family, every shot is rendered at ratio 1 in both palettes, e.g. "window-start.png"
    // and "window-start-dark.png", and then once more at ratio 2 for the family's sheet. shots()
    // is called anew for each round.
    for (const auto& [family, shots] : families()) {
        for (const auto& [suffix, palette] : palettes) {
            QApplication::setPalette(palette);
            for (const Shot& shot : shots())
                save(shot.render(1.0), shot.name + suffix + QStringLiteral(".png"));
        }
        // The light palette is restored before the ratio-2 round, so the sheet is always light,
        // whichever palette ran last.
        QApplication::setPalette(lightPalette());
        QList<std::pair<QString, QImage>> pictures;
        for (const Shot& shot : shots()) {
            const QImage image = shot.render(2.0);
            // A failed picture is counted and left out of the sheet, while the remaining pictures
            // still go on it.
            if (image.isNull()) {
                std::fprintf(stderr, "screens: cannot render %s at scale 2\n", qPrintable(shot.name));
                ++failures;
                continue;
            }
            pictures.append({ shot.name, image });
        }
        save(sheet(pictures, lightPalette()), family + QStringLiteral("-sheet@2x.png"));
    }
    std::printf("screens: %d pictures in %s\n", written, qPrintable(QDir(outputDir).absolutePath()));
    // Exits with 0 only when nothing failed and at least one file was written, so an empty
    // registry also fails.
    return failures == 0 && written > 0 ? 0 : 1;
}
