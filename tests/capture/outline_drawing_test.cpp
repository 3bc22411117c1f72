// The found-resources outline's own colours: a saved file's reveal link and the size column, on a plain row and
// on a selected one, and the "Click here" hint drawn as a link to the user guide.
#include "capture/AdvancedModeViewController.h"
#include "capture/FoundResourcesModel.h"
#include "capture/FoundResourcesRowDelegate.h"
#include "controls/HyperlinkButton.h"
#include "model/DesktopOpener.h"
#include "model/DownloadRootItem.h"
#include "support/Pixels.h"
#include "support/PrintQString.h"
#include "support/Wait.h"
#include "window/ProjectPages.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <string>

using namespace rw;

namespace {

// The three colours are distinct from one another and from the black text colour, so counting the
// pixels near each one shows which palette role the delegate painted with.
const QColor kLink(0, 0, 238);
const QColor kSecondary(230, 0, 0);
const QColor kSelectedText(255, 255, 255);

// Each role the delegate may paint with gets its own colour here: Link for the reveal link,
// PlaceholderText as the secondary colour of sizes and progress, and HighlightedText for selected
// rows. Base is white and Text is black, matching the white fill in paintCell.
QPalette outlinePalette()
{
    // The two-colour constructor derives every other role from the button and window colours. The
    // setColor calls below override only the roles these tests count.
    QPalette palette(QColor(0xef, 0xef, 0xef), QColor(0xfa, 0xfa, 0xfa));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Link, kLink);
    palette.setColor(QPalette::PlaceholderText, kSecondary);
    palette.setColor(QPalette::Highlight, QColor(0, 120, 0));
    palette.setColor(QPalette::HighlightedText, kSelectedText);
    return palette;
}

// Counts the pixels of area that test::colorsNear judges within 30 of color. The default empty
// area is handed to countPixels unchanged.
int pixelsNear(const QImage& image, const QColor& color, const QRect& area = {})
{
    return test::countPixels(
        image, [&](const QColor& c) { return test::colorsNear(c, color, 30); }, area);
}

// One outline cell of `column` holding `text`, painted by the row delegate, selected or not.
QImage paintCell(
    int column, const QString& text, bool selected, const std::function<void(QStandardItem&)>& roles, int width = 160)
{
    // The model has every outline column, so model.index(0, column) is valid for any column. Only
    // the tested column holds an item; the model owns it after setItem.
    QStandardItemModel model(1, FoundResourcesModel::ColumnCount);
    auto* item = new QStandardItem(text);
    // The roles are set before the item enters the model, so the delegate sees them at the first
    // paint.
    roles(*item);
    model.setItem(0, column, item);
    FoundResourcesRowDelegate delegate;
    QStyleOptionViewItem option;
    // The cell sits at the image's origin, so the rectangles the tests pass to pixelsNear use the
    // same coordinates as the delegate.
    option.rect = QRect(0, 0, width, 24);
    option.palette = outlinePalette();
    // Enabled and Active describe an enabled row in an active window. Selected is added only for
    // the selected variant.
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected)
        option.state |= QStyle::State_Selected;
    // The default font is also the font the tests measure the progress text with, so their widths
    // match the delegate's.
    option.font = QFont();
    // Pixels the delegate leaves untouched stay white.
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The delegate paints straight into the image with no view involved, so the pixels come only
    // from its paint.
    delegate.paint(&painter, option, model.index(0, column));
    return image;
}

} // namespace

// Both roles set to true make the action cell a reveal link. Each colour is checked on the same
// text twice: on the plain row, and then on the selected row, where no link-coloured pixel may
// remain.
TEST(FoundResourcesRowDelegate, SelectedRowsDrawTheRevealLinkAndTheSizeInTheSelectionTextColour)
{
    const auto reveal = [](QStandardItem& item) {
        item.setData(true, FoundResourcesModel::ActionIsRevealRole);
        item.setData(true, FoundResourcesModel::ActionEnabledRole);
    };
    const QImage plainLink
        = paintCell(FoundResourcesModel::CurrentAction, QStringLiteral("Show in Folder"), false, reveal);
    // More than 10 pixels means text was drawn in that colour, not just a stray edge pixel.
    EXPECT_GT(pixelsNear(plainLink, kLink), 10);
    const QImage selectedLink
        = paintCell(FoundResourcesModel::CurrentAction, QStringLiteral("Show in Folder"), true, reveal);
    EXPECT_EQ(pixelsNear(selectedLink, kLink), 0);
    EXPECT_GT(pixelsNear(selectedLink, kSelectedText), 10);

    // The size cell is painted with the progress role set by noProgress. The plain row shows the
    // size in the secondary colour.
    const auto noProgress = [](QStandardItem& item) { item.setData(-1.0, FoundResourcesModel::ProgressRole); };
    const QImage plainSize
        = paintCell(FoundResourcesModel::ExpectedSize, QStringLiteral("3.24 MiB"), false, noProgress);
    EXPECT_GT(pixelsNear(plainSize, kSecondary), 10);
    const QImage selectedSize
        = paintCell(FoundResourcesModel::ExpectedSize, QStringLiteral("3.24 MiB"), true, noProgress);
    EXPECT_EQ(pixelsNear(selectedSize, kSecondary), 0);
    EXPECT_GT(pixelsNear(selectedSize, kSelectedText), 10);
}

// A page row whose playlist is being read: the progress text sits at the trailing end of the title cell, and
// the title stops 8 points before it instead of running under it.
TEST(FoundResourcesRowDelegate, ThePageTitleLeavesRoomForThePlaylistProgress)
{
    // The title is long enough to run past where the progress starts, so only a reserved space can
    // keep it out of room.
    const QString title = QStringLiteral("Harbour films from the whole summer, every boat and every gull");
    const QString progress = QStringLiteral("Reading the playlist: 3 of 12");
    const int width = 420;
    // room runs from the progress text's advance plus 8 before the cell's end to the right edge.
    // For example, with an advance of 180 in a cell 420 wide, room.left() is 232.
    const QRect room(width - QFontMetrics(QFont()).horizontalAdvance(progress) - 8, 0, width, 24);
    // Keeps over 100 pixels for the title, so the check that the title shows before the progress
    // still means something with this font.
    ASSERT_GT(room.left(), 100);

    // Baseline without progress: black pixels in room prove that the title does reach there when
    // nothing takes its place.
    const QImage alone = paintCell(
        FoundResourcesModel::ResourceTitle, title, false, [](QStandardItem&) {}, width);
    EXPECT_GT(pixelsNear(alone, Qt::black, room), 10) << "the title alone fills the cell";

    for (const bool selected : { false, true }) {
        const QImage cell = paintCell(
            FoundResourcesModel::ResourceTitle, title, selected,
            [&](QStandardItem& item) { item.setData(progress, FoundResourcesModel::PlaylistProgressRole); }, width);
        const QColor titleColour = selected ? kSelectedText : QColor(Qt::black);
        const QColor progressColour = selected ? kSelectedText : kSecondary;
        EXPECT_GT(pixelsNear(cell, titleColour, QRect(0, 0, room.left(), 24)), 10) << selected;
        EXPECT_GT(pixelsNear(cell, progressColour, room), 10) << selected;
        // Only the plain row is checked for black in room, because on a selected row the title is
        // not drawn in black.
        if (!selected) {
            EXPECT_EQ(pixelsNear(cell, Qt::black, room), 0) << "nothing of the title under the progress";
        }
    }
}

// The progress is painted whole whatever its numbers and however wide the cell, as long as the cell can hold it:
// the title gives way and stops 8 pixels before it.
TEST(FoundResourcesRowDelegate, ThePlaylistProgressGetsTheWidthItNeeds)
{
    const QString title = QStringLiteral("Harbour films from the whole summer, every boat, every gull and every ferry");
    // Each case pairs a progress text with a cell width wide enough to hold it. The texts vary in
    // length, and the widths run from 300 to 1590.
    const struct
    {
        const char* progress;
        int width;
    } cases[] = {
        { "Reading the playlist: 0 of 0", 1000 },
        { "Reading the playlist: 95 of 100", 1590 },
        { "Reading the playlist: 0 of 1000", 420 },
        { "Reading the playlist: 3 of 12", 300 }, // more than half the cell
        { "Reading the playlist\u2026", 300 },
    };
    for (const auto& c : cases) {
        const QString progress = QString::fromUtf8(c.progress);
        // Labels each failure with the progress text and the cell width.
        SCOPED_TRACE(progress.toStdString() + " in " + std::to_string(c.width));
        const QImage cell = paintCell(
            FoundResourcesModel::ResourceTitle, title, false,
            [&](QStandardItem& item) { item.setData(progress, FoundResourcesModel::PlaylistProgressRole); }, c.width);
        // The whole text, drawn on its own against the cell's trailing margin.
        QImage whole(cell.size(), QImage::Format_ARGB32);
        // The reference is the progress alone, in the same font and pen, right-aligned against a
        // 4-pixel trailing margin. The delegate must paint exactly these pixels.
        whole.fill(Qt::white);
        {
            QPainter painter(&whole);
            painter.setFont(QFont());
            painter.setPen(kSecondary);
            painter.drawText(QRect(0, 0, c.width - 4, 24), Qt::AlignVCenter | Qt::AlignRight, progress);
        }
        // left is the first column of the reference text: the width minus the margin minus the
        // advance rounded up. For example, in a 300-wide cell an advance of 150.3 gives 300 - 4 -
        // 151 = 145. The metrics use the image as paint device so they match its resolution.
        const int left = c.width - 4 - int(std::ceil(QFontMetricsF(QFont(), &whole).horizontalAdvance(progress)));
        const QRect progressArea(left, 0, c.width - left, 24);
        // A pixel-exact comparison fails on any shift, clipping or change of colour in the
        // progress.
        EXPECT_TRUE(cell.copy(progressArea) == whole.copy(progressArea)) << "the progress is painted whole";
        EXPECT_GT(pixelsNear(cell, Qt::black, QRect(0, 0, left - 8, 24)), 10) << "the title shows before it";
        // From 8 pixels before the progress to the cell's end, no black pixel of the title may
        // appear.
        EXPECT_EQ(pixelsNear(cell, Qt::black, QRect(left - 8, 0, c.width - left + 8, 24)), 0)
            << "the title stops 8 pixels before the progress";
    }

    // A cell too narrow for the progress shows what fits of it, inside the cell: the count at its end stays readable.
    const int narrowWidth = 90;
    // At 90 pixels the progress cannot fit whole.
    const QImage narrow = paintCell(
        FoundResourcesModel::ResourceTitle, title, false,
        [&](QStandardItem& item) {
            item.setData(QStringLiteral("Reading the playlist: 95 of 100"), FoundResourcesModel::PlaylistProgressRole);
        },
        narrowWidth);
    EXPECT_GT(pixelsNear(narrow, kSecondary), 10);
    // The last 4 columns stay free of the secondary colour, so whatever is drawn stays inside the
    // trailing margin.
    EXPECT_EQ(pixelsNear(narrow, kSecondary, QRect(narrowWidth - 4, 0, 4, 24)), 0) << "the trailing margin stays free";
    // The count ends the progress text. Drawing it alone and right-aligned the same way checks
    // that the cell keeps the end of the text whole and gives up its beginning.
    const QString count = QStringLiteral("95 of 100");
    QImage countAlone(narrow.size(), QImage::Format_ARGB32);
    countAlone.fill(Qt::white);
    {
        QPainter painter(&countAlone);
        painter.setFont(QFont());
        painter.setPen(kSecondary);
        painter.drawText(QRect(0, 0, narrowWidth - 4, 24), Qt::AlignVCenter | Qt::AlignRight, count);
    }
    const int countLeft
        = narrowWidth - 4 - int(std::ceil(QFontMetricsF(QFont(), &countAlone).horizontalAdvance(count)));
    const QRect countArea(countLeft, 0, narrowWidth - countLeft, 24);
    EXPECT_TRUE(narrow.copy(countArea) == countAlone.copy(countArea)) << "the count is painted whole";
}

// The link search counts a playlist's entries as it reads them without telling the outline: the page row's title
// cell is redrawn as the count changes, and no other cell is.
TEST(FoundResourcesModel, ThePageRowFollowsThePlaylistsCount)
{
    FoundResourcesModel model;
    model.setCurrentFilter(FoundResourcesModel::FilterVideo);
    const auto page = DownloadRootItem::create();
    page->pageUrl = QStringLiteral("https://www.youtube.com/playlist?list=PL1");
    page->pageTitle = QStringLiteral("Harbour films");
    page->asPlaylist = true;
    // The page is marked as a playlist that is still receiving links.
    page->stateProcessingPlaylist = PlaylistProcessingReceivingLinks;
    model.setPage(page);
    // Every dataChanged range is recorded, to check afterwards which cells were signalled.
    QList<std::pair<QModelIndex, QModelIndex>> changed;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        changed.append({ from, to });
    });
    // Reads the progress text that row 0 offers for display.
    const auto shown = [&] { return model.index(0, 0).data(FoundResourcesModel::PlaylistProgressRole).toString(); };

    // Each round clears the record and changes the counts on the page item directly, without
    // telling the model. It then waits up to 5000 ms for the model to signal on its own.
    for (const quint64 current : { 1, 2, 48 }) {
        changed.clear();
        page->numberOfLinksInPlaylist = 100;
        page->numberOfCurrentLinkInPlaylist = current;
        ASSERT_TRUE(test::waitUntil([&] { return !changed.isEmpty(); }, 5000)) << current;
        EXPECT_TRUE(shown().contains(QStringLiteral("%1 of 100").arg(current))) << qPrintable(shown());
        // Both ends of every signalled range must be row 0's title cell, so no other cell is ever
        // announced as changed.
        for (const auto& [from, to] : changed) {
            EXPECT_EQ(from, model.index(0, FoundResourcesModel::ResourceTitle));
            EXPECT_EQ(to, model.index(0, FoundResourcesModel::ResourceTitle));
        }
    }
}

TEST(AdvancedModeView, ClickHereHintIsALink)
{
    // XDG_DATA_HOME is pointed at a temporary directory, so data the view writes goes where the
    // test removes it afterwards.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    AdvancedModeViewController view { AdvancedModeHost {} };
    auto* hint = view.findChild<HyperlinkButton*>(QStringLiteral("btnHelpIfCannotFind"));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->attributedTitle().has_value());
    EXPECT_EQ(hint->attributedTitle()->underlineStyle(), QTextCharFormat::SingleUnderline);
    // The title must use the colour linkColor reports for the button's own palette, and
    // followsLinkColor must be set as well.
    EXPECT_EQ(hint->attributedTitle()->foreground().color(), linkColor(hint->palette()));
    EXPECT_TRUE(hint->followsLinkColor());
    ASSERT_TRUE(hint->buttonCursor().has_value());
    EXPECT_EQ(hint->buttonCursor()->shape(), Qt::PointingHandCursor);
}

// The hint's link leads to the same user guide as the Help menu.
TEST(AdvancedModeView, ClickHereOpensTheProjectsUserGuide)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    AdvancedModeViewController view { AdvancedModeHost {} };
    QStringList opened;
    // The test hook records each URL instead of opening it and reports success. It is cleared
    // right after the click, so later code gets the normal opener.
    DesktopOpener::setOpenerForTesting([&](const QUrl& url) {
        opened.append(url.toString());
        return true;
    });
    view.btnHelpIfCannotFind->click();
    DesktopOpener::setOpenerForTesting({});
    // The click must have opened exactly one URL, the user guide.
    EXPECT_EQ(opened, QStringList { ProjectPages::kUserGuide });
}
