// How the controls look, read back from their pixels: links in the link colour of a light and a dark palette,
// focus rings on image-drawn buttons, the title position of TitlePositionButton, the dark variants of images and
// the title step of a row's pop-up.
#include "controls/DSImageButton.h"
#include "controls/DSImagePopUpButton.h"
#include "controls/DownloadPopUpButtonCell.h"
#include "controls/HyperlinkButton.h"
#include "controls/ThreePartImage.h"
#include "controls/TitlePositionButtonCell.h"
#include "support/Pixels.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace rw;

namespace {

QPalette lightPalette()
{
    // The green highlight is the colour the focus-ring test counts, and it differs from every
    // other role set here.
    QPalette palette(QColor(0xef, 0xef, 0xef), QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::ButtonText, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::Link, QColor(0, 0, 238));
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    return palette;
}

// A dark theme that kept the stock dark-blue link colour.
QPalette darkPalette()
{
    // Keeps the same blue link as the light palette, so the test can show that linkColor lightens
    // it.
    QPalette palette(QColor(0x3a, 0x3a, 0x3c), QColor(0x2b, 0x2b, 0x2d));
    palette.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    palette.setColor(QPalette::Link, QColor(0, 0, 238));
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    return palette;
}

// Tolerance 40 by default; the stricter checks pass 20.
bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return test::colorsNear(a, b, tolerance);
}

// Composited over white unless the caller gives a background, such as the dark window colour.
QImage rendered(QWidget& widget, const QColor& background = Qt::white)
{
    return test::renderedOver(widget, background);
}

using test::countPixels;

// Brings the window up and active, so its widgets can hold the focus.
void showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    // Fails the test when the window never becomes active, since focus changes need an active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace

TEST(HyperlinkButton, LooksLikeALinkInLightAndDarkPalettes)
{
    QWidget window;
    window.setPalette(lightPalette());
    // Parented to the window, which deletes it.
    auto* link = new HyperlinkButton(QStringLiteral("Click here"), &window);
    link->styleAsLink();
    link->resize(link->sizeHint());
    // styleAsLink gives the button an attributed title with a single underline.
    ASSERT_TRUE(link->attributedTitle().has_value());
    EXPECT_EQ(link->attributedTitle()->underlineStyle(), QTextCharFormat::SingleUnderline);

    const QColor lightLink = linkColor(lightPalette());
    // Blue (0, 0, 238) on the light window comes back unchanged, and more than 20 rendered pixels
    // must be near it.
    EXPECT_EQ(lightLink, QColor(0, 0, 238)); // readable on a light window: kept
    EXPECT_GT(countPixels(rendered(*link), [&](const QColor& c) { return near(c, lightLink); }), 20);

    // Switched to a dark palette, the link follows with a blue light enough to read.
    window.setPalette(darkPalette());
    // On the dark palette the link keeps the hue within 0.01 but its lightness rises above 0.6.
    const QColor darkLink = linkColor(darkPalette());
    EXPECT_GT(darkLink.lightnessF(), 0.6);
    EXPECT_NEAR(darkLink.hslHueF(), QColor(0, 0, 238).hslHueF(), 0.01);
    // Rendered over the dark window colour; no pixel may lie within 20 of the original blue.
    const QImage dark = rendered(*link, darkPalette().color(QPalette::Window));
    EXPECT_GT(countPixels(dark, [&](const QColor& c) { return near(c, darkLink); }), 20);
    EXPECT_EQ(countPixels(dark, [&](const QColor& c) { return near(c, QColor(0, 0, 238), 20); }), 0);

    // A disabled link is drawn greyed, not in the link colour.
    link->setEnabled(false);
    // Disabled, zero pixels are near the dark link colour, so the greyed look replaces it.
    EXPECT_EQ(countPixels(rendered(*link), [&](const QColor& c) { return near(c, darkLink, 20); }), 0);
}

TEST(TitlePositionButton, TitleKeepsTheButtonMarginFromTheLeftBorder)
{
    TitlePositionButton button(QStringLiteral("Downloads"));
    QPalette palette = button.palette();
    // Pure red text, so title pixels are easy to pick out of the render.
    palette.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    button.setPalette(palette);
    button.setFixedSize(140, 48);
    const QImage image = rendered(button);
    // Starts at the image width, meaning no title pixel found; each reddish pixel can only lower
    // it.
    int left = image.width();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.red() > 150 && c.green() < 110 && c.blue() < 110)
                left = std::min(left, x);
    ASSERT_LT(left, image.width()) << "no title drawn";
    // The leftmost title pixel lies at least the style's button margin in from the border.
    EXPECT_GE(left, button.style()->pixelMetric(QStyle::PM_ButtonMargin));
}

TEST(ImageButtons, ShowAFocusRingWhenFocusedByTheKeyboardOnly)
{
    QWidget window;
    window.setPalette(lightPalette());
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* popUp = new DSImagePopUpButton(&window);
    popUp->addItems({ QStringLiteral("mp4 Full HD 60"), QStringLiteral("m4a 128 kbps") });
    // Three parts in order: left, centre, right.
    popUp->setNormalImages({ ScalableImage::fromResource(QStringLiteral("buttonTypeVideoLeft")),
        ScalableImage::fromResource(QStringLiteral("buttonTypeCenter")),
        ScalableImage::fromResource(QStringLiteral("buttonTypeRight")) });
    popUp->setFixedSize(200, 24);
    auto* button = new DSImageButton(&window);
    const QString prefix = QStringLiteral("buttonDownload");
    // Normal, pressed and disabled backgrounds, all loaded from one resource prefix.
    button->setBackground(ThreePartImage::fromResources(prefix),
        ThreePartImage::fromResources(prefix, QStringLiteral("Pressed")),
        ThreePartImage::fromResources(prefix, QStringLiteral("Disable")));
    button->setFixedSize(120, 32);
    layout->addWidget(before);
    layout->addWidget(popUp);
    layout->addWidget(button);
    showActive(window);

    const QColor ring = lightPalette().color(QPalette::Highlight);
    const auto ringPixels = [&](QWidget& widget) {
        return countPixels(rendered(widget), [&](const QColor& c) { return near(c, ring); });
    };
    // Both controls go through the same sequence of focus reasons.
    for (QWidget* control : { static_cast<QWidget*>(popUp), static_cast<QWidget*>(button) }) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_EQ(ringPixels(*control), 0);
        // Tabbed into: the ring.
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        // Tab focus: more than 100 pixels near the highlight green.
        EXPECT_GT(ringPixels(*control), 100);
        // Clicked into: the click itself shows where the focus went, no ring.
        before->setFocus(Qt::TabFocusReason);
        control->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(ringPixels(*control), 0);
        // Focus coming back with the window, or after the control's own menu, keeps the click's look.
        control->clearFocus();
        // After clearFocus, focus that returns with the popup reason shows no ring, and none stays
        // once the focus leaves.
        control->setFocus(Qt::PopupFocusReason);
        EXPECT_EQ(ringPixels(*control), 0);
        before->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(ringPixels(*control), 0);
    }
    EXPECT_FALSE(popUp->showsFocusRing());
    // A real Tab from the line edit reaches the pop-up next in the focus chain, and only then does
    // the ring show.
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(popUp->showsFocusRing());
}

TEST(ThreePartImage, DarkPaletteTakesTheDarkVariantWhereThereIsOne)
{
    EXPECT_TRUE(isDarkPalette(darkPalette()));
    EXPECT_FALSE(isDarkPalette(lightPalette()));
    const QString prefix = QStringLiteral("buttonDownload");
    const ThreePartImage lightDisabled = ThreePartImage::fromResources(prefix, QStringLiteral("Disable"));
    // The third argument asks for the dark variant.
    const ThreePartImage darkDisabled = ThreePartImage::fromResources(prefix, QStringLiteral("Disable"), true);
    ASSERT_TRUE(darkDisabled.isComplete());
    // Samples the fill drawn at 8 x 32 at its centre, (4, 16).
    const auto middle = [](const ThreePartImage& image) { return image.fill.toImage(QSize(8, 32)).pixelColor(4, 16); };
    EXPECT_GT(middle(lightDisabled).lightnessF(), 0.6);
    EXPECT_LT(middle(darkDisabled).lightnessF(), 0.35);
    // Without a dark variant the image stays what it is.
    EXPECT_TRUE(ThreePartImage::fromResources(prefix, {}, true).fill == ThreePartImage::fromResources(prefix).fill);
}

TEST(DownloadPopUpButtonCell, DrawsOnlyItsOwnTitleInsideTheTitleArea)
{
    QStyleOptionComboBox option;
    option.rect = QRect(0, 0, 180, 26);
    option.state = QStyle::State_Enabled;
    option.palette = lightPalette();
    // Ignored: the cell draws the title passed to it, not the option's current text.
    option.currentText = QStringLiteral("ignored: the cell draws its own title");
    const QRect titleArea = DownloadPopUpButtonCell::titleRectForBounds(option);
    ASSERT_FALSE(titleArea.isEmpty());

    // Starts fully transparent, so any pixel with alpha was drawn by the cell.
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The scope ends the painter before the pixels are read.
        QPainter painter(&image);
        QFont font;
        font.setPointSizeF(9);
        DownloadPopUpButtonCell::drawTitleWithFrame(painter, option,
            AttributedTitle { QStringLiteral("mp4 Full HD 60 and more"), font, QColor(255, 0, 0) }, nullptr);
    }
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            // Every drawn pixel must lie inside the title area.
            EXPECT_TRUE(titleArea.contains(x, y)) << x << "," << y;
            red += c.red() > 200 && c.green() < 60 ? 1 : 0;
        }
    }
    // More than 20 strongly red pixels show the title itself was drawn.
    EXPECT_GT(red, 20);
}
