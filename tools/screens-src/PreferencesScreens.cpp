// Pictures of the preferences window and of the report window.
#include "Screens.h"

#include "feedback/FRFeedbackController.h"
#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"
#include "window/PreferencesWindowController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

namespace rw::screens {

namespace {

// Preferences of their own, so the pictures never read or change the user's.
struct StoreScene
{
    // Declared before the store so that the folder outlives it.
    QTemporaryDir folder;
    std::unique_ptr<UserDefaults> store;
    StoreScene()
    {
        store = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        // From here on, every preferences call in the process reads and writes the temporary file,
        // until the destructor detaches it.
        RWUserDefaults::useStore(store.get());
    }
    ~StoreScene() { RWUserDefaults::useStore(nullptr); }
};

QImage preferencesPicture(qreal ratio, bool subtitles)
{
    StoreScene scene;
    // The values are written before the window is built and customised, so its controls can show
    // them. Only the subtitles key follows the parameter, so the two preference pictures differ in
    // that one setting.
    RWUserDefaults::setCurrentUserPreferences(QVariantMap {
        { RWUserDefaults::kPathToDownloadsFolderKey, QStringLiteral("/home/alex/Downloads/Reelwright") },
        { RWUserDefaults::kAskWhereSaveFileKey, false },
        { RWUserDefaults::kPluginsEnabledKey, true },
        { RWUserDefaults::kBlockPopupWindowKey, true },
        { RWUserDefaults::kDownloadSubtitlesIfAvialableKey, subtitles },
        { RWUserDefaults::kDownloadAutomaticSubtitlesAlsoKey, true },
    });
    // Declared after the scene, so it is destroyed first, while the temporary store is still
    // installed.
    PreferencesWindowController window;
    window.customizeAppearance();
    const QImage image = renderWidget(&window, ratio);
    // Hidden after rendering, so no shown top-level window is left behind when the function
    // returns.
    window.hide();
    return image;
}

// Console text that both report pictures show in their log area.
const QString kSampleLog = QStringLiteral(
    "2026-05-01 10:14:02.114 [2231] Reelwright 0.1.0 starting\n"
    "2026-05-01 10:14:02.381 [2231] Restored 12 downloads\n"
    "2026-05-01 10:15:40.007 [2231] Opening https://example.org/videos/harbour\n"
    "2026-05-01 10:15:41.552 [2231] Probe of https://cdn.example.org/harbour.mp4: video/mp4, 48211201 bytes\n"
    "reelwright : load address (0x55d1c3a00000)\n");

QImage reportPicture(qreal ratio, bool crash)
{
    StoreScene scene;
    FRFeedbackController window;
    // Starts from a reset controller before its fields are set one by one below.
    window.reset();
    window.system = QStringLiteral("Reelwright 0.1.0\nSystem: Debian GNU/Linux 12 (bookworm) (x86_64, kernel 6.1.0)\n"
                                   "Qt: 6.4.2\nLocale: en_GB\n");
    // The system, log and preferences texts are the same in both pictures; only the heading and
    // the crash or message text depend on `crash`.
    window.consoleLog = kSampleLog;
    window.preferences = QStringLiteral("{\n    \"SendStatistics\": false\n}\n");
    if (crash) {
        // Headings come from the controller's own text table by key, as the live window's headings
        // do.
        window.setHeading(FRFeedbackController::text(QStringLiteral("crashHeading")));
        window.crashLog = QStringLiteral("The previous run ended with signal 11 (Segmentation fault) at "
                                         "2026-05-01 10:16:03.\nIt had started at 2026-05-01 10:14:02.\n");
    } else {
        window.setHeading(FRFeedbackController::text(QStringLiteral("feedbackHeading")));
        window.messageView->setPlainText(QStringLiteral("The list stops updating after I pause two downloads."));
    }
    // Called after every field is set, so the populated view is built from the values above.
    window.populate();
    // Only the crash picture opens the details, and only after populate has filled them.
    if (crash)
        window.showDetails(true, false);
    const QImage image = renderWidget(&window, ratio);
    window.hide();
    return image;
}

QList<Shot> preferencesShots()
{
    // Two preference pictures and two report pictures, each built from scratch on every render
    // call.
    return {
        { QStringLiteral("preferences-window"), [](qreal ratio) { return preferencesPicture(ratio, true); } },
        { QStringLiteral("preferences-window-no-subtitles"),
            [](qreal ratio) { return preferencesPicture(ratio, false); } },
        { QStringLiteral("report-window"), [](qreal ratio) { return reportPicture(ratio, false); } },
        { QStringLiteral("report-window-crash"), [](qreal ratio) { return reportPicture(ratio, true); } },
    };
}

const FamilyRegistration registration(QStringLiteral("preferences"), preferencesShots);

} // namespace

} // namespace rw::screens
