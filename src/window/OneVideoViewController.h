#pragma once

#include "window/ContentView.h"

#include <memory>

class QLabel;
class QListWidget;

namespace rw {

class DownloadItem;

// One resolved video: its title and the formats it is offered in.
class OneVideoViewController : public ContentView
{
    Q_OBJECT

public:
    explicit OneVideoViewController(QWidget* parent = nullptr);
    int viewType() const override;

    // Shows a video-links container.
    void updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container);
    std::shared_ptr<DownloadItem> item() const { return m_item; }

    QLabel* lblTitle = nullptr;
    QListWidget* listFormats = nullptr;

private:
    std::shared_ptr<DownloadItem> m_item;
};

} // namespace rw
