/*
 * Gives the overflow button of tool bars the program's own template chevron and leaves every other
 * standard icon to the wrapped style.
 */
#include "controls/ApplicationStyle.h"

#include "controls/ControlImages.h"

namespace rw {

QIcon ApplicationStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon == SP_ToolBarHorizontalExtensionButton) {
        // Made once, on the first request for it.
        static const QIcon chevron = ControlImages::templateIcon(QStringLiteral("overflowImage"));
        if (!chevron.isNull())
            return chevron;
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}

} // namespace rw
