/*
 * The preferences window: the downloads folder, which is changed only through a folder chooser,
 * and checkboxes for asking where to save, subtitles, pop-up blocking, plug-ins and statistics.
 * customizeAppearance loads the controls from the stored preferences each time the window opens
 * from hidden. storePreferences writes them back when the window is closed, or when the
 * application quits while it is open. The statistics checkbox and the reset-warnings button act at
 * once, not on close. m_storedFolder holds the folder as stored, so an unchanged folder is written
 * back in the form the user gave it.
 */
#include "window/PreferencesWindowController.h"

#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/RWUserDefaults.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "stats/Tallyvane.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace rw {

namespace {

// Localized text for a literal key.
QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

// A sunken horizontal line between groups of settings.
QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A hand-edited "~" is the home folder, as everywhere the folder is read.
QString homeExpanded(const QString& path)
{
    // Only "~" and "~/…" are expanded, e.g. "~/Movies" becomes the home path plus "/Movies".
    // "~name/x" stays as it is.
    return path == QLatin1String("~") || path.startsWith(QLatin1String("~/")) ? QDir::homePath() + path.mid(1) : path;
}

bool isUsableFolder(const QString& path)
{
    const QString folder = homeExpanded(path.trimmed());
    // A relative path such as "Downloads" or a blank one is not accepted as a folder.
    return !folder.isEmpty() && QDir::isAbsolutePath(folder);
}

} // namespace

PreferencesWindowController::PreferencesWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("PreferencesWindowController"));

    lblChooseFolder = new QLabel(this);
    txtPathToDefaultDir = new QLineEdit(this);
    // The folder changes only through Choose…: shown as the plain path it is, still selectable for copying,
    // never as a box that invites typing.
    txtPathToDefaultDir->setReadOnly(true);
    // Frameless and with a transparent base, the field reads as a plain path.
    txtPathToDefaultDir->setFrame(false);
    // Only the box's fill goes; every other colour still follows the window's palette, light or dark.
    QPalette pathPalette = txtPathToDefaultDir->palette();
    pathPalette.setColor(QPalette::Base, Qt::transparent);
    txtPathToDefaultDir->setPalette(pathPalette);
    // Tab skips the field; a click still focuses it for selecting text.
    txtPathToDefaultDir->setFocusPolicy(Qt::ClickFocus);
    // An arrow instead of a text cursor, since the field cannot be typed into.
    txtPathToDefaultDir->setCursor(Qt::ArrowCursor);
    txtPathToDefaultDir->setMinimumWidth(320);
    // The label's mnemonic focuses the path field.
    lblChooseFolder->setBuddy(txtPathToDefaultDir);
    btnChooseFolder = new QPushButton(this);
    checkboxAskToSave = new QCheckBox(this);
    checkboxDowloadSubtitles = new QCheckBox(this);
    checkboxAutomaticSubtitles = new QCheckBox(this);
    checkboxBlockPopUp = new QCheckBox(this);
    checkboxDisablePlugins = new QCheckBox(this);
    checkboxSendStatistics = new QCheckBox(this);
    lblResetWarnings = new QLabel(this);
    lblResetWarnings->setWordWrap(true);
    btnResetWarnings = new QPushButton(this);
    btnClose = new QPushButton(this);
    // Return anywhere in the window presses Close, which stores the preferences.
    btnClose->setDefault(true);

    connect(btnChooseFolder, &QPushButton::clicked, this, &PreferencesWindowController::buttonChooseDefaultFolder);
    connect(btnResetWarnings, &QPushButton::clicked, this, &PreferencesWindowController::buttonUncheckAllWasClicked);
    // clicked fires only for the user. The setChecked in customizeAppearance therefore neither
    // rewrites the setting nor switches statistics on or off.
    connect(checkboxSendStatistics, &QCheckBox::clicked, this, &PreferencesWindowController::toggleSendStatistics);
    // toggled also fires on programmatic setChecked, so loading a preference updates the dependent
    // checkbox too.
    connect(checkboxDowloadSubtitles, &QCheckBox::toggled, this, &PreferencesWindowController::toggleDownlodSubtitles);
    connect(btnClose, &QPushButton::clicked, this, &PreferencesWindowController::buttonCloseClicked);
    // Quitting with the window open keeps what the user set, as closing it would.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            storePreferences();
    });

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(txtPathToDefaultDir, 1);
    folderRow->addWidget(btnChooseFolder);

    auto* automaticRow = new QHBoxLayout;
    // The indent shows that automatic subtitles depend on the checkbox above.
    automaticRow->addSpacing(24);
    automaticRow->addWidget(checkboxAutomaticSubtitles, 1);

    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(lblResetWarnings, 1);
    resetRow->addWidget(btnResetWarnings, 0, Qt::AlignVCenter);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->addWidget(lblChooseFolder);
    layout->addLayout(folderRow);
    layout->addWidget(checkboxAskToSave);
    layout->addSpacing(6);
    layout->addWidget(separator(this));
    layout->addWidget(checkboxDowloadSubtitles);
    layout->addLayout(automaticRow);
    layout->addWidget(separator(this));
    layout->addWidget(checkboxBlockPopUp);
    layout->addWidget(checkboxDisablePlugins);
    layout->addWidget(separator(this));
    layout->addWidget(checkboxSendStatistics);
    layout->addWidget(separator(this));
    layout->addLayout(resetRow);
    layout->addSpacing(6);
    layout->addLayout(closeRow);
    // The window takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    customizeAppearance();
}

void PreferencesWindowController::customizeAppearance()
{
    const QString name = Localizer::applicationName();
    setWindowTitle(Localizer::formattedStringForKey(QStringLiteral("preferencesWindowTitle"), { name }));
    lblChooseFolder->setText(text("lblChooseFolderText"));
    btnChooseFolder->setText(text("buttonTitleChooseFolder"));
    btnChooseFolder->setToolTip(text("tooltipChooseFolder"));
    checkboxAskToSave->setText(text("checkboxAlwaysAskTitle"));
    checkboxDowloadSubtitles->setText(text("checkboxTitleDownloadSubtitles"));
    checkboxAutomaticSubtitles->setText(text("checkboxTitleDownloadAutoSubtitles"));
    checkboxDisablePlugins->setText(text("checkboxTitleDisablePlugIns"));
    checkboxBlockPopUp->setText(text("checkboxTitleBlockPopupWindows"));
    lblResetWarnings->setText(text("lblResetWarningsText"));
    btnResetWarnings->setText(text("btnTitleResetWarnings"));
    btnClose->setText(text("buttonTitleClosePreferences"));
    checkboxSendStatistics->setText(
        Localizer::formattedStringForKey(QStringLiteral("checkboxTitleSendStatistics"), { name }));

    if (const auto preferences = RWUserDefaults::currentUserPreferences()) {
        m_storedFolder = preferences->value(RWUserDefaults::kPathToDownloadsFolderKey).toString();
        // The field shows the expanded path, while m_storedFolder keeps the raw stored one.
        setFolderText(homeExpanded(m_storedFolder));
        checkboxAskToSave->setChecked(preferences->value(RWUserDefaults::kAskWhereSaveFileKey).toBool());
        checkboxBlockPopUp->setChecked(preferences->value(RWUserDefaults::kBlockPopupWindowKey).toBool());
        // Inverted: the stored key says plug-ins are enabled, while the checkbox disables them.
        checkboxDisablePlugins->setChecked(!preferences->value(RWUserDefaults::kPluginsEnabledKey).toBool());
        checkboxDowloadSubtitles->setChecked(
            preferences->value(RWUserDefaults::kDownloadSubtitlesIfAvialableKey).toBool());
        checkboxAutomaticSubtitles->setChecked(
            preferences->value(RWUserDefaults::kDownloadAutomaticSubtitlesAlsoKey).toBool());
    } else {
        setFolderText(Paths::defaultDownloadsFolder());
        checkboxAskToSave->setChecked(false);
        // Without stored preferences, pop-up blocking still takes its own default.
        checkboxBlockPopUp->setChecked(RWUserDefaults::blockPopUps());
        checkboxDisablePlugins->setChecked(false);
        checkboxDowloadSubtitles->setChecked(false);
        checkboxAutomaticSubtitles->setChecked(false);
    }
    // Needed even when the checked state did not change, since toggled then would not fire.
    toggleDownlodSubtitles();
    // Statistics live in a setting of their own, outside the preferences map.
    checkboxSendStatistics->setChecked(RWUserDefaults::allowsSendStatistics());
}

void PreferencesWindowController::showWindow()
{
    // Reloading only from hidden keeps unsaved edits in a window that is already open.
    if (!isVisible()) {
        customizeAppearance();
        placeOverMainWindow();
    }
    show();
    raise();
    activateWindow();
}

void PreferencesWindowController::placeOverMainWindow()
{
    // As a dialog opens: centred over the window it belongs to, and inside that window's screen.
    const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
    if (!main || !main->isVisible())
        return;
    // A window never resized is sized to its contents first, so the centring uses its real size.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    // A window never shown has no frame yet: its inside stands for it.
    const QSize size = isVisible() ? frameGeometry().size() : this->size();
    // Centres the window over the main window's frame.
    QPoint topLeft = main->frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen* screen = main->screen()) {
        const QRect area = screen->availableGeometry();
        // The max keeps clamp's lower bound below its upper bound when the window is wider than
        // the screen, pinning it to the left edge. With an area from 0 to 1439 and a width of 500,
        // x stays within 0 to 939.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    move(topLeft);
}

void PreferencesWindowController::buttonChooseDefaultFolder()
{
    // The chooser opens at the current folder, and an empty result means it was cancelled.
    const QString chosen = Alerts::instance().chooseFolder(btnChooseFolder->toolTip(), txtPathToDefaultDir->text());
    if (!chosen.isEmpty())
        setFolderText(QDir::cleanPath(chosen));
}

void PreferencesWindowController::setFolderText(const QString& folder)
{
    txtPathToDefaultDir->setText(folder);
    txtPathToDefaultDir->setToolTip(QDir::toNativeSeparators(folder));
}

void PreferencesWindowController::buttonUncheckAllWasClicked()
{
    RWUserDefaults::resetCheckboxesAllOptions();
}

void PreferencesWindowController::toggleSendStatistics()
{
    const bool allowed = checkboxSendStatistics->isChecked();
    // Takes effect at once: both the stored setting and the running statistics.
    RWUserDefaults::setAllowsSendStatistics(allowed);
    Tallyvane::sharedTallyvane().setEnabled(allowed);
}

void PreferencesWindowController::toggleDownlodSubtitles()
{
    checkboxAutomaticSubtitles->setEnabled(checkboxDowloadSubtitles->isChecked());
}

QVariantMap PreferencesWindowController::preferencesFromControls() const
{
    QString folder = txtPathToDefaultDir->text().trimmed();
    // The user's folder, left as it is, stays as the user wrote it.
    if (isUsableFolder(m_storedFolder) && folder == homeExpanded(m_storedFolder))
        folder = m_storedFolder;
    else if (!isUsableFolder(folder)) {
        const auto stored = RWUserDefaults::currentUserPreferences();
        const QString storedFolder
            = stored ? stored->value(RWUserDefaults::kPathToDownloadsFolderKey).toString() : QString();
        folder = isUsableFolder(storedFolder) ? storedFolder : Paths::defaultDownloadsFolder();
    }
    return {
        { RWUserDefaults::kPathToDownloadsFolderKey, folder == m_storedFolder ? folder : QDir::cleanPath(folder) },
        { RWUserDefaults::kAskWhereSaveFileKey, checkboxAskToSave->isChecked() },
        { RWUserDefaults::kPluginsEnabledKey, !checkboxDisablePlugins->isChecked() },
        { RWUserDefaults::kBlockPopupWindowKey, checkboxBlockPopUp->isChecked() },
        { RWUserDefaults::kDownloadSubtitlesIfAvialableKey, checkboxDowloadSubtitles->isChecked() },
        { RWUserDefaults::kDownloadAutomaticSubtitlesAlsoKey, checkboxAutomaticSubtitles->isChecked() },
    };
}

void PreferencesWindowController::storePreferences()
{
    const QVariantMap preferences = preferencesFromControls();
    // The next comparison in preferencesFromControls uses what was just written.
    m_storedFolder = preferences.value(RWUserDefaults::kPathToDownloadsFolderKey).toString();
    setFolderText(homeExpanded(m_storedFolder));
    RWUserDefaults::setCurrentUserPreferences(preferences);
    RWUserDefaults::setAllowsSendStatistics(checkboxSendStatistics->isChecked());
    // Posted after every store, whether or not the plug-ins setting changed.
    NotificationCenter::defaultCenter().post(Notifications::PluginsAvailabilityChanged);
}

void PreferencesWindowController::buttonCloseClicked()
{
    close();
}

void PreferencesWindowController::keyPressEvent(QKeyEvent* event)
{
    // A bare Escape closes the window, which stores the preferences through closeEvent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        buttonCloseClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencesWindowController::closeEvent(QCloseEvent* event)
{
    // Only a window on screen stores, so closing a hidden window writes nothing.
    if (isVisible())
        storePreferences();
    event->accept();
}

} // namespace rw
