#include "window/StartViewController.h"

#include "extraction/LinkSearchPorts.h"
#include "model/Localizer.h"

#include <QLabel>
#include <QVBoxLayout>

namespace rw {

StartViewController::StartViewController(QWidget* parent)
    : ContentView(parent)
{
    setObjectName(QStringLiteral("StartViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 32, 48, 32);
    lblHint = new QLabel(Localizer::localizedStringForKey(QStringLiteral("txtFirstInfo")), this);
    lblHint->setAlignment(Qt::AlignCenter);
    lblHint->setWordWrap(true);
    lblHint->setForegroundRole(QPalette::PlaceholderText);
    layout->addStretch(1);
    layout->addWidget(lblHint);
    layout->addStretch(2);
}

int StartViewController::viewType() const
{
    return ViewTypeStart;
}

} // namespace rw
