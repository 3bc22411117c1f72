// The browser mode's divider between the web page and the found resources: where it is on first launch, that
// it stays put however often the view opens and closes, and that a window made as small as it goes and grown
// again gives the resource pane its height back.
#include "capture/AdvancedModeViewController.h"
#include "capture/AdvancedSplitLayout.h"
#include "capture/FoundResourcesModel.h"
#include "model/DownloadItem.h"
#include "model/DownloadRootItem.h"
#include "model/RWUserDefaults.h"
#include "support/PrivateUserDefaults.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>

#include <memory>

using namespace rw;

namespace {

class AdvancedDivider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_defaults.isValid());
        m_page = DownloadRootItem::create();
        m_page->pageUrl = QStringLiteral("https://example.org/harbour");
        m_page->pageTitle = QStringLiteral("Harbour");
        auto clip = DownloadItem::create();
        clip->parent = m_page;
        clip->resourceUrl = QStringLiteral("https://example.org/harbour.mp4");
        clip->resourceTitle = QStringLiteral("harbour.mp4");
        clip->filter = QStringLiteral("video");
        m_page->allResources.append(clip);
    }

    // The view on its own, `height` high, listing a page with one video.
    std::unique_ptr<AdvancedModeViewController> openView(int height) const
    {
        auto view = std::make_unique<AdvancedModeViewController>(AdvancedModeHost {});
        view->model()->setPage(m_page);
        view->outlineView->expandAll();
        view->resize(900, height);
        view->show();
        EXPECT_TRUE(rw::test::waitUntil([&] { return view->splitView->sizes().value(1) > 0; }, 5000));
        return view;
    }

    static void resizeTo(AdvancedModeViewController& view, int height)
    {
        view.resize(900, height);
        const int expected = std::max(height, view.minimumSizeHint().height());
        EXPECT_TRUE(rw::test::waitUntil([&] { return view.splitView->height() == expected; }, 5000));
    }

    static int resourcePane(const AdvancedModeViewController& view) { return view.splitView->sizes().value(1); }

    // The list shows its header and at least the page row.
    static void expectARowShows(const AdvancedModeViewController& view)
    {
        QTreeView* list = view.outlineView;
        ASSERT_GT(list->sizeHintForRow(0), 0);
        EXPECT_GE(list->viewport()->height(), list->sizeHintForRow(0))
            << "pane " << resourcePane(view) << ", list " << list->height();
    }

    rw::test::PrivateUserDefaults m_defaults;
    std::shared_ptr<DownloadRootItem> m_page;
};

} // namespace

// With nothing stored, the divider goes to three quarters of the view; opening and closing the view again and
// again leaves it there.
TEST_F(AdvancedDivider, StaysWhereItWasHoweverOftenTheViewOpens)
{
    ASSERT_EQ(RWUserDefaults::dividerPosition(), 0.0f);
    for (int round = 0; round < 10; ++round) {
        auto view = openView(800);
        ASSERT_EQ(view->splitView->height(), 800);
        EXPECT_EQ(RWUserDefaults::dividerPosition(), 600.0f) << round;
        EXPECT_EQ(resourcePane(*view), 200) << round;
        view->retire();
    }
    EXPECT_EQ(RWUserDefaults::dividerPosition(), 600.0f);
}

// The window as small as it goes still shows a row of the list; grown again, the resource pane has its earlier
// height back, also when the view was closed and opened again while the window was small.
TEST_F(AdvancedDivider, TheResourcePaneGetsItsHeightBackAfterTheSmallestWindow)
{
    RWUserDefaults::setDividerPosition(600);
    auto view = openView(800);
    ASSERT_EQ(resourcePane(*view), 200);

    resizeTo(*view, 1);
    EXPECT_GE(resourcePane(*view), AdvancedSplitLayout::kMinimumPaneExtent);
    EXPECT_GE(view->splitView->sizes().value(0), AdvancedSplitLayout::kMinimumPaneExtent);
    expectARowShows(*view);
    resizeTo(*view, 800);
    EXPECT_EQ(resourcePane(*view), 200);

    resizeTo(*view, 1);
    view->retire();
    view.reset();
    EXPECT_EQ(RWUserDefaults::dividerPosition(), 600.0f) << "a pane the window squeezed is not a chosen position";
    view = openView(1);
    resizeTo(*view, 800);
    EXPECT_EQ(resourcePane(*view), 200);
    resizeTo(*view, 1000);
    EXPECT_EQ(resourcePane(*view), 200) << "a growing window gives the web page the room";
    view->retire();
    EXPECT_EQ(RWUserDefaults::dividerPosition(), 800.0f);
}

// With a large font the filter bar, the list's header and one row need more than the panes' minimum: the
// resource pane keeps room for them.
TEST_F(AdvancedDivider, TheListKeepsRoomForARowWhateverTheFont)
{
    struct LargeFont
    {
        const QFont standard = QApplication::font();
        LargeFont()
        {
            QFont large = standard;
            large.setPointSizeF(standard.pointSizeF() * 2.5);
            QApplication::setFont(large);
        }
        ~LargeFont() { QApplication::setFont(standard); }
    } largeFont;
    auto view = openView(800);
    resizeTo(*view, 1);
    expectARowShows(*view);
}
