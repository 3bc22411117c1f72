#include "controls/ControlImages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSvgRenderer>
#include <QThread>

#include <thread>

using namespace rw;

namespace {

QImage pixelsOf(const QIcon& icon, QIcon::Mode mode)
{
    return icon.pixmap(QSize(32, 32), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The number of distinct opaque colours, ignoring alpha: one for a template icon, several for a full-colour one.
int opaqueColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y) & 0xffffff);
    return int(colours.size());
}

TEST(ControlImages, EachImageIsParsedOnceWhicheverThreadAsksFirst)
{
    // Parsed on a worker ahead of use, as the program does while it starts: the window's thread then finds the
    // same renderer, owned by itself, and draws with it.
    QThread* const windowThread = QThread::currentThread();
    std::thread worker([windowThread] { ControlImages::parseAll(windowThread); });
    worker.join();

    const std::shared_ptr<QSvgRenderer> back = ControlImages::parsed(QStringLiteral("toolbarBackIcon-Template"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->thread(), windowThread);
    EXPECT_EQ(ControlImages::parsed(QStringLiteral("toolbarBackIcon-Template")), back);
    EXPECT_EQ(ControlImages::parsed(QStringLiteral("no-such-image")), nullptr);
    EXPECT_TRUE(ControlImages::icon(QStringLiteral("no-such-image")).isNull());
    EXPECT_TRUE(ScalableImage::fromResource(QStringLiteral("no-such-image")).isNull());

    const QImage drawn
        = pixelsOf(ControlImages::templateIcon(QStringLiteral("toolbarBackIcon-Template")), QIcon::Normal);
    EXPECT_GT(opaqueColours(drawn), 0);
}

TEST(ControlImages, TemplateIconsTakeThePaletteAndFullColourIconsKeepTheirColours)
{
    const QImage plain
        = pixelsOf(ControlImages::templateIcon(QStringLiteral("toolbarHomeIcon-Template")), QIcon::Normal);
    EXPECT_EQ(opaqueColours(plain), 1);

    const QIcon logo = ControlImages::icon(QStringLiteral("quickEntryYouTube"));
    const QImage normal = pixelsOf(logo, QIcon::Normal);
    EXPECT_GT(opaqueColours(normal), 1);
    // Disabled, the style greys it, as it does every other icon.
    const QImage disabled = pixelsOf(logo, QIcon::Disabled);
    ASSERT_EQ(disabled.size(), normal.size());
    EXPECT_NE(disabled, normal);
}

} // namespace
