#pragma once

#include <QLineEdit>

class QMenu;

namespace rw {

// The address field. It shows an address decoded, as people read it (spaces, "€"); copied or cut whole it gives
// the encoded address, which other programs take as one address instead of cutting it at the first space. A
// part of it copies as shown. The same holds for the selection the X11 desktop offers for a middle-click paste.
class AddressField : public QLineEdit
{
    Q_OBJECT

public:
    explicit AddressField(QWidget* parent = nullptr);

    // The text Copy puts on the clipboard for the field's text and its selection.
    static QString textToCopy(const QString& fieldText, const QString& selected);

    // The field's context menu, with Copy and Cut as the keys do them; the caller owns it.
    QMenu* createContextMenu();

    void copyAddress();
    void cutAddress();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The line edit offers what it shows as the desktop's selection; the whole address goes there encoded.
    void offerSelectionEncoded();
};

} // namespace rw
