// Pictures of the custom controls in each of their states.
#include "Screens.h"

#include "controls/AutolayoutButton.h"
#include "controls/ColoredHorizontalLine.h"
#include "controls/ControlImages.h"
#include "controls/DSImageButton.h"
#include "controls/DSImagePopUpButton.h"
#include "controls/HyperlinkButton.h"
#include "controls/NoHitProgressIndicator.h"
#include "controls/OffsetTextField.h"
#include "controls/PressHoldDropdownButton.h"
#include "controls/ProgressBarView.h"
#include "controls/RWBasicTableView.h"
#include "controls/RWSearchField.h"
#include "controls/SRScopeBar.h"
#include "controls/TitlePositionButtonCell.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <memory>

namespace rw::screens {

namespace {

// The resource filter of the advanced view and a second group with a label, as a window would set them up.
class FilterSource final : public SRScopeBarDataSource
{
public:
    // Builds a list of named pictures of the custom controls, each one a function of a scale ratio
    // that creates a fresh control, wraps it in a window-coloured frame from host, optionally puts
    // it into a state and returns the image renderWidget gives for the frame. Scope bar pictures
    // go through ScopeBarScene, which owns the data source, the bar and its frame and sends it
    // synthetic mouse moves and presses; withOpenMenu joins the bar's image with that of the menu
    // a press opened. imageButtonShot, imagePopUpShot and widgetShot repeat the build, wrap,
    // state, render order for other controls. controlsShots gathers all of them, and the
    // registration at the end hands that builder over under the name "controls".
    QList<QStringList> titles = { { "All", "Video", "Audio", "Flash" }, { "1080p", "720p", "480p" } };
    QStringList icons = { "scopebarAll", "scopebarVideo", "scopebarAudio", "scopebarSwf" };

    // The group number indexes titles directly, so group 0 reports four objects and group 1 three.
    int scopeBarNumberOfObjectsInScopeBarGroup(SRScopeBar*, int group) override { return int(titles[group].size()); }
    QVariant scopeBarValueForObjectInGroup(SRScopeBar*, int group, int index) override { return titles[group][index]; }
    // Icons come only for group 0, where index runs over the same four positions as titles[0];
    // group 1 gets an empty QIcon rather than std::nullopt.
    std::optional<QIcon> scopeBarImageForObjectInGroup(SRScopeBar*, int group, int index) override
    {
        return group == 0 ? ControlImages::templateIcon(icons[index]) : QIcon();
    }
};

// A window-coloured host with a margin around its content, so a picture looks like part of a window.
std::unique_ptr<QWidget> host(QWidget* content, int margin = 12)
{
    // The caller owns the frame; addWidget reparents the content into it, so destroying the frame
    // also deletes the content.
    auto frame = std::make_unique<QWidget>();
    // Without this the frame's background would not be painted with its palette, and the margin
    // would come out unfilled in the picture.
    frame->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(frame.get());
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    return frame;
}

// Everything one scope bar picture needs: the data source, the frame that owns the bar, and a way
// to send it pointer input.
struct ScopeBarScene
{
    // Declared before frame, so it is destroyed after it: the bar keeps a pointer to this source
    // and is gone before the source is.
    FilterSource source;
    std::unique_ptr<QWidget> frame;
    // Owned by frame once host has run; this pointer only reaches it.
    SRScopeBar* bar = nullptr;

    // filtersOnly: the browser mode's bar, its one group of four filters.
    explicit ScopeBarScene(int width, bool filtersOnly = false)
    {
        bar = new SRScopeBar;
        bar->setDataSource(&source);
        auto filters = std::make_shared<SRScopeBarGroup>(QStringLiteral("Filters"));
        filters->setShowsSeparator(false);
        auto quality = std::make_shared<SRScopeBarGroup>(QStringLiteral("Quality"), 1);
        quality->setLabel(QStringLiteral("Quality:"));
        if (filtersOnly)
            bar->setGroups({ filters });
        else
            bar->setGroups({ filters, quality });
        // Selections are made after reloadData: index 1 of the filters group, and in the two-group
        // bar indexes 0 and 1 of the quality group together.
        bar->reloadData();
        filters->selectObjectWithIndex(1);
        if (!filtersOnly)
            quality->setSelectionIndexes({ 0, 1 });
        // Width comes from the caller and height from the bar's own minimum hint; with a zero
        // margin the frame has exactly the bar's size, e.g. 640 by that height.
        bar->setFixedSize(width, bar->minimumSizeHint().height());
        frame = host(bar, 0);
        frame->resize(width, bar->height());
    }

    void move(const QPoint& point)
    {
        // sendEvent delivers synchronously, so the bar has handled the move before the next
        // render; no button is held.
        QMouseEvent event(QEvent::MouseMove, point, bar->mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(bar, &event);
    }
    void press(const QPoint& point)
    {
        // Moving first puts the pointer over the point before the press, as a real click would.
        move(point);
        QMouseEvent event(QEvent::MouseButtonPress, point, bar->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &event);
    }
};

// A picture of one ScopeBarScene; render, when given, decides the image, otherwise the plain bar
// is drawn.
Shot scopeBarShot(
    const QString& name, int width, std::function<QImage(ScopeBarScene&, qreal)> render = {}, bool filtersOnly = false)
{
    return { name, [width, render, filtersOnly](qreal ratio) {
                ScopeBarScene scene(width, filtersOnly);
                // This first image is discarded; the bar is drawn once before render queries its
                // rectangles or changes its state, and without render the second call's image is
                // returned.
                renderWidget(scene.frame.get(), ratio);
                return render ? render(scene, ratio) : renderWidget(scene.frame.get(), ratio);
            } };
}

// The scope bar with the menu it opened drawn under the control that opened it.
QImage withOpenMenu(ScopeBarScene& scene, qreal ratio, const QRect& under)
{
    // Returns an empty image when the preceding press opened no menu.
    QMenu* menu = scene.bar->openMenu();
    if (!menu)
        return {};
    // The bar is drawn before the menu is sized or moved, so the menu itself is not part of this
    // image.
    const QImage bar = renderWidget(scene.frame.get(), ratio);
    // Sizing the menu first makes both its rendered image and the width used below match its
    // contents.
    menu->adjustSize();
    const QImage shown = renderWidget(menu, ratio);
    // Aligns the menu with the control's left edge but keeps it inside the frame: frame 420, menu
    // 180, left 300 gives min(300, 240) = 240; a menu wider than the frame starts at 0.
    const int x = std::max(0, std::min(under.left(), scene.frame->width() - menu->width()));
    // The menu's top sits two pixels under the control's bottom edge.
    QImage picture = compose(bar, shown, QPoint(x, under.bottom() + 2));
    menu->hide();
    return picture;
}

// A pair of name and render function for the Download image button; state, when given, runs on the
// button after it is placed in its frame.
Shot imageButtonShot(const QString& name, std::function<void(DSImageButton&)> state)
{
    return { name, [state](qreal ratio) {
                auto* button = new DSImageButton;
                // The disabled background is the only one told whether the application palette is
                // dark.
                button->setBackground(ThreePartImage::fromResources("buttonDownload"),
                    ThreePartImage::fromResources("buttonDownload", "Pressed"),
                    ThreePartImage::fromResources("buttonDownload", "Disable", isDarkPalette(QApplication::palette())));
                QFont font = QApplication::font();
                font.setBold(true);
                button->setAttributedTitle(AttributedTitle { "Download", font, Qt::white });
                button->setAttributedDisabledTitle(AttributedTitle { "Download", font, QColor(255, 255, 255, 200) });
                // Offsets the title by (0, -1) when the button is pressed.
                button->setPressDelta(0, -1);
                button->setFixedSize(140, 32);
                auto frame = host(button);
                if (state)
                    state(*button);
                // Unlike widgetShot, no image is drawn before state runs, so the state is set on a
                // button that has not been rendered yet.
                return renderWidget(frame.get(), ratio);
            } };
}

// kind picks both the first menu item and the left end's image: "Video" loads
// "buttonTypeVideoLeft" and "buttonTypeVideoLeftPressed", while the center and right parts are
// shared by every kind.
Shot imagePopUpShot(const QString& name, const QString& kind, std::function<void(DSImagePopUpButton&)> state)
{
    return { name, [kind, state](qreal ratio) {
                auto* popUp = new DSImagePopUpButton;
                popUp->addItems({ kind == "Audio" ? "MP3 · 128 kbit/s" : "MP4 · 1080p", "WebM · 720p" });
                popUp->setNormalImages({ ScalableImage::fromResource("buttonType" + kind + "Left"),
                    ScalableImage::fromResource("buttonTypeCenter"), ScalableImage::fromResource("buttonTypeRight") });
                popUp->setPressedImages({ ScalableImage::fromResource("buttonType" + kind + "LeftPressed"),
                    ScalableImage::fromResource("buttonTypeCenterPressed"),
                    ScalableImage::fromResource("buttonTypeRightPressed") });
                popUp->setTitleOffset(16.0, -1.0);
                popUp->setFixedSize(190, 24);
                auto frame = host(popUp);
                if (state)
                    state(*popUp);
                return renderWidget(frame.get(), ratio);
            } };
}

// make builds the control each time a picture is drawn, so no control is shared between pictures
// or ratios.
Shot widgetShot(const QString& name, std::function<QWidget*()> make, std::function<void(QWidget*)> state = {})
{
    return { name, [make, state](qreal ratio) {
                QWidget* widget = make();
                auto frame = host(widget);
                // Drawn once before state runs and then again after it; only the second image is
                // returned.
                renderWidget(frame.get(), ratio);
                if (state)
                    state(widget);
                return renderWidget(frame.get(), ratio);
            } };
}

// A new toolbar back button with a three-entry menu; the menu's parent is the button, so it is
// deleted with it.
PressHoldDropdownButton* backButton()
{
    auto* button = new PressHoldDropdownButton;
    // The window's own back arrow, as the toolbar shows it.
    button->setIcon(ControlImages::templateIcon(QStringLiteral("toolbarBackIcon-Template")));
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    auto* menu = new QMenu(button);
    menu->addAction("Back");
    menu->addAction("Reelwright – Start");
    menu->addAction("A video page with a long title");
    button->setMenu(menu);
    button->setFixedSize(36, 28);
    return button;
}

QList<Shot> controlsShots()
{
    // Gives a render function that moves the pointer to the center of button index of the given
    // group, e.g. hoverAt(0, 2) hovers the third filter.
    const auto hoverAt = [](int group, int index) {
        return [group, index](ScopeBarScene& scene, qreal ratio) {
            scene.move(scene.bar->buttonRects(group)[index].center());
            return renderWidget(scene.frame.get(), ratio);
        };
    };
    QList<Shot> shots = {
        scopeBarShot("controls-scopebar-normal", 640),
        scopeBarShot("controls-scopebar-hover", 640, hoverAt(0, 2)),
        scopeBarShot("controls-scopebar-pressed", 640,
            [](ScopeBarScene& scene, qreal ratio) {
                // Presses the fourth button of group 0; no release follows, so the pressed look
                // stays in the picture.
                scene.press(scene.bar->buttonRects(0)[3].center());
                return renderWidget(scene.frame.get(), ratio);
            }),
        scopeBarShot("controls-scopebar-disabled", 640,
            [](ScopeBarScene& scene, qreal ratio) {
                // Disabled after the scene has already been drawn once.
                scene.bar->setEnabled(false);
                return renderWidget(scene.frame.get(), ratio);
            }),
        scopeBarShot("controls-scopebar-shrunk", 560),
        // The browser mode's filters, in the middle of a narrow and of a wide bar.
        scopeBarShot("controls-scopebar-filters-narrow", 360, {}, true),
        scopeBarShot("controls-scopebar-filters-wide", 1000, {}, true),
        scopeBarShot("controls-scopebar-collapsed", 420),
        scopeBarShot("controls-scopebar-collapsed-popup-open", 420,
            [](ScopeBarScene& scene, qreal ratio) {
                // Presses the group 1 button and draws its menu under that same rectangle.
                const QRect popUp = scene.bar->groupButtonRect(1);
                scene.press(popUp.center());
                return withOpenMenu(scene, ratio, popUp);
            }),
        scopeBarShot("controls-scopebar-overflow-menu-open", 250,
            [](ScopeBarScene& scene, qreal ratio) {
                const QRect overflow = scene.bar->overflowRect();
                // At width 250 a null overflow rectangle yields an empty image instead of a press
                // at a meaningless point.
                if (overflow.isNull())
                    return QImage();
                scene.press(overflow.center());
                return withOpenMenu(scene, ratio, overflow);
            }),

        imageButtonShot("controls-imagebutton-normal", {}),
        imageButtonShot("controls-imagebutton-hover", [](DSImageButton& b) { b.setAttribute(Qt::WA_UnderMouse); }),
        imageButtonShot("controls-imagebutton-pressed", [](DSImageButton& b) { b.setDown(true); }),
        imageButtonShot("controls-imagebutton-disabled", [](DSImageButton& b) { b.setEnabled(false); }),
        imagePopUpShot("controls-imagepopup-video-normal", "Video", {}),
        imagePopUpShot(
            "controls-imagepopup-video-pressed", "Video", [](DSImagePopUpButton& b) { b.setHighlighted(true); }),
        imagePopUpShot("controls-imagepopup-audio-normal", "Audio", {}),
        imagePopUpShot(
            "controls-imagepopup-audio-disabled", "Audio", [](DSImagePopUpButton& b) { b.setEnabled(false); }),

        widgetShot("controls-pressholdbutton-normal", [] { return backButton(); }),
        widgetShot(
            "controls-pressholdbutton-hover", [] { return backButton(); },
            [](QWidget* w) { w->setAttribute(Qt::WA_UnderMouse); }),
        widgetShot(
            "controls-pressholdbutton-pressed", [] { return backButton(); },
            [](QWidget* w) { static_cast<PressHoldDropdownButton*>(w)->setDown(true); }),
        widgetShot(
            "controls-pressholdbutton-disabled", [] { return backButton(); }, [](QWidget* w) { w->setEnabled(false); }),

        widgetShot("controls-hyperlink-normal",
            [] {
                auto* link = new HyperlinkButton("Can't find your video?");
                link->styleAsLink(false);
                return link;
            }),
        widgetShot("controls-hyperlink-underlined",
            [] {
                auto* link = new HyperlinkButton("Click here");
                link->styleAsLink();
                return link;
            }),
        widgetShot(
            "controls-hyperlink-disabled",
            [] {
                auto* link = new HyperlinkButton("Open in browser");
                link->styleAsLink();
                return link;
            },
            [](QWidget* w) { w->setEnabled(false); }),
        widgetShot("controls-autolayoutbutton",
            [] {
                auto* button = new AutolayoutButton("Resume");
                button->setHorizontalPadding(16);
                button->setVerticalPadding(4);
                return button;
            }),
        widgetShot("controls-titlepositionbutton",
            [] {
                auto* button = new TitlePositionButton("Downloads");
                button->setFixedSize(140, 48);
                return button;
            }),

        widgetShot("controls-searchfield-empty",
            [] {
                auto* field = new RWSearchField;
                field->setPlaceholderText("Search downloads");
                field->setFixedWidth(240);
                return field;
            }),
        widgetShot("controls-searchfield-text",
            [] {
                auto* field = new RWSearchField;
                field->setText("holiday video");
                field->setFixedWidth(240);
                return field;
            }),
        widgetShot(
            "controls-searchfield-cancel-pressed",
            [] {
                auto* field = new RWSearchField;
                field->setText("holiday video");
                field->setFixedWidth(240);
                return field;
            },
            [](QWidget* w) {
                // Only a press is sent to the cancel button's center, never a release, so the
                // field is drawn while the button is held.
                auto* field = static_cast<RWSearchField*>(w);
                const QPoint at = field->cancelButtonRect().center();
                QMouseEvent press(
                    QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
                QApplication::sendEvent(field, &press);
            }),
        widgetShot(
            "controls-searchfield-disabled",
            [] {
                auto* field = new RWSearchField;
                field->setPlaceholderText("Search downloads");
                field->setFixedWidth(240);
                return field;
            },
            [](QWidget* w) { w->setEnabled(false); }),
        widgetShot("controls-offsettextfield",
            [] {
                auto* field = new OffsetTextField;
                field->setText("https://www.example.org/watch?v=reelwright");
                field->setFixedWidth(360);
                return field;
            }),
        widgetShot("controls-progressbarview",
            [] {
                auto* bar = new ProgressBarView;
                bar->setFixedSize(360, 4);
                bar->setRectWidth(150);
                // A 150-pixel-wide filled part inside the 360-by-4 bar.
                bar->setCornerRidius(2);
                return bar;
            }),
        widgetShot("controls-nohitprogressindicator",
            [] {
                auto* indicator = new NoHitProgressIndicator;
                // 42 in a 0 to 100 range is drawn as 42 % of the indicator's width.
                indicator->setRange(0, 100);
                indicator->setValue(42);
                indicator->setFixedWidth(240);
                return indicator;
            }),
        widgetShot("controls-coloredhorizontalline",
            [] {
                auto* line = new ColoredHorizontalLine;
                line->setFixedWidth(240);
                return line;
            }),
        widgetShot("controls-basictableview",
            [] {
                // The model starts without a parent and is handed to the table below, which then
                // deletes it.
                auto* model = new QStandardItemModel(4, 2);
                const QStringList names = { "Holiday.mp4", "Concert.webm", "Lecture.mp4", "Podcast.mp3" };
                const QStringList sizes = { "120 MB", "48 MB", "310 MB", "22 MB" };
                for (int row = 0; row < 4; ++row) {
                    model->setItem(row, 0, new QStandardItem(names[row]));
                    model->setItem(row, 1, new QStandardItem(sizes[row]));
                }
                // Four rows of name and size; row 1, Concert.webm, is selected as a whole row
                // below.
                model->setHorizontalHeaderLabels({ "Name", "Size" });
                auto* table = new RWBasicTableView;
                model->setParent(table);
                table->setModel(model);
                table->verticalHeader()->hide();
                // Column 0 is 200 wide and the last column takes the rest of the 320-pixel table.
                table->horizontalHeader()->setStretchLastSection(true);
                table->setColumnWidth(0, 200);
                table->setSelectionBehavior(QAbstractItemView::SelectRows);
                table->selectRow(1);
                table->setFixedSize(320, 150);
                return table;
            }),
    };
    // Appended through widgetShot only for its name; its render function is replaced right after,
    // so the maker given here is not used for the picture.
    shots.append(widgetShot("controls-pressholdbutton-menu-open", [] { return backButton(); }, {}));
    // The held back button with its pull-down, drawn under it.
    shots.last().render = [](qreal ratio) {
        // The button is built, framed and drawn once before the press, like in widgetShot.
        PressHoldDropdownButton* button = backButton();
        auto frame = host(button);
        renderWidget(frame.get(), ratio);
        // A press at (10, 10) inside the button, without a release, as for a press-and-hold.
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(10, 10), button->mapToGlobal(QPoint(10, 10)), Qt::LeftButton,
            Qt::LeftButton, {});
        QApplication::sendEvent(button, &press);
        // The menu does not exist right after sendEvent; events are processed, each wait up to 20
        // ms, until openMenu returns one or 2000 ms have passed.
        const QDeadlineTimer deadline(2000);
        while (!button->openMenu() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QMenu* menu = button->openMenu();
        // If no menu opened in time the picture is an empty image.
        if (!menu)
            return QImage();
        const QImage base = renderWidget(frame.get(), ratio);
        menu->adjustSize();
        const QImage shown = renderWidget(menu, ratio);
        // 12 is host's default margin, so x lines up with the button's left edge and y lies one
        // pixel below it: a 28-high button gives y = 12 + 28 + 1 = 41.
        QImage picture = compose(base, shown, QPoint(12, 12 + button->height() + 1));
        menu->hide();
        return picture;
    };
    return shots;
}

// Built at namespace scope, so the list builder is handed over under "controls" before any code of
// this file is called.
const FamilyRegistration controls(QStringLiteral("controls"), controlsShots);

} // namespace

} // namespace rw::screens
