/*
 * Shows the address given to loadAddress as centred, wrapped text in the placeholder colour, and
 * keeps it for address(); the view reports the advanced view type.
 */
#include "window/WebPageViewPlaceholder.h"

#include "extraction/LinkSearchPorts.h"

#include <QLabel>
#include <QVBoxLayout>

namespace rw {

WebPageViewPlaceholder::WebPageViewPlaceholder(QWidget* parent)
    : ContentView(parent)
{
    // The object name is the advanced mode controller's name, not this class's own name.
    setObjectName(QStringLiteral("AdvancedModeViewController"));
    auto* layout = new QVBoxLayout(this);
    lblAddress = new QLabel(this);
    lblAddress->setAlignment(Qt::AlignCenter);
    lblAddress->setWordWrap(true);
    lblAddress->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(lblAddress);
}

int WebPageViewPlaceholder::viewType() const
{
    return ViewTypeAdvanced;
}

void WebPageViewPlaceholder::loadAddress(const QString& address)
{
    m_address = address;
    lblAddress->setText(address);
}

} // namespace rw
