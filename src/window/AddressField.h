#pragma once

#include <QLineEdit>

class QMenu;

namespace rw {

// The address field. It shows an address decoded, as people read it (spaces, "€"); copied or cut whole it gives
// the encoded address, which other programs take as one address instead of cutting it at the first space. A
// part of it copies as shown.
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
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace rw
