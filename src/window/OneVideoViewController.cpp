/*
 * Shows one resolved video and lets the user download one of its formats: a cropped preview with a
 * duration badge, the title, a found-file or playlist note, a format pop-up, the chosen format's
 * size and a download button. updateViewInterfaceWithItem fills all of it from a container record.
 * It rebuilds m_entries and a pop-up whose format rows carry their index into m_entries as item
 * data; chosenFormat and buttonFormatResolutionClicked map rows back through that data.
 * Notifications, once registeringForReceiveNotifications has run, reach dataChangeForItem and
 * updateAfterClearedDownloadList, which keep the button title in step with the chosen format's
 * state. With no engine in Dependencies, download clicks do nothing.
 */
#include "window/OneVideoViewController.h"

#include "controls/ControlImages.h"
#include "controls/DSImageButton.h"
#include "controls/DSImagePopUpButton.h"
#include "controls/HyperlinkButton.h"
#include "controls/SystemFont.h"
#include "engine/DownloadEngine.h"
#include "extraction/YoutubeExtractor.h"
#include "model/ApplicationServices.h"
#include "model/DownloadItem.h"
#include "model/DownloadItemState.h"
#include "model/Localizer.h"
#include "model/NotificationNames.h"
#include "model/Utility.h"
#include "platform/NotificationCenter.h"
#include "stats/Tallyvane.h"
#include "window/OneVideoPresentation.h"
#include "window/PreviewFrame.h"
#include "window/PreviewImageLoader.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

namespace rw {

namespace {

// One size for the image label, the preview frame and the painted pixmap, so the three always
// match.
constexpr QSize kPreviewSize(320, 180);

QString text(const QString& key)
{
    return Localizer::localizedStringForKey(key);
}

// For literal keys, read as Latin-1.
QString text(const char* key)
{
    return text(QString::fromLatin1(key));
}

// The preview image, cropped to fill its frame with rounded corners.
QPixmap previewPixmap(const QImage& image, const QSize& size, qreal ratio)
{
    // The pixmap is allocated in device pixels and then told its ratio. At ratio 2, 320×180
    // becomes 640×360 real pixels that lay out as 320×180, so the preview stays sharp on
    // high-density screens.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A transparent start keeps the corners cut off by the rounded clip see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 4, 4);
    painter.setClipPath(clip);
    if (image.isNull()) {
        // No image yet: a faint translucent dark box (alpha 40 of 255) marks the frame.
        painter.fillRect(QRect(QPoint(0, 0), size), QColor(0, 0, 0, 40));
    } else {
        // Expanding scales the image to cover the whole frame. A 640×480 image for 320×180 scales
        // by max(0.5, 0.375) = 0.5 to 320×240. The target then starts at y = (180 − 240) / 2 =
        // −30, so the clip crops 30 points from the top and the bottom.
        const QSizeF scaled = QSizeF(image.size()).scaled(QSizeF(size), Qt::KeepAspectRatioByExpanding);
        const QRectF target(
            QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
        painter.drawImage(target, image);
    }
    return pixmap;
}

} // namespace

// With empty Dependencies there is no engine and no services: download clicks return early and
// sizes show as raw byte counts.
OneVideoViewController::OneVideoViewController(QWidget* parent)
    : OneVideoViewController(Dependencies {}, parent)
{
}

OneVideoViewController::OneVideoViewController(Dependencies dependencies, QWidget* parent)
    : ContentView(parent)
    , m_deps(dependencies)
{
    setObjectName(QStringLiteral("OneVideoViewController"));
    // Two loaders run side by side for each video: one for the given preview address, one for its
    // medium-quality variant. Both are children of this view, so Qt deletes them with it.
    m_previewLoader = new PreviewImageLoader(this);
    m_mediumPreviewLoader = new PreviewImageLoader(this);
    connect(m_previewLoader, &PreviewImageLoader::imageLoaded, this, [this](const QImage& image) {
        // A plain image that arrives after the medium one would replace the better picture, so it
        // is dropped once the medium one has shown.
        if (!m_mediumPreviewShown)
            setPreviewImage(image);
    });
    connect(m_mediumPreviewLoader, &PreviewImageLoader::imageLoaded, this, [this](const QImage& image) {
        // The flag holds until the next updateViewInterfaceWithItem clears it.
        m_mediumPreviewShown = true;
        setPreviewImage(image);
    });

    // The preview with its duration badge.
    viewUnderImage = new PreviewFrame(kPreviewSize, this);
    viewUnderImage->setObjectName(QStringLiteral("viewUnderImage"));
    // Both widgets share cell (0, 0). The duration label, aligned bottom-right, lies over the
    // image as a badge.
    auto* previewGrid = new QGridLayout(viewUnderImage);
    previewGrid->setContentsMargins(0, 0, 0, 0);
    imgVideoPreview = new QLabel(viewUnderImage);
    imgVideoPreview->setObjectName(QStringLiteral("imgVideoPreview"));
    imgVideoPreview->setFixedSize(kPreviewSize);
    lblVideoDuration = new QLabel(viewUnderImage);
    lblVideoDuration->setObjectName(QStringLiteral("lblVideoDuration"));
    previewGrid->addWidget(imgVideoPreview, 0, 0);
    previewGrid->addWidget(lblVideoDuration, 0, 0, Qt::AlignRight | Qt::AlignBottom);

    // The title, the note, the format and the download button.
    lblVideoTitle = new QLabel(this);
    lblVideoTitle->setObjectName(QStringLiteral("lblVideoTitle"));
    lblVideoTitle->setWordWrap(true);
    lblVideoTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Page titles are shown literally, even when they contain text that looks like markup.
    lblVideoTitle->setTextFormat(Qt::PlainText);
    lblFileFound = new QLabel(this);
    lblFileFound->setObjectName(QStringLiteral("lblFileFound"));
    btnFormatResolution = new DSImagePopUpButton(this);
    btnFormatResolution->setObjectName(QStringLiteral("btnFormatResolution"));
    btnDownload = new DSImageButton(this);
    btnDownload->setObjectName(QStringLiteral("btnDownload"));
    lblVideoSize = new QLabel(this);
    lblVideoSize->setObjectName(QStringLiteral("lblVideoSize"));
    lblExploreAllFiles = new QLabel(this);
    lblExploreAllFiles->setObjectName(QStringLiteral("lblExploreAllFiles"));
    btnAdvancedMode = new HyperlinkButton(this);
    btnAdvancedMode->setObjectName(QStringLiteral("btnAdvancedMode"));

    // Equal stretches above and below centre the info column beside the preview.
    auto* info = new QVBoxLayout;
    info->setSpacing(6);
    info->addStretch(1);
    info->addWidget(lblFileFound);
    info->addWidget(lblVideoTitle);
    info->addSpacing(10);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(10);
    controls->addWidget(btnFormatResolution);
    controls->addWidget(btnDownload);
    controls->addStretch(1);
    info->addLayout(controls);
    info->addWidget(lblVideoSize);
    info->addStretch(1);

    auto* card = new QHBoxLayout;
    card->setSpacing(28);
    card->addWidget(viewUnderImage, 0, Qt::AlignVCenter);
    card->addLayout(info, 1);

    auto* link = new QHBoxLayout;
    link->setSpacing(6);
    link->addStretch(1);
    link->addWidget(lblExploreAllFiles);
    link->addWidget(btnAdvancedMode);
    link->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 24, 40, 24);
    // A stretch of 2 above and 3 below puts the card a little above the middle, with the link row
    // at the bottom.
    column->addStretch(2);
    column->addLayout(card);
    column->addStretch(3);
    column->addLayout(link);

    // activated is emitted only for a user's choice, not for setCurrentIndex. The view's own
    // selection therefore calls buttonFormatResolutionClicked directly.
    connect(btnFormatResolution, qOverload<int>(&QComboBox::activated), this,
        &OneVideoViewController::buttonFormatResolutionClicked);
    connect(btnDownload, &QAbstractButton::clicked, this, [this] { buttonDownloadClicked(); });
    // Return presses the focused control, as it does a focused button in a dialog.
    btnDownload->setFocusPolicy(Qt::StrongFocus);
    btnFormatResolution->setFocusPolicy(Qt::StrongFocus);
    // eventFilter turns Return and Enter on these two controls into a click or an open pop-up.
    btnDownload->installEventFilter(this);
    btnFormatResolution->installEventFilter(this);
    connect(btnAdvancedMode, &QPushButton::clicked, this, [this] { emit advancedModeRequested(QString()); });

    // Runs last, because it sets texts and images on every widget built above.
    customizeAppearance();
}

OneVideoViewController::~OneVideoViewController()
{
    // Leaving the center's observers in place would keep lambdas that capture this after the view
    // is gone.
    removingOfRegisteringNotifications();
}

int OneVideoViewController::viewType() const
{
    return ViewTypeOneVideo;
}

QString OneVideoViewController::sizeText(qint64 bytes) const
{
    // A negative count means unknown and shows "notAvailable". Without services, the bare number
    // is shown, e.g. "1048576".
    if (bytes < 0)
        return text("notAvailable");
    return m_deps.services ? m_deps.services->stringFromSize(bytes) : QString::number(bytes);
}

void OneVideoViewController::customizeAppearance()
{
    applyDownloadButtonImages();
    applyButtonTitle(text("btnTitleDownload"), true);

    // The pop-up stays empty until a video is shown.
    btnFormatResolution->clear();
    btnFormatResolution->setTitleOffset(16.0, -1.0);
    btnFormatResolution->setMinimumWidth(200);

    lblExploreAllFiles->setText(text("txtExploreAllFiles"));
    lblExploreAllFiles->setForegroundRole(QPalette::PlaceholderText);
    // A right-pointing triangle follows the localized title.
    btnAdvancedMode->setText(text("btnTitleAdvancedMode") + QStringLiteral(" \u25B8 "));
    btnAdvancedMode->styleAsLink();
    btnAdvancedMode->setButtonCursor(QCursor(Qt::PointingHandCursor));

    QFont titleFont = lblVideoTitle->font();
    // 1.35 times the label's own size, e.g. 13 pt becomes 17.55 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    lblVideoTitle->setFont(titleFont);
    lblFileFound->setForegroundRole(QPalette::PlaceholderText);
    lblVideoSize->setForegroundRole(QPalette::PlaceholderText);

    lblVideoDuration->setFont(systemFontOfSize(font(), 12));
    lblVideoDuration->setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgba(0, 0, 0, 178); border-radius: 3px; padding: 1px 5px; margin: 6px; }"));
    // The badge stays hidden until a video with a known duration is shown.
    lblVideoDuration->hide();
    setPreviewImage(QImage());
}

void OneVideoViewController::applyDownloadButtonImages()
{
    const QString prefix = QStringLiteral("buttonDownload");
    // The pale disabled blue would glare on a dark window: it has a dark variant.
    const bool dark = isDarkPalette(palette());
    btnDownload->setBackground(ThreePartImage::fromResources(prefix),
        ThreePartImage::fromResources(prefix, QStringLiteral("Pressed")),
        ThreePartImage::fromResources(prefix, QStringLiteral("Disable"), dark));
}

void OneVideoViewController::changeEvent(QEvent* event)
{
    // For example, when the system switches between light and dark.
    if (event->type() == QEvent::PaletteChange)
        applyDownloadButtonImages();
    ContentView::changeEvent(event);
}

void OneVideoViewController::setPreviewImage(const QImage& image)
{
    // Every image is redrawn at the widget's current device pixel ratio.
    imgVideoPreview->setPixmap(previewPixmap(image, kPreviewSize, devicePixelRatioF()));
}

void OneVideoViewController::registeringForReceiveNotifications()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Earlier registrations are dropped first, so calling this again re-registers instead of
    // adding to them.
    center.removeObserver(this);
    center.addObserver(this, Notifications::ChangeDataForDownloadItem, nullptr,
        [this](const Notification& note) { dataChangeForItem(note); });
    center.addObserver(this, Notifications::DownloadsListWasCleared, nullptr,
        [this](const Notification&) { updateAfterClearedDownloadList(); });
}

void OneVideoViewController::removingOfRegisteringNotifications()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<DownloadItem> OneVideoViewController::chosenFormat() const
{
    // Only format rows carry data, their index in m_entries. Headers and separators have none and
    // give −1. The bounds check covers data that no longer fits m_entries.
    const int entry = btnFormatResolution->currentData().isValid() ? btnFormatResolution->currentData().toInt() : -1;
    return entry >= 0 && entry < m_entries.size() ? m_entries.at(entry).item : nullptr;
}

void OneVideoViewController::updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container)
{
    // With no container or no network, the previous video stays as it was.
    if (!container || !Utility::networkIsAvailable())
        return;
    // A container without video links goes to the advanced view with its page address, and
    // currentItem is not replaced.
    if (container->linksDownloadingVideos.isEmpty()) {
        emit advancedModeRequested(container->pageUrl);
        return;
    }
    currentItem = container;

    // The preview arrives when it arrives; a first-site video prefers its medium-quality variant.
    m_mediumPreviewShown = false;
    // A pending medium image of the previous video must not land on this one, and the cleared flag
    // lets the new plain image show.
    m_mediumPreviewLoader->cancel();
    // The empty frame stands in until a loader delivers.
    setPreviewImage(QImage());
    m_previewLoader->load(container->previewUrl);
    if (container->isYoutubeLink()) {
        const QString medium = mediumQualityPreviewUrl(container->previewUrl);
        // An empty result means the address has nothing to replace, so only the plain loader runs.
        if (!medium.isEmpty())
            m_mediumPreviewLoader->load(medium);
    }

    // Zero gives "", which hides the badge just below. An hour, 3600, shows as "1:00:00".
    const QString duration = formatDurationText(container->duration.load());
    lblVideoDuration->setText(duration);
    lblVideoDuration->setVisible(!duration.isEmpty());

    if (YoutubeExtractor::urlIncludesPlaylistID(container->pageUrl)) {
        // The note becomes rich text so the icon can sit between its two localized halves. The
        // halves are escaped because the label now parses HTML.
        lblFileFound->setTextFormat(Qt::RichText);
        lblFileFound->setText(QStringLiteral("%1&nbsp;&nbsp;<img src=\":/images/simpleModePlaylistIcon.svg\" "
                                             "height=\"12\">&nbsp;%2")
                                  .arg(text("txtFileAsPartOfPlaylistBegin").toHtmlEscaped(),
                                      text("txtFileAsPartOfPlaylistEnd").toHtmlEscaped()));
    } else {
        // The same label may still be in rich text from a previous playlist video.
        lblFileFound->setTextFormat(Qt::PlainText);
        lblFileFound->setText(text("txtFileFound"));
    }
    lblVideoTitle->setText(container->pageTitle);
    lblVideoTitle->setToolTip(container->pageTitle);

    // The menu of formats; the pop-up starts on the first format.
    m_entries = container->menuItemsForFormatsAndResolutions(ScopeFilterSimpleView);
    btnFormatResolution->clear();
    // If the model is not a QStandardItemModel, headers are added as ordinary rows, neither
    // disabled nor bold.
    auto* items = qobject_cast<QStandardItemModel*>(btnFormatResolution->model());
    for (int i = 0; i < m_entries.size(); ++i) {
        const FormatMenuEntry& entry = m_entries.at(i);
        switch (entry.kind) {
        // Empty entries add no row, but i still counts. Row data therefore holds positions in
        // m_entries, not row numbers.
        case FormatMenuEntry::Kind::Empty:
            break;
        case FormatMenuEntry::Kind::Separator:
            btnFormatResolution->insertSeparator(btnFormatResolution->count());
            break;
        case FormatMenuEntry::Kind::Header: {
            btnFormatResolution->addItem(entry.title);
            if (items) {
                // The header just added is the last row.
                QStandardItem* header = items->item(btnFormatResolution->count() - 1);
                // A disabled header cannot be chosen.
                header->setEnabled(false);
                QFont font = header->font();
                font.setBold(true);
                header->setFont(font);
            }
            break;
        }
        case FormatMenuEntry::Kind::Format:
            btnFormatResolution->addItem(entry.title, i);
            break;
        }
    }
    // The index is a position in m_entries, not a pop-up row.
    const int first = firstFormatEntryIndex(m_entries);
    if (first < 0) {
        // No format to offer: nothing to download here.
        btnFormatResolution->setEnabled(false);
        applyButtonTitle(text("btnTitleDownload"), false);
        lblVideoSize->setText(text("notAvailable"));
        return;
    }
    btnFormatResolution->setEnabled(true);
    // findData maps the entry index back to its row. For entries [Header, Empty, Format], first is
    // 2, and the format is row 1, because the Empty entry added no row. Calling directly is needed
    // because setting the row here would not emit activated.
    buttonFormatResolutionClicked(btnFormatResolution->findData(first));
}

void OneVideoViewController::buttonFormatResolutionClicked(int popUpIndex)
{
    // findData gives −1 when no row holds that data.
    if (popUpIndex < 0)
        return;
    // Needed when the call does not come from the pop-up itself.
    if (popUpIndex != btnFormatResolution->currentIndex())
        btnFormatResolution->setCurrentIndex(popUpIndex);
    const int entry
        = btnFormatResolution->itemData(popUpIndex).isValid() ? btnFormatResolution->itemData(popUpIndex).toInt() : -1;
    // A header row or an entry without a record leaves the title, images and button untouched.
    if (entry < 0 || entry >= m_entries.size() || !m_entries.at(entry).item)
        return;
    // The pop-up shows the short title of the chosen format, the menu the long ones.
    btnFormatResolution->setTitle(
        Utility::titleOfButtonFormatResolutionDependingOnMenuItem(m_entries.at(entry)).simplified());
    const std::shared_ptr<DownloadItem> item = m_entries.at(entry).item;
    changeImageOfButtonFormatResolutionDependingOnItem(item);
    defineDownloadButtonTitleDependingOnItemState(item);
    showSizeOfItem(item);
}

void OneVideoViewController::showSizeOfItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // A completed download with a known saved size shows the bytes on disk. Otherwise the expected
    // total is shown, where a negative value reads "notAvailable".
    const qint64 saved = item->savedSize.load();
    const bool completed = item->currentState.load() == DownloadItemStateCompleted;
    lblVideoSize->setText(sizeText(completed && saved > 0 ? saved : item->wholeExpectedBytesForItem()));
}

void OneVideoViewController::changeImageOfButtonFormatResolutionDependingOnItem(
    const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // Starting from the current images means a record that is neither audio nor video keeps the
    // previous type cap. Only when there is none yet does it fall back to the video cap.
    ThreePartImage normal = btnFormatResolution->normalImages();
    ThreePartImage pressed;
    if (item->mimeType.startsWith(QLatin1String("audio"))) {
        normal.left = ScalableImage::fromResource(QStringLiteral("buttonTypeAudioLeft"));
        pressed.left = ScalableImage::fromResource(QStringLiteral("buttonTypeAudioLeftPressed"));
    } else if (item->mimeType.startsWith(QLatin1String("video")) || Utility::isSupportedVideo(item->resourceType)) {
        normal.left = ScalableImage::fromResource(QStringLiteral("buttonTypeVideoLeft"));
        pressed.left = ScalableImage::fromResource(QStringLiteral("buttonTypeVideoLeftPressed"));
    } else if (normal.left.isNull()) {
        normal.left = ScalableImage::fromResource(QStringLiteral("buttonTypeVideoLeft"));
        pressed.left = ScalableImage::fromResource(QStringLiteral("buttonTypeVideoLeftPressed"));
    }
    normal.fill = ScalableImage::fromResource(QStringLiteral("buttonTypeCenter"));
    normal.right = ScalableImage::fromResource(QStringLiteral("buttonTypeRight"));
    pressed.fill = ScalableImage::fromResource(QStringLiteral("buttonTypeCenterPressed"));
    pressed.right = ScalableImage::fromResource(QStringLiteral("buttonTypeRightPressed"));
    // When the left cap was kept, the pressed look reuses it rather than drawing no left piece.
    if (pressed.left.isNull())
        pressed.left = normal.left;
    btnFormatResolution->setNormalImages(normal);
    btnFormatResolution->setPressedImages(pressed);
}

void OneVideoViewController::applyButtonTitle(const QString& title, bool enabled)
{
    btnDownload->setEnabled(enabled);
    AttributedTitle attributed { title, font(), QColor(Qt::white) };
    // The button is as wide as its title: a disabled one keeps it as its title too, or a longer disabled title
    // ("Downloading" after "Queued") would be cut to the width of the shorter one.
    btnDownload->setAttributedTitle(attributed);
    // The disabled title is replaced only here. An enabled call leaves the last disabled title in
    // place.
    if (!enabled)
        btnDownload->setAttributedDisabledTitle(attributed);
    btnDownload->setAccessibleName(title);
    // The button's width follows its title, so the layout must measure it again.
    btnDownload->updateGeometry();
    btnDownload->update();
}

void OneVideoViewController::defineDownloadButtonTitleDependingOnItemState(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // States without a look leave the button exactly as it is.
    const std::optional<DownloadButtonLook> look = downloadButtonLookForState(item->currentState.load());
    if (!look)
        return;
    applyButtonTitle(text(look->titleKey), look->enabled);
    // While a segmented record downloads, its expected total is shown again alongside the state.
    if (item->currentState.load() == DownloadItemStateDownloading && item->youtubeSegmentedDashVideo())
        lblVideoSize->setText(sizeText(item->wholeExpectedBytesForItem()));
}

void OneVideoViewController::resetCurrentStatesForItem(const std::shared_ptr<DownloadItem>& item)
{
    if (!item)
        return;
    // Read once, so both branches and the reset see the same state.
    const int state = item->currentState.load();
    if (state == DownloadItemStateCompleted)
        applyButtonTitle(text("btnTitleShowInFinder"), true);
    else if (state == DownloadItemStateNotStarted)
        applyButtonTitle(text("btnTitleDownload"), true);
    else
        return; // a record that still has a download keeps its counters: they are its resume point
    // Runs only after a Completed or NotStarted title has been applied.
    item->resetTransferCounters();
}

void OneVideoViewController::dataChangeForItem(const Notification& note)
{
    const std::shared_ptr<DownloadItem> changed = note.objectAs<DownloadItem>();
    // No record and no object at all: the notification concerns the list as a whole.
    if (!changed && !note.object.has_value()) {
        // A change of the list names no record: the chosen format's own state may have moved with it.
        const std::shared_ptr<DownloadItem> chosen = chosenFormat();
        const int state = chosen ? chosen->currentState.load() : DownloadItemStateNotStarted;
        // Only in-progress states are refreshed here. Not started and completed buttons stay as
        // they are.
        if (chosen && state != DownloadItemStateNotStarted && state != DownloadItemStateCompleted)
            defineDownloadButtonTitleDependingOnItemState(chosen);
        return;
    }
    // Only formats of the video on screen matter.
    if (!changed || !currentItem || changed->parentItem() != currentItem)
        return;
    const std::shared_ptr<DownloadItem> chosen = chosenFormat();
    // The changed record may be a copy of the chosen format.
    if (!chosen || chosen->itag.load() != changed->itag.load() || chosen->resourceType != changed->resourceType)
        return;
    const int state = chosen->currentState.load();
    // Still in progress: only the button follows.
    if (state != DownloadItemStateNotStarted && state != DownloadItemStateCompleted) {
        defineDownloadButtonTitleDependingOnItemState(changed);
        return;
    }
    // Idle or finished again: the title and counters are reset, and the size is re-shown, since a
    // completed record shows its saved size.
    resetCurrentStatesForItem(chosen);
    showSizeOfItem(chosen);
}

bool OneVideoViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Other objects and other events go to the base filter.
    if (event->type() == QEvent::KeyPress && (watched == btnDownload || watched == btnFormatResolution)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad flag is masked off so keypad Enter counts. Any other modifier, such as
        // Shift+Return, is passed on.
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (watched == btnDownload && btnDownload->isEnabled())
                btnDownload->animateClick();
            else if (watched == btnFormatResolution && btnFormatResolution->isEnabled())
                btnFormatResolution->showPopup();
            // The key is consumed even on a disabled control, so it goes no further.
            return true;
        }
    }
    return ContentView::eventFilter(watched, event);
}

void OneVideoViewController::updateAfterClearedDownloadList()
{
    // With no format chosen, there is nothing to update.
    const std::shared_ptr<DownloadItem> chosen = chosenFormat();
    if (!chosen)
        return;
    // A running download survives the clearing of the list, so its disabled "Downloading" title is
    // kept.
    if (chosen->currentState.load() == DownloadItemStateDownloading) {
        applyButtonTitle(text("btnTitleDownloading"), false);
        return;
    }
    // Other states go back to "Download" or "Show in Finder" if they are idle or completed. In any
    // other state, nothing changes.
    resetCurrentStatesForItem(chosen);
}

void OneVideoViewController::buttonDownloadClicked()
{
    // With no connection, the click does nothing.
    if (!Utility::checkNetworkConnection())
        return;
    const std::shared_ptr<DownloadItem> item = chosenFormat();
    // A click needs a chosen format and an engine, or nothing happens.
    if (!item || !m_deps.engine)
        return;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const int state = item->currentState.load();
    // A completed record is revealed, not downloaded again.
    if (state == DownloadItemStateCompleted) {
        if (m_deps.engine->showInFinderDownloadItem(item) == 1000) {
            // The file is gone and the user chose to forget it.
            item->restoreInactiveState();
            applyButtonTitle(text("btnTitleDownload"), true);
            // The forgotten record leaves the downloads list, and the saved list is updated.
            if (m_deps.services) {
                m_deps.services->downloads().removeAll(item);
                m_deps.services->updateDownloadsListInUserDefaults();
            }
            showSizeOfItem(item);
        }
        // Posted whether or not the record was forgotten.
        center.post(Notifications::ReloadTheTableDownloadsList);
        return;
    }
    if (state == DownloadItemStateSuspended || state == DownloadItemStateStoppedByError) {
        // Every slot taken: it waits to resume, as the row's Resume makes it wait, never a sixth transfer.
        if (m_deps.services && m_deps.services->currentlyNumberOfActive() >= DownloadEngine::MaxActiveDownloads)
            item->currentState = DownloadItemStateQueuedForResume;
        else
            m_deps.engine->resumeDownloadForItem(item);
    } else if (state == DownloadItemStateConversionInterrupted)
        m_deps.engine->resumeConvertingForItem(item);
    else
        m_deps.engine->downloadingOneResource(item);
    // Posted after every path except reveal, so other views see the new state.
    center.post(Notifications::ChangeDataForDownloadItem, item);
    // What the click did, or the state the button had not caught up with (a record the queue started).
    defineDownloadButtonTitleDependingOnItemState(item);

    // The statistics event uses the page's host as its domain, or the whole page address when no
    // host can be read from it.
    const QString page = item->getPageUrl();
    const QString host = QUrl(page).host();
    Tallyvane::sendEvent(QStringLiteral("downloadURL"),
        { { QStringLiteral("domain"), host.isEmpty() ? page : host },
            { QStringLiteral("size"), QVariant::fromValue<qint64>(item->wholeExpectedBytesForItem()) },
            { QStringLiteral("type"), item->resourceType },
            { QStringLiteral("youtubePlaylist"), YoutubeExtractor::urlIncludesPlaylistID(page) } });
}

} // namespace rw
