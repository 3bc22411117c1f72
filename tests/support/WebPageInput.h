#pragma once

#include "support/Wait.h"

#include <QPoint>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace rw::test {

// What a script in the page answers, once it has; an invalid value when it does not in time. An answer that comes
// later lands in storage of its own, never in a frame that has returned.
inline QVariant evaluate(QWebEnginePage* page, const QString& script, int timeoutMs = 10000)
{
    const auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    waitUntil([&] { return result->has_value(); }, timeoutMs);
    return result->value_or(QVariant());
}

// The centre of the page's element with this id, where the web view shows it.
inline QPoint centreOfElement(QWebEnginePage* page, const QString& id)
{
    const QString script
        = QStringLiteral("(function () { var b = document.getElementById('%1').getBoundingClientRect();"
                         " return [b.left + b.width / 2, b.top + b.height / 2]; })()")
              .arg(id);
    const QVariantList box = evaluate(page, script).toList();
    return QPoint(box.value(0).toInt(), box.value(1).toInt());
}

// Waits until the page takes input from the view: the engine drops what arrives before it has shown the page, so
// the pointer is moved over the page until one of the moves reaches the page's scripts.
inline bool waitUntilTakingInput(QWebEngineView* view)
{
    evaluate(view->page(),
        QStringLiteral("window.rwPointerSeen = false; document.addEventListener('mousemove',"
                       " function () { window.rwPointerSeen = true; }, { once: true }); true"));
    int step = 0;
    return waitUntil(
        [&] {
            QTest::mouseMove(view->focusProxy(), QPoint(1 + step++ % 2, 1));
            return evaluate(view->page(), QStringLiteral("window.rwPointerSeen")).toBool();
        },
        10000);
}

// A person's click on the element: the left button pressed and released on the widget that takes the view's input.
inline void clickElement(QWebEngineView* view, const QString& id)
{
    waitUntilTakingInput(view);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, centreOfElement(view->page(), id));
}

} // namespace rw::test
