#pragma once

#include <QRect>

namespace rw {

// Where the parts of a downloads-list row go: one computation shared by painting, the size hint and the click
// test, so what is drawn is what is clicked.
struct DownloadRowLayout
{
    static constexpr int kRowHeight = 54;
    static constexpr int kIconSize = 32;
    static constexpr int kButtonSize = 20;
    static constexpr int kBarHeight = 6;

    QRect icon;
    QRect title;
    QRect bar;
    QRect progressLine;
    QRect rowButton; // suspend, resume or remove
    QRect finderButton; // reveal the file

    // rowRect: the row; lineHeight: the height of one line of the small font; titleTop and infoBottom: the
    // spaces above the title and below the progress line (closer together while a bar is shown).
    static DownloadRowLayout forRow(
        const QRect& rowRect, int titleHeight, int lineHeight, int titleTop, int infoBottom);
};

} // namespace rw
