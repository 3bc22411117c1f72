/*
 * Exercises the button controls through their pure helper functions and through simulated mouse
 * input on real widgets. For DSImageButton, table-driven cases check image and title choice
 * against chooseDSImage and chooseDSTitle. Its alpha-based hit testing and pressed background are
 * then checked on live widgets. The PressHold fixture gives each test a shown button with a
 * three-action menu and a 50 ms hold delay. Its tests press and release, then wait with
 * rw::test::waitUntil for the menu or the clicked signal. The remaining tests cover hyperlink
 * styling and eliding, AutolayoutButton padding, and title geometry of two cell types.
 */
#include "controls/AutolayoutButton.h"
#include "controls/DSImageButton.h"
#include "controls/DSImagePopUpButton.h"
#include "controls/HyperlinkButton.h"
#include "controls/PressHoldDropdownButton.h"
#include "controls/TitlePositionButtonCell.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace rw;

namespace {

// Builds a uniformly filled ARGB image, so each state slot in the tables below gets an image that
// a wrong choice fails to match with ==.
ScalableImage solid(QColor color, QSize size = QSize(4, 4))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return ScalableImage::fromImage(image);
}

} // namespace

TEST(DSImageButton, ChoosesTheImageForStateWindowAndPointer)
{
    DSImageButtonImages images;
    images.image = solid(Qt::red);
    images.imagePressed = solid(Qt::darkRed);
    images.imageOver = solid(Qt::magenta);
    images.imageInactive = solid(Qt::gray);
    images.alternateImage = solid(Qt::green);
    images.alternateImagePressed = solid(Qt::darkGreen);
    images.mixedImage = solid(Qt::blue);

    // One row per situation; going by the case names, state 0 is off, 1 on and -1 mixed, and key
    // says whether the window is active.
    struct Case
    {
        const char* what;
        bool enabled;
        int state;
        bool key, pressed, over;
        ScalableImage expected;
        qreal opacity;
    };
    // The rows show the fallbacks: an off button in an inactive window takes imageInactive even
    // when pressed and hovered; an on button with no alternate hover or inactive image stays on
    // alternateImage; a disabled button without disabledImage draws the plain image at 0.6
    // opacity.
    const QList<Case> cases = {
        { "off", true, 0, true, false, false, images.image, 1.0 },
        { "off pressed", true, 0, true, true, true, images.imagePressed, 1.0 },
        { "off hovered", true, 0, true, false, true, images.imageOver, 1.0 },
        { "off in an inactive window", true, 0, false, true, true, images.imageInactive, 1.0 },
        { "on pressed", true, 1, true, true, false, images.alternateImagePressed, 1.0 },
        { "on hovered without hover image", true, 1, true, false, true, images.alternateImage, 1.0 },
        { "on inactive without inactive image", true, 1, false, false, false, images.alternateImage, 1.0 },
        { "mixed", true, -1, true, false, false, images.mixedImage, 1.0 },
        { "disabled without disabled image", false, 0, true, false, false, images.image, 0.6 },
    };
    for (const Case& c : cases) {
        const DSImageChoice choice = chooseDSImage(images, c.enabled, c.state, c.key, c.pressed, c.over);
        EXPECT_TRUE(choice.image == c.expected) << c.what;
        EXPECT_DOUBLE_EQ(choice.opacity, c.opacity) << c.what;
    }
    images.disabledImage = solid(Qt::black);
    // Once disabledImage exists, a disabled button in the key window uses it.
    EXPECT_TRUE(chooseDSImage(images, false, 0, true, false, false).image == images.disabledImage);
    // An inactive window still wins over disabled and picks imageInactive.
    EXPECT_TRUE(chooseDSImage(images, false, 0, false, false, false).image == images.imageInactive);
}

TEST(DSImageButton, TitlesAndTheirPlace)
{
    DSImageButtonTitles titles;
    titles.title = AttributedTitle { "Download", QFont(), Qt::white };
    // A disabled button without a disabled title shows none.
    EXPECT_FALSE(chooseDSTitle(titles, false, 0).has_value());
    // State 1 takes the alternate title, while the mixed state -1 keeps the main one.
    titles.alternateTitle = AttributedTitle { "Stop", QFont(), Qt::white };
    EXPECT_EQ(chooseDSTitle(titles, true, 1)->text, "Stop");
    EXPECT_EQ(chooseDSTitle(titles, true, -1)->text, "Download");

    // Plain centring of a 40x14 title in 100x30 bounds would give (100-40)/2 = 30 across and
    // (30-14)/2 = 8 down. The expected origin (30, 7) is one pixel above that vertical centre.
    const QPointF released = dsTitleOrigin(QSize(100, 30), QSizeF(40, 14), false, 1, -1);
    const QPointF pressed = dsTitleOrigin(QSize(100, 30), QSizeF(40, 14), true, 1, -1);
    EXPECT_EQ(released, QPointF(30, 7));
    // One pixel right and one lower.
    EXPECT_EQ(pressed - released, QPointF(1, 1));
}

// A transparent pixel under the pointer makes the button decline the press, so the click lands on
// the QPushButton that fills the window behind it.
TEST(DSImageButton, ClickThroughATransparentCornerReachesTheWidgetBehind)
{
    QWidget window;
    window.resize(100, 100);
    QPushButton behind(&window);
    behind.setGeometry(0, 0, 100, 100);
    DSImageButton button(&window);
    button.setGeometry(0, 0, 40, 40);
    // Opaque except the top-left quarter; rows are counted from the top of the image.
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixelColor(x, y, Qt::transparent);
    // The click at (5, 5) is expected to fall in the transparent quarter and the click at (30, 30)
    // in the opaque blue part.
    button.setImage(ScalableImage::fromImage(image));
    window.show();
    // With a spy on each widget, the test can confirm that every click reaches exactly one of
    // them.
    QSignalSpy behindClicked(&behind, &QPushButton::clicked);
    QSignalSpy buttonClicked(&button, &DSImageButton::clicked);

    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(behindClicked.count(), 1);
    EXPECT_EQ(buttonClicked.count(), 0);

    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(buttonClicked.count(), 1);
    EXPECT_EQ(behindClicked.count(), 1);

    // An image without alpha answers everywhere in the bounds; nothing outside them.
    QImage opaque(20, 20, QImage::Format_RGB32);
    opaque.fill(Qt::blue);
    // Format_RGB32 has no alpha channel, so the same point (5, 5) now counts as a hit on the
    // button itself.
    button.setImage(ScalableImage::fromImage(opaque));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(buttonClicked.count(), 2);
}

// Compares the centre pixel (40, 16) of two grabs to see setDown switch to the Pressed slices, and
// checks that the image set after the background is still reported.
TEST(DSImageButton, DrawingKeepsTheImageAndUsesThePressedSlices)
{
    DSImageButton button;
    button.resize(80, 32);
    const ThreePartImage normal = ThreePartImage::fromResources("buttonDownload");
    // Stops early if the resource slices are missing, since the pixel comparison means nothing
    // without them.
    ASSERT_TRUE(normal.isComplete());
    button.setBackground(normal, ThreePartImage::fromResources("buttonDownload", "Pressed"),
        ThreePartImage::fromResources("buttonDownload", "Disable"));
    const ScalableImage image = solid(Qt::red);
    button.setImage(image);
    const QImage released = button.grab().toImage();
    button.setDown(true);
    const QImage pressed = button.grab().toImage();
    EXPECT_NE(released.pixelColor(40, 16), pressed.pixelColor(40, 16));
    EXPECT_TRUE(button.images().image == image);
}

// Each test gets a fresh button and menu; members are destroyed in reverse order, so the button
// goes before the menu it points to.
struct PressHold : ::testing::Test
{
    PressHoldDropdownButton button;
    QMenu menu;
    // Created in SetUp, after the button is set up, and deleted in TearDown.
    QSignalSpy* clicked = nullptr;

    void SetUp() override
    {
        menu.addAction("Back"); // the pull-down's title
        menu.addAction("First page");
        menu.addAction("Second page");
        button.setMenu(&menu);
        button.resize(40, 30);
        // 0.05 s is 50 ms; the negative waits below (100 and 150 ms) outlast it, so a menu or
        // click that should not come has had time to.
        button.setDelayInSeconds(0.05f);
        button.show();
        clicked = new QSignalSpy(&button, &PressHoldDropdownButton::clicked);
    }
    void TearDown() override { delete clicked; }
};

TEST_F(PressHold, ReleaseBeforeTheDelayIsAPlainClick)
{
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // A release before 50 ms emits clicked with no menu choice, shown by index -1 and a null
    // action.
    ASSERT_TRUE(rw::test::waitUntil([&] { return clicked->count() == 1; }));
    EXPECT_EQ(button.idxLastSelectedItem(), -1);
    EXPECT_EQ(button.lastSelectedItem(), nullptr);
    // The timer was stopped: no menu turns up later.
    EXPECT_FALSE(rw::test::waitUntil([&] { return button.openMenu() != nullptr; }, 150));
}

TEST_F(PressHold, HoldingOpensTheMenuAndChoosingRunsTheActionOnce)
{
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // Holding the press past the delay opens the menu without any release.
    ASSERT_TRUE(rw::test::waitUntil([&] { return button.openMenu() != nullptr; }));
    QMenu* shown = button.openMenu();
    ASSERT_EQ(shown->actions().size(), 2); // without the title item
    // Index 1 of the shown menu is index 2 of the source menu, because the title action at 0 is
    // left out; idxLastSelectedItem reports the source index.
    EXPECT_EQ(shown->actions()[1]->text(), "Second page");
    shown->actions()[1]->trigger();
    shown->hide();
    ASSERT_TRUE(rw::test::waitUntil([&] { return clicked->count() == 1; }));
    EXPECT_EQ(button.idxLastSelectedItem(), 2);
    EXPECT_EQ(button.lastSelectedItem(), menu.actions()[2]);
    // Releasing after a choice must not emit clicked a second time.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(rw::test::waitUntil([&] { return clicked->count() > 1; }, 100));
}

TEST_F(PressHold, DismissingTheMenuRunsNothing)
{
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(rw::test::waitUntil([&] { return button.openMenu() != nullptr; }));
    // Hiding without triggering any action stands for dismissal; neither it nor the later release
    // may emit clicked.
    button.openMenu()->hide();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(rw::test::waitUntil([&] { return clicked->count() > 0; }, 100));
    EXPECT_EQ(button.idxLastSelectedItem(), -1);
}

TEST(PressHoldDropdownButton, ZeroDelayMeansTheDefaultAndNoMenuMeansAClick)
{
    PressHoldDropdownButton button;
    // With no delay set, effectiveDelayMs falls back to 500 ms.
    EXPECT_EQ(button.effectiveDelayMs(), 500);
    button.resize(40, 30);
    button.show();
    QSignalSpy clicked(&button, &PressHoldDropdownButton::clicked);
    // Even with a 10 ms delay, a button without a menu opens nothing within 60 ms, and the release
    // then counts as an ordinary click.
    button.setDelayInSeconds(0.01f);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(rw::test::waitUntil([&] { return button.openMenu() != nullptr; }, 60));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(rw::test::waitUntil([&] { return clicked.count() == 1; }));
}

TEST(HyperlinkButton, StyleOfHyperlink)
{
    HyperlinkButton empty;
    // A button without a title yields no style, no font and no colour.
    EXPECT_FALSE(empty.setStyleOfHyperlink().has_value());
    EXPECT_FALSE(empty.titleFont().has_value());
    EXPECT_FALSE(empty.titleColor().has_value());

    HyperlinkButton link("Help");
    // With a title, the colour defaults to the palette's ButtonText, there is no underline, and
    // the underline colour follows the title colour.
    const auto plain = link.setStyleOfHyperlink();
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(link.titleFont().has_value());
    EXPECT_EQ(link.titleColor(), link.palette().color(QPalette::ButtonText));
    EXPECT_EQ(plain->underlineStyle(), QTextCharFormat::NoUnderline);
    EXPECT_EQ(plain->underlineColor(), *link.titleColor());

    link.setNeedsUnderline(true);
    link.setTitleColor(QColor(Qt::blue));
    // Turning on the underline and changing the colour both show in the next style it returns.
    const auto underlined = link.setStyleOfHyperlink();
    EXPECT_EQ(underlined->underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(underlined->foreground().color(), QColor(Qt::blue));
}

TEST(HyperlinkButton, TitleFitsTheWidthItAsksFor)
{
    // Fractional point sizes give fractional advances: a width rounded to the nearest pixel can be short of
    // what the title paints, and the title then shows elided at its own size hint.
    const QStringList titles { "Clear", "Advanced Mode \u25B8 ", "Show all files", "iiiiiiil", "WWW" };
    for (const bool bold : { false, true }) {
        for (const bool underline : { false, true }) {
            // Steps of 0.25 pt from 7 to 16 give 37 sizes, times four bold and underline
            // combinations, so 148 fonts for each title.
            for (qreal size = 7.0; size <= 16.0; size += 0.25) {
                QFont font;
                font.setPointSizeF(size);
                font.setBold(bold);
                for (const QString& title : titles) {
                    HyperlinkButton button(title);
                    button.setTitleFont(font);
                    button.setNeedsUnderline(underline);
                    button.setAttributedTitle(button.setStyleOfHyperlink());
                    button.resize(button.sizeHint());
                    // A displayed title equal to the full title means nothing was elided at the
                    // hinted width.
                    EXPECT_EQ(button.displayedTitle(), title) << qPrintable(title) << " at " << size << "pt";
                }
            }
        }
    }
    // A narrower button elides rather than clipping.
    HyperlinkButton narrow("Advanced Mode");
    narrow.setAttributedTitle(narrow.setStyleOfHyperlink());
    // Half the hinted width at full height forces elision, so the shown text must end in the
    // ellipsis character.
    narrow.resize(narrow.sizeHint().width() / 2, narrow.sizeHint().height());
    EXPECT_TRUE(narrow.displayedTitle().endsWith(QChar(0x2026))) << qPrintable(narrow.displayedTitle());
}

TEST(AutolayoutButton, PaddingAndHiding)
{
    QWidget parent;
    AutolayoutButton button("Stop", &parent);
    // A plain QPushButton with the same text gives the unpadded size to compare against.
    const QSize natural = QPushButton("Stop").sizeHint();
    button.setHorizontalPadding(10);
    button.setVerticalPadding(4);
    // Each padding is added once to its dimension: 10 wider, 4 taller.
    EXPECT_EQ(button.sizeHint(), natural + QSize(10, 4));
    button.hide();
    // Hidden, the hint drops to zero by default; after setShrinkWhenHidden(false), the padded hint
    // comes back while the button stays hidden.
    EXPECT_EQ(button.sizeHint(), QSize(0, 0));
    button.setShrinkWhenHidden(false);
    EXPECT_EQ(button.sizeHint(), natural + QSize(10, 4));
}

TEST(TitlePositionButtonCell, TitleSitsNearTheBottomOfTheTitleArea)
{
    const QFont font;
    const QFontMetricsF metrics(font);
    // One line is ascent plus descent, rounded up to whole pixels.
    const float line = std::ceil(float(metrics.ascent() + metrics.descent()));
    const QRectF title = TitlePositionButtonCell::titleRect(QRectF(4, 2, 100, 40), metrics);
    // x is the bounds' 4 plus 4, the width stays 100, the height is one line, and y is 40 minus
    // 1.6 lines, truncated; for example, a 16-pixel line gives trunc(40 - 25.6) = 14.
    EXPECT_EQ(title, QRectF(8, std::trunc(40 - 1.6 * line), 100, line));
}

TEST(DSImagePopUpButton, TitleMovesByItsOffsets)
{
    DSImagePopUpButton popUp;
    const QRect bounds(0, 0, 160, 24);
    const QRect plain = popUp.titleRectForBounds(bounds);
    // A negative vertical offset moves the title down in widget coordinates, where y grows
    // downward.
    popUp.setTitleOffset(16.0, -1.0);
    // Right by 18 (from the default -2), one lower.
    EXPECT_EQ(popUp.titleRectForBounds(bounds).topLeft() - plain.topLeft(), QPoint(18, 1));
}
