#pragma once

#include <QProxyStyle>

namespace rw {

// The desktop's own style with the program's chevron for the overflow button of tool bars and the menu bar.
// The style's stock chevron is a bitmap, and the first bitmap an application reads opens every image plugin to
// ask whether it reads that format; the window comes up without that wait.
class ApplicationStyle : public QProxyStyle
{
public:
    QIcon standardIcon(
        StandardPixmap icon, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
};

} // namespace rw
