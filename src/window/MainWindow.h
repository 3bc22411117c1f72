#pragma once

#include <QMainWindow>

class QMimeData;

namespace rw {

// The main window's frame. Closing it is a quit request (there is no dock to bring a window-less
// application back), so it never closes on its own: it asks, and the application decides. Addresses
// dropped onto it (text or links) are offered for routing; only http and https are taken.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);

    // The http(s) address a drop carries, or "" when it carries none.
    static QString droppedAddress(const QMimeData* data);

signals:
    void closeRequested();
    void addressDropped(const QString& address);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace rw
