/*
 * Makes Copy and Cut of a whole web address in the line edit put its encoded form on the
 * clipboard. textToCopy picks the text, and copyAddress and cutAddress use it. They run from the
 * copy and cut keys and from the context menu, whose standard Copy and Cut entries are rewired to
 * them. After keys and left-button releases, offerSelectionEncoded replaces the desktop selection
 * the line edit has offered with the same text.
 */
#include "window/AddressField.h"

#include "fetchcore/SiteAddresses.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>

namespace rw {

AddressField::AddressField(QWidget* parent)
    : QLineEdit(parent)
{
}

QString AddressField::textToCopy(const QString& fieldText, const QString& selected)
{
    // Anything short of the whole text is copied as it is. An empty selection stays empty, and
    // copyAddress then skips it.
    if (selected.isEmpty() || selected != fieldText)
        return selected;
    // Only a web address is encoded: words typed for a search copy as they are.
    const QString text = fieldText.trimmed();
    if (!text.contains(QLatin1String("://")))
        return selected;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || !fetchcore::SiteAddresses::isWebAddress(url))
        return selected;
    return url.toString(QUrl::FullyEncoded);
}

void AddressField::copyAddress()
{
    const QString text = textToCopy(this->text(), selectedText());
    // A field that hides its text never puts it on the clipboard.
    if (!text.isEmpty() && echoMode() == Normal)
        QGuiApplication::clipboard()->setText(text);
}

void AddressField::cutAddress()
{
    if (isReadOnly() || !hasSelectedText())
        return;
    copyAddress();
    // As the field's own Cut: the selection goes, as one step Undo can take back.
    del();
}

void AddressField::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copyAddress();
        event->accept();
        return;
    }
    if (event == QKeySequence::Cut) {
        cutAddress();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
    // Keys such as Shift+Right change the selection without any mouse release.
    offerSelectionEncoded();
}

void AddressField::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class offers its selection first; the encoded text then replaces it.
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        offerSelectionEncoded();
}

void AddressField::offerSelectionEncoded()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !hasSelectedText() || echoMode() != Normal)
        return;
    const QString selected = selectedText();
    const QString text = textToCopy(this->text(), selected);
    // Only when encoding changed the text, so a partial selection keeps what the line edit
    // offered.
    if (text != selected)
        clipboard->setText(text, QClipboard::Selection);
}

QMenu* AddressField::createContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    // The standard entries carry no names: they are known by their titles, as the field itself translates them
    // (the shortcut after the tab aside).
    const QString copyTitle = QCoreApplication::translate("QLineEdit", "&Copy");
    const QString cutTitle = QCoreApplication::translate("QLineEdit", "Cu&t");
    for (QAction* action : menu->actions()) {
        const QString title = action->text().section(QLatin1Char('\t'), 0, 0);
        void (AddressField::*replacement)() = nullptr;
        if (title == copyTitle) {
            action->setObjectName(QStringLiteral("edit-copy"));
            replacement = &AddressField::copyAddress;
        } else if (title == cutTitle) {
            action->setObjectName(QStringLiteral("edit-cut"));
            replacement = &AddressField::cutAddress;
        }
        if (replacement) {
            // Every earlier connection of triggered is dropped, so the entry runs only the
            // replacement. An entry whose title does not match keeps its standard action.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, replacement);
        }
    }
    return menu;
}

void AddressField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    // popup does not wait for the menu, so the menu frees itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace rw
