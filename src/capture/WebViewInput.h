#pragma once

#include <QObject>

class QWebEngineView;

namespace rw {

// What reaches the web view from the user's hands: nothing can be dropped into it (a dropped address goes to the
// window around it, which routes it like a typed one) and no drag starts in it; a press of a button or a key is
// told, so that what the page does next can be known as the user's doing. Watches the view and every widget it
// adds, as the engine replaces the one that takes the input.
class WebViewInput : public QObject
{
    Q_OBJECT

public:
    // Installs itself on the view, which owns it. The view's page must be set.
    explicit WebViewInput(QWebEngineView* view);

signals:
    void userActed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
};

} // namespace rw
