#include "window/OneVideoViewController.h"

#include "extraction/LinkSearchPorts.h"
#include "model/DownloadItem.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace rw {

OneVideoViewController::OneVideoViewController(QWidget* parent)
    : ContentView(parent)
{
    setObjectName(QStringLiteral("OneVideoViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    lblTitle = new QLabel(this);
    lblTitle->setWordWrap(true);
    QFont font = lblTitle->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    lblTitle->setFont(font);
    listFormats = new QListWidget(this);
    layout->addWidget(lblTitle);
    layout->addWidget(listFormats, 1);
}

int OneVideoViewController::viewType() const
{
    return ViewTypeOneVideo;
}

void OneVideoViewController::updateViewInterfaceWithItem(const std::shared_ptr<DownloadItem>& container)
{
    m_item = container;
    listFormats->clear();
    if (!container) {
        lblTitle->clear();
        return;
    }
    lblTitle->setText(container->pageTitle.isEmpty() ? container->resourceTitle : container->pageTitle);
    for (const auto& child : container->linksDownloadingVideos) {
        if (child)
            listFormats->addItem(child->resourceTitle);
    }
}

} // namespace rw
