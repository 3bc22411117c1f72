// The preferences window offscreen: what it shows, what each way of closing it stores, and what takes effect
// at once.
#include "window/PreferencesWindowController.h"

#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "stats/Tallyvane.h"
#include "support/FakeAlerts.h"
#include "support/PrintQString.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace rw;

namespace {

// Each test gets a fresh temporary defaults.json store and scripted alerts. It also counts
// PluginsAvailabilityChanged posts.
class PreferencesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        // Installing the temporary store keeps every read and write in this test away from the
        // real preferences.
        RWUserDefaults::useStore(store.get());
        // Folder panels answer with alerts->chosenFolder instead of opening a dialog; an empty
        // value acts as a cancelled panel.
        Alerts::install(alerts);
        // The observer is keyed on this, which is what removeObserver in TearDown matches.
        NotificationCenter::defaultCenter().addObserver(
            this, Notifications::PluginsAvailabilityChanged, nullptr, [this](const Notification&) { ++pluginNotices; });
    }
    void TearDown() override
    {
        // Undoes SetUp so no later test sees this test's observer, alerts or store. The store is
        // uninstalled before the member holding it is destroyed.
        NotificationCenter::defaultCenter().removeObserver(this);
        Alerts::install(nullptr);
        RWUserDefaults::useStore(nullptr);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> store;
    std::shared_ptr<rw::test::ScriptedAlerts> alerts = std::make_shared<rw::test::ScriptedAlerts>();
    int pluginNotices = 0;
};

// Every control away from its fresh state.
void changeEverything(PreferencesWindowController& window)
{
    // Each control is clicked once from its fresh state, and the folder button takes the scripted
    // folder. This is what the expected map in the closing test is derived from.
    window.btnChooseFolder->click();
    window.checkboxAskToSave->click();
    window.checkboxBlockPopUp->click();
    window.checkboxDisablePlugins->click();
    window.checkboxDowloadSubtitles->click();
    window.checkboxAutomaticSubtitles->click();
    window.checkboxSendStatistics->click();
}

} // namespace

TEST_F(PreferencesWindowTest, EveryWayOfClosingStoresEveryControl)
{
    struct Way
    {
        const char* name;
        std::function<void(PreferencesWindowController&)> close;
    };
    const Way ways[] = {
        { "close button", [](PreferencesWindowController& w) { w.btnClose->click(); } },
        { "escape", [](PreferencesWindowController& w) { QTest::keyClick(w.checkboxAskToSave, Qt::Key_Escape); } },
        { "window manager", [](PreferencesWindowController& w) { w.close(); } },
        { "quitting",
            [](PreferencesWindowController&) {
                // Emits aboutToQuit directly, synchronously, so the window's quit handling runs
                // without ending the application.
                ASSERT_TRUE(
                    QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
            } },
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Each way starts with nothing stored and statistics allowed, so a value left by an
        // earlier way cannot pass.
        RWUserDefaults::setCurrentUserPreferences(std::nullopt);
        RWUserDefaults::setAllowsSendStatistics(true);
        // A folder distinct per way, so the stored path proves this way saved it.
        const QString chosen = dir.filePath(QStringLiteral("Chosen %1").arg(QString::fromLatin1(way.name)));
        alerts->chosenFolder = chosen;
        pluginNotices = 0;

        PreferencesWindowController window;
        window.showWindow();
        changeEverything(window);
        EXPECT_FALSE(RWUserDefaults::currentUserPreferences()) << "nothing is stored before closing";
        way.close(window);

        // Six keys from the changed controls. Ticking "disable plugins" stores plugins as not
        // enabled. Statistics are not in this map; they are stored on their own and checked just
        // below.
        const QVariantMap expected {
            { RWUserDefaults::kPathToDownloadsFolderKey, chosen },
            { RWUserDefaults::kAskWhereSaveFileKey, true },
            { RWUserDefaults::kPluginsEnabledKey, false },
            { RWUserDefaults::kBlockPopupWindowKey, false },
            { RWUserDefaults::kDownloadSubtitlesIfAvialableKey, true },
            { RWUserDefaults::kDownloadAutomaticSubtitlesAlsoKey, true },
        };
        EXPECT_EQ(RWUserDefaults::currentUserPreferences(), expected);
        EXPECT_FALSE(RWUserDefaults::allowsSendStatistics());
        // Exactly one notice per close, because the plugins setting changed.
        EXPECT_EQ(pluginNotices, 1);

        // Reopened, the window shows what was stored.
        PreferencesWindowController again;
        again.showWindow();
        EXPECT_EQ(again.txtPathToDefaultDir->text(), chosen);
        EXPECT_TRUE(again.checkboxAskToSave->isChecked());
        EXPECT_TRUE(again.checkboxDisablePlugins->isChecked());
        EXPECT_FALSE(again.checkboxBlockPopUp->isChecked());
        EXPECT_TRUE(again.checkboxAutomaticSubtitles->isChecked());
        EXPECT_TRUE(again.checkboxAutomaticSubtitles->isEnabled());
        again.hide();
    }
}

TEST_F(PreferencesWindowTest, ClosingAFreshInstallationStoresTheDefaults)
{
    // The box shown ticked holds before the window was first closed.
    EXPECT_TRUE(RWUserDefaults::blockPopUps());
    // Before any window has closed, plugins read as not enabled.
    EXPECT_FALSE(RWUserDefaults::pluginsEnabled());
    PreferencesWindowController window;
    window.showWindow();
    EXPECT_TRUE(window.txtPathToDefaultDir->isReadOnly());
    // On a fresh installation the automatic-subtitles box starts greyed out.
    EXPECT_FALSE(window.checkboxAutomaticSubtitles->isEnabled());
    window.btnClose->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(RWUserDefaults::pathToDownloadsFolder(), Paths::defaultDownloadsFolder());
    EXPECT_TRUE(RWUserDefaults::blockPopUps());
    // Closing untouched stores the controls as shown, which turns plugins from not enabled to
    // enabled.
    EXPECT_TRUE(RWUserDefaults::pluginsEnabled());
    EXPECT_EQ(RWUserDefaults::currentUserPreferences()->size(), 6);
}

TEST_F(PreferencesWindowTest, AnEmptyOrRelativeFolderFallsBackToAnAbsoluteOne)
{
    const QString stored = dir.filePath(QStringLiteral("Stored"));
    struct Case
    {
        const char* field;
        std::optional<QString> storedFolder;
        QString expected;
    };
    // Blank, whitespace-only or relative text keeps the stored absolute folder. With nothing
    // usable stored it falls back to the default folder. An absolute path is normalized, so
    // "/tmp/elsewhere/../chosen" becomes "/tmp/chosen".
    const Case cases[] = {
        { "", stored, stored },
        { "  ", stored, stored },
        { "Videos/new", stored, stored },
        { "", std::nullopt, Paths::defaultDownloadsFolder() },
        { "relative", QStringLiteral("also/relative"), Paths::defaultDownloadsFolder() },
        { "/tmp/elsewhere/../chosen", stored, QStringLiteral("/tmp/chosen") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        if (c.storedFolder)
            RWUserDefaults::setCurrentUserPreferences(
                QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, *c.storedFolder } });
        else
            RWUserDefaults::setCurrentUserPreferences(std::nullopt);
        PreferencesWindowController window;
        window.showWindow();
        // setText writes the field even though it is read-only, as a way to feed the window odd
        // values.
        window.txtPathToDefaultDir->setText(QString::fromUtf8(c.field));
        window.btnClose->click();
        EXPECT_EQ(RWUserDefaults::pathToDownloadsFolder(), c.expected);
    }
}

// A folder written with "~" is the home folder: the window shows it, and closed untouched, twice, stores it again as
// it was; a folder the user chooses replaces it.
TEST_F(PreferencesWindowTest, AHomeFolderWrittenWithATildeIsShownAndKept)
{
    // The stored "~/Videos" is expected to read as the home folder followed by /Videos.
    const QString home = QDir::homePath() + QStringLiteral("/Videos");
    RWUserDefaults::setCurrentUserPreferences(
        QVariantMap { { RWUserDefaults::kPathToDownloadsFolderKey, "~/Videos" } });
    // Two openings, so the second sees what the first stored and must still keep the tilde form
    // rather than the expanded path.
    for (int opening = 0; opening < 2; ++opening) {
        PreferencesWindowController window;
        window.showWindow();
        EXPECT_EQ(window.txtPathToDefaultDir->text(), home);
        window.btnClose->click();
        EXPECT_EQ(window.txtPathToDefaultDir->text(), home);
        EXPECT_EQ(
            RWUserDefaults::currentUserPreferences()->value(RWUserDefaults::kPathToDownloadsFolderKey), "~/Videos");
        EXPECT_EQ(RWUserDefaults::pathToDownloadsFolder(), home);
    }
    alerts->chosenFolder = dir.filePath(QStringLiteral("Chosen"));
    PreferencesWindowController window;
    window.showWindow();
    window.btnChooseFolder->click();
    window.btnClose->click();
    // A chosen folder replaces the tilde form with the chosen path.
    EXPECT_EQ(RWUserDefaults::pathToDownloadsFolder(), dir.filePath(QStringLiteral("Chosen")));
}

TEST_F(PreferencesWindowTest, StatisticsAndTheWarningsResetTakeEffectAtOnce)
{
    RWUserDefaults::setOptionDontAskAgain(true, RWUserDefaults::kDontAskAgainChooseDownloadFormatKey);
    RWUserDefaults::setAllowsSendStatistics(true);
    Tallyvane::sharedTallyvane().setEnabled(true);
    alerts->chosenFolder.clear(); // a cancelled folder panel changes nothing

    PreferencesWindowController window;
    window.showWindow();
    const QString shownFolder = window.txtPathToDefaultDir->text();
    // With the panel cancelled, the shown folder stays as it was.
    window.btnChooseFolder->click();
    EXPECT_EQ(window.txtPathToDefaultDir->text(), shownFolder);

    window.btnResetWarnings->click();
    // The reset applies at once, before the window is closed.
    EXPECT_FALSE(RWUserDefaults::optionDontAskAgainForKey(RWUserDefaults::kDontAskAgainChooseDownloadFormatKey));
    window.checkboxSendStatistics->click();
    EXPECT_FALSE(RWUserDefaults::allowsSendStatistics());
    // Turning statistics off updates both the stored default and the shared Tallyvane immediately.
    EXPECT_FALSE(Tallyvane::sharedTallyvane().isEnabled());

    // Subtitles off greys the automatic box out but keeps its state, which is stored.
    window.checkboxDowloadSubtitles->click();
    // Subtitles on, then automatic on, then subtitles off: the automatic box is left ticked but
    // disabled.
    window.checkboxAutomaticSubtitles->click();
    window.checkboxDowloadSubtitles->click();
    EXPECT_FALSE(window.checkboxAutomaticSubtitles->isEnabled());
    EXPECT_TRUE(window.checkboxAutomaticSubtitles->isChecked());
    window.btnClose->click();
    EXPECT_FALSE(RWUserDefaults::downloadSubtitles());
    EXPECT_TRUE(RWUserDefaults::downloadAutomaticSubtitles());
}

TEST_F(PreferencesWindowTest, EscapeFromAnyFocusedControlStoresTheChange)
{
    RWUserDefaults::setCurrentUserPreferences(QVariantMap {
        { RWUserDefaults::kAskWhereSaveFileKey, true }, { RWUserDefaults::kPathToDownloadsFolderKey, dir.path() } });
    QWidget main;
    main.show();
    // Parented to main, so main owns and deletes it.
    auto* window = new PreferencesWindowController(&main);
    // The folder is a read-only path, not a box that looks editable.
    EXPECT_TRUE(window->txtPathToDefaultDir->isReadOnly());
    EXPECT_FALSE(window->txtPathToDefaultDir->hasFrame());
    for (QWidget* focused : QList<QWidget*> {
             window->checkboxAskToSave, window->txtPathToDefaultDir, window->btnChooseFolder, window->btnClose }) {
        SCOPED_TRACE(focused->metaObject()->className());
        window->showWindow();
        // The window must be active for the key event to reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->checkboxAskToSave->click();
        // Each iteration toggles the box from the stored value, so the expected state alternates
        // from one focused control to the next.
        const bool ticked = window->checkboxAskToSave->isChecked();
        focused->setFocus();
        // Through the window, as the keyboard delivers it: to the focused control first.
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(RWUserDefaults::askWhereSaveFile(), ticked);
        window->showWindow();
        // Reopened, the box shows the value Escape stored.
        EXPECT_EQ(window->checkboxAskToSave->isChecked(), ticked);
        window->close();
    }
}

// Like a dialog, the window opens centred over the main window, wherever that is, and again so when reopened.
TEST_F(PreferencesWindowTest, OpensCentredOverTheMainWindow)
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.resize(560, 440);
    main.move(200, 120);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto* window = new PreferencesWindowController(&main);
    // Two main-window positions, the second after the window was already shown and closed once.
    for (const QPoint& mainAt : { QPoint(200, 120), QPoint(20, 60) }) {
        main.move(mainAt);
        window->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QPoint offset = window->frameGeometry().center() - main.frameGeometry().center();
        // Allows a few pixels between the two frame centres.
        EXPECT_LE(offset.manhattanLength(), 4)
            << mainAt.x() << "," << mainAt.y() << " off by " << offset.x() << "," << offset.y();
        window->btnClose->click();
    }
}
