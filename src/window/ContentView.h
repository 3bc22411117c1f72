#pragma once

#include <QWidget>

namespace rw {

// A view the main window's content area shows: exactly one at a time. A view registers its observers when
// it goes on screen and removes them when it is retired, before it is destroyed.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;
    // The ViewType this view is.
    virtual int viewType() const = 0;
    virtual void registeringForReceiveNotifications() { }
    virtual void removingOfRegisteringNotifications() { }
    // Called before the view leaves the screen (the advanced view keeps its divider, closes its page).
    virtual void retire() { removingOfRegisteringNotifications(); }
};

} // namespace rw
