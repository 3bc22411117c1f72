#include "capture/WebViewInput.h"

#include <QChildEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace rw {

namespace {

// Cancels every drag as it starts, in each frame: the engine starts none for a cancelled "dragstart", whether of
// a link, an image or a selection. It runs in its own world, so the page can neither see nor remove it.
QWebEngineScript dragRefusal()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("reelwright-no-drags"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(
        QStringLiteral("window.addEventListener('dragstart', function (e) { e.preventDefault(); }, true);"));
    return script;
}

bool isDragEvent(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave || type == QEvent::Drop;
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr
        || key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_CapsLock;
}

} // namespace

WebViewInput::WebViewInput(QWebEngineView* view)
    : QObject(view)
{
    view->page()->scripts().insert(dragRefusal());
    watch(view);
    for (QWidget* child : view->findChildren<QWidget*>())
        watch(child);
}

void WebViewInput::watch(QWidget* widget)
{
    widget->setAcceptDrops(false);
    widget->installEventFilter(this);
}

bool WebViewInput::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ChildAdded || type == QEvent::ChildPolished) {
        // A widget the engine adds takes drops from the start; polishing comes after its constructor said so.
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            watch(static_cast<QWidget*>(child));
    } else if (isDragEvent(type)) {
        event->ignore();
        return true;
    } else if (type == QEvent::MouseButtonRelease) {
        // The context menu's button is no click on the page.
        if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton)
            emit userClicked();
    } else if (type == QEvent::TouchEnd) {
        emit userClicked();
    } else if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool submit = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (isModifierKey(key->key()))
            return QObject::eventFilter(watched, event);
        // Every key ends what a click allowed: in a field it is typing. Return, Enter and Space are the user's doing
        // again only when they activate what has the focus (a link, a button, or a form Return sends).
        emit userTyped();
        if ((submit || key->key() == Qt::Key_Space) && !key->isAutoRepeat())
            emit activationKeyPressed(submit);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace rw
