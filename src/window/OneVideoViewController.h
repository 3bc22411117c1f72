#pragma once

#include "model/FormatMenuEntry.h"
#include "window/ContentView.h"

#include <QList>

#include <functional>
#include <memory>

class QLabel;

namespace rw {

class ApplicationServices;
class DSImageButton;
class DSImagePopUpButton;
class DownloadEngine;
class DownloadItem;
class HyperlinkButton;
class PreviewFrame;
class PreviewImageLoader;
struct Notification;

// One resolved video of a video site: its preview with the duration, its title, a note that a file was found
// (or that it belongs to a playlist), a pop-up of every offered format, the chosen format's size, a download
// button that follows the chosen format's state, and a link that opens the page in the advanced view.
class OneVideoViewController : public ContentView
{
    Q_OBJECT

public:
    struct Dependencies
    {
        DownloadEngine* engine = nullptr; // starts, resumes and reveals downloads
        ApplicationServices* services = nullptr; // the downloads list and the size texts
    };

    explicit OneVideoViewController(QWidget* parent = nullptr);
    OneVideoViewController(Dependencies dependencies, QWidget* parent = nullptr);
    ~OneVideoViewController() override;
    int viewType() const override;

    // Shows a video-links container.
    void updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container);
    std::shared_ptr<DownloadItem> item() const { return currentItem; }
    // The format the pop-up has chosen; null when the video offers none.
    std::shared_ptr<DownloadItem> chosenFormat() const;
    const QList<FormatMenuEntry>& menuEntries() const { return m_entries; }

    void registeringForReceiveNotifications() override;
    void removingOfRegisteringNotifications() override;

    // Actions.
    void buttonFormatResolutionClicked(int popUpIndex);
    void buttonDownloadClicked();

    // The button for a format's state (unchanged for states that do not name one).
    void defineDownloadButtonTitleDependingOnItemState(const std::shared_ptr<DownloadItem>& item);
    void applyButtonTitle(const QString& title, bool enabled);
    void resetCurrentStatesForItem(const std::shared_ptr<DownloadItem>& item);
    void changeImageOfButtonFormatResolutionDependingOnItem(const std::shared_ptr<DownloadItem>& item);
    // Shows an image as the preview (a null image: the empty frame).
    void setPreviewImage(const QImage& image);

    // Widgets, named for tests and the end-to-end driver.
    PreviewFrame* viewUnderImage = nullptr;
    QLabel* imgVideoPreview = nullptr;
    QLabel* lblVideoDuration = nullptr;
    QLabel* lblFileFound = nullptr;
    QLabel* lblVideoTitle = nullptr;
    DSImagePopUpButton* btnFormatResolution = nullptr;
    DSImageButton* btnDownload = nullptr;
    QLabel* lblVideoSize = nullptr;
    QLabel* lblExploreAllFiles = nullptr;
    HyperlinkButton* btnAdvancedMode = nullptr;

signals:
    // The page belongs in the advanced view: the video offers no format (address: its page), or the user
    // clicked the link (address: "", the address field's page).
    void advancedModeRequested(const QString& address);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void customizeAppearance();
    void applyDownloadButtonImages();
    void dataChangeForItem(const Notification& note);
    void updateAfterClearedDownloadList();
    void showSizeOfItem(const std::shared_ptr<DownloadItem>& item);
    QString sizeText(qint64 bytes) const;

    Dependencies m_deps;
    std::shared_ptr<DownloadItem> currentItem;
    QList<FormatMenuEntry> m_entries;
    PreviewImageLoader* m_previewLoader = nullptr;
    PreviewImageLoader* m_mediumPreviewLoader = nullptr;
    bool m_mediumPreviewShown = false;
};

} // namespace rw
