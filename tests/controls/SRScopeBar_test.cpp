/*
 * Tests the scope bar and its groups with a fake data source that serves titles from nested lists,
 * and a delegate that records every selection notification and can veto selecting or collapsing.
 * The Bar fixture wires both into one bar, and addGroup keeps source.titles in the same order as
 * the bar's groups, since the source answers by group index. The tests cover click rules,
 * notifications across bars, selection on reload, group errors reported as ScopeBarException
 * reasons, collapsed pop-up titles, pointer handling and the overflow menu. The last test installs
 * a Qt message handler to check that errors raised while painting or handling events are logged as
 * warnings.
 */
#include "controls/SRScopeBar.h"
#include "controls/ScopeBarException.h"
#include "platform/NotificationCenter.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

using namespace rw;

namespace {

// Answers by group index: value() gives an empty list for an unknown group, so the count is 0,
// while the value lookup indexes directly and expects valid indexes.
class Source final : public SRScopeBarDataSource
{
public:
    QList<QStringList> titles;
    int scopeBarNumberOfObjectsInScopeBarGroup(SRScopeBar*, int group) override
    {
        return int(titles.value(group).size());
    }
    QVariant scopeBarValueForObjectInGroup(SRScopeBar*, int group, int index) override { return titles[group][index]; }
};

// Records what the bar posts and vetoes by title: any object named in refusedObjects, and any
// collapse while refuseCollapse is set.
class Delegate final : public SRScopeBarDelegate
{
public:
    QStringList refusedObjects;
    bool refuseCollapse = false;
    // heard and senders grow together, so entry i of each belongs to the same notification.
    QList<QVariantMap> heard;
    QList<const void*> senders;

    void scopeBarSelectionDidChange(const Notification& notification) override
    {
        heard.append(notification.userInfo);
        senders.append(notification.sender);
    }
    std::optional<bool> scopeBarShouldSelectObject(SRScopeBar*, const QVariant& object) override
    {
        // Compares the object's string form, which is the title that Source returned.
        return !refusedObjects.contains(object.toString());
    }
    std::optional<bool> scopeBarShouldCollapseGroup(SRScopeBar*, SRScopeBarGroup*) override { return !refuseCollapse; }
};

struct Bar : ::testing::Test
{
    Source source;
    Delegate delegate;
    SRScopeBar bar;

    void SetUp() override
    {
        bar.setDataSource(&source);
        bar.setDelegate(&delegate);
    }

    // Appends the titles before adding the group, so the source already knows the new group's
    // objects; style 0 is single selection and 1 multiple, going by the click test's case names.
    std::shared_ptr<SRScopeBarGroup> addGroup(const QString& identifier, QStringList titles, int style = 0)
    {
        source.titles.append(titles);
        auto group = std::make_shared<SRScopeBarGroup>(identifier, style);
        bar.addGroup(group);
        return group;
    }
};

// Returns the reason of a thrown ScopeBarException, or a marker string when nothing was thrown, so
// expected reasons compare as plain strings; other exception types propagate.
template <class F> QString reasonOf(F call)
{
    try {
        call();
    } catch (const ScopeBarException& e) {
        return e.reason();
    }
    return QStringLiteral("(no exception)");
}

} // namespace

TEST_F(Bar, ClickRuleForSingleAndMultipleSelection)
{
    struct Case
    {
        const char* what;
        int style;
        ScopeBarIndexSet before;
        int clicked;
        bool alwaysOn;
        ScopeBarIndexSet after;
        int posts;
    };
    // alwaysOn is the second argument of didClickObject_; with it, clicking a selected object in a
    // multiple group keeps it selected and posts nothing, where a plain click deselects it.
    const QList<Case> cases = {
        { "single selects exactly the clicked object", 0, { 0 }, 2, false, { 2 }, 1 },
        { "single reselect posts nothing", 0, { 1 }, 1, false, { 1 }, 0 },
        { "multiple adds", 1, { 0 }, 2, false, { 0, 2 }, 1 },
        { "multiple deselects a selected object", 1, { 0, 2 }, 2, false, { 0 }, 1 },
        { "selecting by index keeps a selected object", 1, { 0, 2 }, 2, true, { 0, 2 }, 0 },
    };
    for (const Case& c : cases) {
        // A fresh bar, source and group per case keep one case's selection and post count from
        // leaking into the next.
        SRScopeBar fresh;
        Source source;
        source.titles = { { "All", "Video", "Audio" } };
        fresh.setDataSource(&source);
        auto group = std::make_shared<SRScopeBarGroup>(QStringLiteral("Filters"), c.style);
        fresh.addGroup(group);
        group->setSelectionIndexes(c.before);
        int posts = 0;
        // Counts selectionDidChange posts; a selection that does not change posts none.
        QObject::connect(&fresh, &SRScopeBar::selectionDidChange, [&] { ++posts; });
        group->didClickObject_(c.clicked, c.alwaysOn);
        EXPECT_EQ(group->selectionIndexes(), c.after) << c.what;
        EXPECT_EQ(posts, c.posts) << c.what;
    }
}

TEST_F(Bar, NotificationNamesTheGroupAndReachesTheDelegateOfEveryBar)
{
    auto group = addGroup("Filters", { "All", "Video" });
    SRScopeBar other;
    Source otherSource;
    otherSource.titles = { { "A", "B" } };
    other.setDataSource(&otherSource);
    // A group built without an identifier leads to a notification whose userInfo is empty.
    auto unnamed = std::make_shared<SRScopeBarGroup>();
    other.addGroup(unnamed);

    group->selectObjectWithIndex(1);
    unnamed->selectObjectWithIndex(1);
    // The delegate was only set on bar, yet it also hears the other bar's group; the recorded
    // sender tells the two apart.
    ASSERT_EQ(delegate.heard.size(), 2);
    EXPECT_EQ(delegate.heard[0], (QVariantMap { { "SRGroupIdentifierKey", "Filters" } }));
    EXPECT_EQ(delegate.senders[0], &bar);
    EXPECT_TRUE(delegate.heard[1].isEmpty());
    EXPECT_EQ(delegate.senders[1], &other);

    // Setting the same delegate again does not register it twice; replacing it unregisters it.
    bar.setDelegate(&delegate);
    group->selectObjectWithIndex(0);
    EXPECT_EQ(delegate.heard.size(), 3);
    bar.setDelegate(nullptr);
    group->selectObjectWithIndex(1);
    EXPECT_EQ(delegate.heard.size(), 3);
}

TEST_F(Bar, ReloadSelectsTheFirstAcceptedObjectOfSingleSelectionGroups)
{
    // Refusing All makes reload skip index 0 and pick Video at 1.
    delegate.refusedObjects = { "All" };
    auto single = addGroup("Filters", { "All", "Video", "Audio" });
    auto multiple = addGroup("Kinds", { "A", "B" }, 1);
    // Clears anything heard so far, so only posts from reloadData are counted.
    delegate.heard.clear();
    bar.reloadData();
    EXPECT_EQ(single->selectionIndexes(), ScopeBarIndexSet({ 1 }));
    // Reload leaves multiple-selection groups empty.
    EXPECT_TRUE(multiple->selectionIndexes().empty());
    // One post, from the single-selection group alone.
    EXPECT_EQ(delegate.heard.size(), 1);

    // Several selected: only the lowest stays.
    single->setSelectionIndexes({ 1, 2 });
    EXPECT_EQ(single->selectionIndexes(), ScopeBarIndexSet({ 1 }));

    // A delegate that refuses everything leaves the selection empty and posts nothing.
    Source source;
    source.titles = { { "x", "y" } };
    Delegate refusing;
    refusing.refusedObjects = { "x", "y" };
    SRScopeBar other;
    other.setDataSource(&source);
    other.setDelegate(&refusing);
    auto group = std::make_shared<SRScopeBarGroup>(QStringLiteral("G"));
    other.addGroup(group);
    other.reloadData();
    EXPECT_TRUE(group->selectionIndexes().empty());
    // An empty selection reports no selected objects and an invalid selected object.
    EXPECT_FALSE(group->selectedObjects().has_value());
    EXPECT_FALSE(group->selectedObject().isValid());
    EXPECT_TRUE(refusing.heard.isEmpty());
}

TEST_F(Bar, GroupManagementAndItsErrors)
{
    // Only the first group hides its separator.
    auto first = bar.addGroup();
    EXPECT_FALSE(first->showsSeparator());
    auto second = bar.addGroup();
    EXPECT_TRUE(second->showsSeparator());

    // Insert at the count appends; past it raises.
    auto third = std::make_shared<SRScopeBarGroup>(QStringLiteral("third"));
    bar.insertGroup(third, 2);
    EXPECT_EQ(bar.indexOfGroup(third.get()), 2);
    EXPECT_EQ(bar.groupWithIdentifier("third"), third);
    // With three groups, index 3 would append, but 4 is past the count.
    EXPECT_EQ(reasonOf([&] { bar.insertGroup(std::make_shared<SRScopeBarGroup>(), 4); }),
        "SRScopeBar:insertGroup:atIndex: groupIndex invalid");

    // Each entry pairs an expected reason with a bad call, made on a bar of three groups where
    // first has no titles in the source, so even object index 0 is out of range.
    const QList<std::pair<const char*, std::function<void()>>> errors = {
        { "SRScopeBar:removeGroup:atIndex: groupIndex invalid", [&] { bar.removeGroupAtIndex(3); } },
        { "SRScopeBar:moveGroupWithIndex:toIndex: originalIndex invalid", [&] { bar.moveGroupWithIndex(3, 0); } },
        { "SRScopeBar:moveGroupWithIndex:toIndex: destinationIndex invalid", [&] { bar.moveGroupWithIndex(0, 3); } },
        { "SRScopeBar:reloadDataForGroup: groupIndex invalid", [&] { bar.reloadDataForGroup(-1); } },
        { "SRScopeBar:preparedButtonCellForGroup:object: groupIndex invalid",
            [&] { bar.preparedButtonCellForGroup(5, 0); } },
        { "SRScopeBar:preparedButtonCellForGroup:object: objectIndex invalid",
            [&] { bar.preparedButtonCellForGroup(0, 0); } },
        { "SRScopeBar:preparedPopUpCellForGroup: groupIndex invalid", [&] { bar.preparedPopUpCellForGroup(3); } },
        { "SRScopeBarGroup:objectAtIndex: objectIndex invalid", [&] { first->objectAtIndex(0); } },
        { "SRScopeBarGroup:selectObjectWithIndex: objectIndex invalid", [&] { first->selectObjectWithIndex(0); } },
        { "SRScopeBarGroup:didClickObject_:alwaysSetToOnState: objectIndex invalid",
            [&] { first->didClickObject(0); } },
        { "SRScopeBarGroup:selectObject theObject not a member of this group",
            [&] { first->selectObject(QStringLiteral("nothing")); } },
    };
    for (const auto& [reason, call] : errors)
        EXPECT_EQ(reasonOf(call), reason);

    // removeGroup forgets the group like removeGroupAtIndex does.
    bar.removeGroup(second.get());
    // The removed group's link back to its bar is cleared.
    EXPECT_EQ(second->scopeBar(), nullptr);
    EXPECT_EQ(bar.numberOfGroups(), 2);
    bar.removeGroup(second.get()); // no longer listed: nothing happens
    EXPECT_EQ(bar.numberOfGroups(), 2);

    // A failing setGroups keeps the groups before the bad element.
    auto a = std::make_shared<SRScopeBarGroup>(QStringLiteral("a"));
    EXPECT_EQ(reasonOf([&] {
        bar.setGroups({ a, nullptr, third });
    }),
        "SRScopeBar:setGroups: element in array not of class SRScopeBarGroup");
    // a went in before nullptr stopped the call and third did not; the groups that were replaced
    // lost their bar link.
    EXPECT_EQ(bar.groups(), QList<SRScopeBar::GroupPtr>({ a }));
    EXPECT_EQ(first->scopeBar(), nullptr);
}

TEST_F(Bar, CollapsedPopUpTitlesAndLabels)
{
    // Both groups use multiple selection so that a selection of two objects can be set.
    auto unnamed = addGroup(QString(), { "All", "Video", "Audio" }, 1);
    auto named = addGroup("Filters", { "All", "Video" }, 1);
    struct Case
    {
        std::shared_ptr<SRScopeBarGroup> group;
        ScopeBarIndexSet selection;
        QString title;
        bool bordered;
    };
    // With nothing selected, the pop-up shows the identifier or <Untitled>; two selected give
    // <Multiple>; one shows its own title, and only that case is drawn bordered.
    const QList<Case> cases = {
        { unnamed, {}, "<Untitled>", false },
        { named, {}, "Filters", false },
        { unnamed, { 0, 2 }, "<Multiple>", false },
        { unnamed, { 1 }, "Video", true },
    };
    for (const Case& c : cases) {
        c.group->setSelectionIndexes(c.selection);
        const auto cell = bar.preparedPopUpCellForGroup(bar.indexOfGroup(c.group.get()));
        EXPECT_EQ(cell.title, c.title);
        EXPECT_EQ(cell.alwaysBordered, c.bordered) << c.title.toStdString();
    }

    // An attributed label that was set is what the group reports, and shows the label.
    EXPECT_FALSE(named->attributedLabel().has_value());
    const ScopeBarAttributedLabel label { "Show:", QFont(), Qt::red };
    named->setAttributedLabel(label);
    EXPECT_TRUE(named->showsLabel());
    EXPECT_EQ(named->attributedLabel(), label);
    // The collapse veto keeps a group expanded.
    delegate.refuseCollapse = true;
    named->setCollapsed(true);
    EXPECT_FALSE(named->isCollapsed());
}

TEST_F(Bar, PressReleasedOutsideOrRefusedChangesNothing)
{
    auto group = addGroup("Filters", { "All", "Video", "Audio" });
    bar.reloadData();
    bar.resize(600, 30);
    bar.show();
    // One rect per visible button of group 0, used as click targets.
    const QList<QRect> rects = bar.buttonRects(0);
    ASSERT_EQ(rects.size(), 3);

    // Presses on Video, drags far below the bar and releases there; the selection stays on All,
    // which reload picked.
    QTest::mousePress(&bar, Qt::LeftButton, {}, rects[1].center());
    QTest::mouseMove(&bar, QPoint(rects[1].center().x(), 200));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(rects[1].center().x(), 200));
    EXPECT_EQ(group->selectionIndexes(), ScopeBarIndexSet({ 0 }));

    // Once Audio is vetoed, clicking it changes nothing.
    delegate.refusedObjects = { "Audio" };
    QTest::mouseClick(&bar, Qt::LeftButton, {}, rects[2].center());
    EXPECT_EQ(group->selectionIndexes(), ScopeBarIndexSet({ 0 }));

    QTest::mouseClick(&bar, Qt::LeftButton, {}, rects[1].center());
    EXPECT_EQ(group->selectionIndexes(), ScopeBarIndexSet({ 1 }));
}

TEST_F(Bar, OverflowMenuListsPeeledObjectsLeftToRightAndChoosingSelects)
{
    // Refusing collapse keeps the groups as buttons, so the 200-pixel width has to push buttons
    // into the overflow menu.
    delegate.refuseCollapse = true;
    auto left = addGroup("Left", { "One", "Two", "Three" });
    auto right = addGroup("Right", { "Four", "Five" });
    bar.reloadData();
    bar.resize(200, 30);
    bar.show();
    ASSERT_TRUE(bar.isOverflowShown());

    // Everything not on the bar is in the menu, in bar order, with a separator between the groups.
    QStringList onBar;
    // Collects the titles of the buttons still on the bar, group by group, using the count of
    // their rects.
    for (int g = 0; g < 2; ++g) {
        for (int i = 0; i < bar.buttonRects(g).size(); ++i)
            onBar.append(bar.preparedButtonCellForGroup(g, i)->title);
    }
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.overflowRect().center());
    QMenu* menu = bar.openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList listed;
    for (QAction* action : menu->actions())
        listed.append(action->isSeparator() ? QStringLiteral("|") : action->text());
    // The expected menu is every title minus those on the bar, with | for the separator; a leading
    // separator is dropped when the whole left group still fits on the bar.
    QStringList all = { "One", "Two", "Three", "|", "Four", "Five" };
    QStringList expected;
    for (const QString& title : all) {
        if (!onBar.contains(title))
            expected.append(title);
    }
    if (expected.first() == "|")
        expected.removeFirst();
    EXPECT_EQ(listed, expected);
    // At least one button must stay on the bar.
    EXPECT_FALSE(onBar.isEmpty());

    // Choosing the last item selects it as a click would; the group at the right end had it.
    QAction* five = menu->actions().last();
    five->trigger();
    menu->hide();
    EXPECT_EQ(right->selectionIndexes(), ScopeBarIndexSet({ 1 }));
    // The menu closes once a choice is made.
    EXPECT_TRUE(rw::test::waitUntil([&] { return bar.openMenu() == nullptr; }));

    // Widening brings every button back.
    bar.resize(900, 30);
    EXPECT_FALSE(bar.isOverflowShown());
    EXPECT_EQ(bar.buttonRects(0).size() + bar.buttonRects(1).size(), 5);
}

namespace {

// Gathers the warning text during the last test; other message types are dropped.
QStringList g_scopeBarWarnings;

void keepScopeBarWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_scopeBarWarnings.append(message);
}

} // namespace

// A data source whose count shrank without reloadData makes the bar raise while it paints or follows the pointer:
// the bar logs the reason and the program goes on.
TEST_F(Bar, ExceptionsOfEventHandlersAreLoggedNotFatal)
{
    auto group = addGroup("Filters", { "All", "Video", "Audio", "Flash" });
    bar.reloadData();
    bar.resize(600, 30);
    bar.show();
    const QList<QRect> rects = bar.buttonRects(0);
    ASSERT_EQ(rects.size(), 4);
    // Selecting Flash at index 3 leaves the selection on an object that the shrunk source will no
    // longer have.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, rects[3].center());
    ASSERT_EQ(group->selectionIndexes(), ScopeBarIndexSet({ 3 }));

    g_scopeBarWarnings.clear();
    // Keeps the previous handler so it can be restored afterwards and other tests log normally.
    const QtMessageHandler previous = qInstallMessageHandler(keepScopeBarWarnings);
    // Shrinking to two titles without reloadData leaves the bar with four buttons and a selection
    // at index 3.
    source.titles[0] = { "All", "Video" };
    // Painting, hovering, clicking and sizing each touch the stale indexes.
    bar.repaint();
    QTest::mouseMove(&bar, rects[3].center());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, rects[1].center());
    (void)bar.sizeHint();
    qInstallMessageHandler(previous);
    // At least one warning must have been logged, and the first must name SRScopeBar.
    ASSERT_FALSE(g_scopeBarWarnings.isEmpty());
    EXPECT_TRUE(g_scopeBarWarnings.first().startsWith(QLatin1String("SRScopeBar")))
        << g_scopeBarWarnings.first().toStdString();

    // Reloaded, the bar works again.
    bar.reloadData();
    bar.repaint();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.buttonRects(0)[1].center());
    EXPECT_EQ(group->selectionIndexes(), ScopeBarIndexSet({ 1 }));
}
