/*
 * Elides a page title in the middle to 60 average character widths, then doubles each "&", after
 * eliding, so no escape gets cut.
 */
#include "window/HistoryMenuTitle.h"

#include <QFontMetrics>

namespace rw {

namespace {

constexpr int kTitleCharacters = 60;

} // namespace

QString historyMenuTitle(const QString& pageTitle, const QFontMetrics& metrics)
{
    const int widest = metrics.averageCharWidth() * kTitleCharacters;
    return metrics.elidedText(pageTitle, Qt::ElideMiddle, widest).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace rw
