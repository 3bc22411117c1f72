#pragma once

#include "window/ContentView.h"

class QLabel;

namespace rw {

// Stands in for the web view of the advanced mode until it is built: shows the address it was asked to load.
class WebPageViewPlaceholder : public ContentView
{
    Q_OBJECT

public:
    explicit WebPageViewPlaceholder(QWidget* parent = nullptr);
    int viewType() const override;
    void loadAddress(const QString& address);
    QString address() const { return m_address; }

    QLabel* lblAddress = nullptr;

private:
    QString m_address;
};

} // namespace rw
