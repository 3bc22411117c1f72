#pragma once

#include <QObject>

class QWebEngineView;

namespace rw {

// What reaches the web view from the user's hands: nothing can be dropped into it (a dropped address goes to the
// window around it, which routes it like a typed one) and no drag starts in it; a click, and a key that would
// activate what has the focus, are told, so that what the page does next can be known as the user's doing. Keys
// typed into the page are not: a page may act on every key of a field, and a key typed after a click (into the
// field it focused) is told as typing, which ends what the click allowed. Watches the view and every widget it adds,
// as the engine replaces the one that takes the input.
class WebViewInput : public QObject
{
    Q_OBJECT

public:
    // Installs itself on the view, which owns it. The view's page must be set.
    explicit WebViewInput(QWebEngineView* view);

signals:
    // A click (or a tap) in the page.
    void userClicked();
    // Return, Enter (submit) or Space: a click when a link or a button has the focus.
    void activationKeyPressed(bool submit);
    // Any other key but a modifier: the user is typing.
    void userTyped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QWidget* widget);
};

} // namespace rw
