#include "window/MainToolbar.h"

#include "controls/ControlImages.h"
#include "model/Localizer.h"
#include "window/AddressField.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace rw {

namespace {

constexpr int kIconSize = 16;
constexpr int kSpinnerFrames = 12;

// A button whose menu opens when it is held: the style's small arrow for the menu would only crowd the icon.
class HoldForMenuButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.features &= ~QStyleOptionToolButton::HasMenu;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
};

template <typename Button = QToolButton> Button* toolButton(QWidget* parent, const QString& image, const QString& tip)
{
    auto* button = new Button(parent);
    button->setIcon(ControlImages::templateIcon(image));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// ---------------------------------------------------------------- page-loading bar

PageLoadingBar::PageLoadingBar(QWidget* parent)
    : QWidget(parent)
    , m_fill(59, 153, 252)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(kHeight);
}

void PageLoadingBar::setPercent(double percent)
{
    const double clamped = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    if (clamped == m_percent)
        return;
    m_percent = clamped;
    update();
}

void PageLoadingBar::paintEvent(QPaintEvent*)
{
    if (m_percent <= 0.0)
        return;
    QPainter painter(this);
    const qreal width = rect().width() * m_percent / 100.0;
    painter.fillRect(QRectF(0, 0, width, height()), m_fill);
}

// ---------------------------------------------------------------- toolbar

MainToolbar::MainToolbar(QWidget* parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("MainToolbar"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    toggleViewAction()->setVisible(false);
    setIconSize(QSize(kIconSize, kIconSize));

    // Navigation: back and forward open their history menus when held, home goes to the start view.
    auto* navBarView = new QWidget(this);
    navBarView->setObjectName(QStringLiteral("NavigationToolbarItemForWindowTitle"));
    navBarView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* navLayout = new QHBoxLayout(navBarView);
    navLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->setSpacing(2);
    btnBackward = toolButton<HoldForMenuButton>(navBarView, QStringLiteral("toolbarBackIcon-Template"), tr("Back"));
    btnForward
        = toolButton<HoldForMenuButton>(navBarView, QStringLiteral("toolbarForwardIcon-Template"), tr("Forward"));
    btnHome = toolButton(navBarView, QStringLiteral("toolbarHomeIcon-Template"), tr("Start page"));
    menuBackwardList = new QMenu(btnBackward);
    menuBackwardList->setObjectName(QStringLiteral("menuBackward"));
    menuForwardList = new QMenu(btnForward);
    menuForwardList->setObjectName(QStringLiteral("menuForward"));
    btnBackward->setMenu(menuBackwardList);
    btnBackward->setPopupMode(QToolButton::DelayedPopup);
    btnForward->setMenu(menuForwardList);
    btnForward->setPopupMode(QToolButton::DelayedPopup);
    navLayout->addWidget(btnBackward);
    navLayout->addWidget(btnForward);
    navLayout->addWidget(btnHome);
    addWidget(navBarView);

    // The address bar takes every pixel the other two leave.
    auto* urlBarView = new QWidget(this);
    urlBarView->setObjectName(QStringLiteral("UrlToolbarItemForWindowTitle"));
    urlBarView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* urlLayout = new QHBoxLayout(urlBarView);
    urlLayout->setContentsMargins(8, 0, 8, 0);
    txtUrl = new AddressField(urlBarView);
    txtUrl->setObjectName(QStringLiteral("txtUrl"));
    txtUrl->setClearButtonEnabled(false);
    txtUrl->setMinimumWidth(240);
    txtUrl->setPlaceholderText(Localizer::localizedStringForKey(QStringLiteral("urlPlaceholderText")));
    imageFavicons = txtUrl->addAction(
        ControlImages::templateIcon(QStringLiteral("searchIcon-Template")), QLineEdit::LeadingPosition);
    btnBookmark = txtUrl->addAction(
        ControlImages::templateIcon(QStringLiteral("searchBookmarkEmptyIcon-Template")), QLineEdit::TrailingPosition);
    btnBookmark->setCheckable(true);
    btnBookmark->setToolTip(tr("Bookmark this page"));
    btnBookmark->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D)); // as in the desktop's browsers
    btnBookmark->setVisible(false);
    progressViewOfLoading = new PageLoadingBar(txtUrl);
    progressViewOfLoading->hide();
    txtUrl->installEventFilter(this);
    urlLayout->addWidget(txtUrl);
    addWidget(urlBarView);
    // As in a browser: Ctrl+L, Alt+D and F6 go to the address field with its text selected.
    for (const QKeySequence& keys :
        { QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_D), QKeySequence(Qt::Key_F6) }) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, txtUrl, [this] {
            txtUrl->setFocus(Qt::ShortcutFocusReason);
            txtUrl->selectAll();
        });
    }

    // The load bar: the downloads button and, while downloads run, their overall progress.
    auto* loadBarView = new QWidget(this);
    loadBarView->setObjectName(QStringLiteral("LoadToolbarItemForWindowTitle"));
    loadBarView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* loadLayout = new QHBoxLayout(loadBarView);
    loadLayout->setContentsMargins(0, 0, 0, 0);
    loadLayout->setSpacing(6);
    progressAllDownloads = new QProgressBar(loadBarView);
    progressAllDownloads->setObjectName(QStringLiteral("progressAllDownloads"));
    progressAllDownloads->setTextVisible(false);
    progressAllDownloads->setFixedWidth(90);
    progressAllDownloads->setMaximumHeight(8);
    progressAllDownloads->setAttribute(Qt::WA_TransparentForMouseEvents);
    progressAllDownloads->setRange(0, 0);
    progressAllDownloads->setVisible(false);
    btnToggleDownloadsList = toolButton(loadBarView, QStringLiteral("toolbarDownloadIcon-Template"), tr("Downloads"));
    btnToggleDownloadsList->setCheckable(true);
    loadLayout->addWidget(progressAllDownloads);
    loadLayout->addWidget(btnToggleDownloadsList);
    addWidget(loadBarView);

    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(80);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % kSpinnerFrames;
        updateLeadingIcon();
    });
}

namespace {

// The least width of a bar laid out in a row, hidden children counted as shown.
int leastWidthOfRow(const QWidget* bar)
{
    const QLayout* row = bar->layout();
    if (!row)
        return std::max(bar->minimumSizeHint().width(), bar->minimumWidth());
    const QMargins margins = row->contentsMargins();
    int width = margins.left() + margins.right();
    int items = 0;
    for (int i = 0; i < row->count(); ++i) {
        const QWidget* child = row->itemAt(i)->widget();
        if (!child)
            continue;
        width += std::max(child->minimumSizeHint().width(), child->minimumWidth());
        ++items;
    }
    return width + std::max(0, row->spacing()) * std::max(0, items - 1);
}

} // namespace

int MainToolbar::widthShowingEveryItem() const
{
    const QMargins margins = layout()->contentsMargins();
    int width = margins.left() + margins.right();
    int items = 0;
    for (QAction* action : actions()) {
        if (const QWidget* bar = widgetForAction(action)) {
            width += leastWidthOfRow(bar);
            ++items;
        }
    }
    return width + std::max(0, layout()->spacing()) * std::max(0, items - 1);
}

void MainToolbar::setSpinnerVisible(bool visible)
{
    if (visible == m_spinnerTimer->isActive())
        return;
    if (visible)
        m_spinnerTimer->start();
    else
        m_spinnerTimer->stop();
    updateLeadingIcon();
}

bool MainToolbar::spinnerVisible() const
{
    return m_spinnerTimer->isActive();
}

void MainToolbar::setFaviconVisible(bool visible)
{
    m_faviconVisible = visible;
    updateLeadingIcon();
}

void MainToolbar::setFavicon(const QIcon& icon)
{
    m_favicon = icon;
    // A page's icon ends the search icon's turn once the typed address has been taken (the program has put its
    // own text in the field since); while the person still types, the icon waits.
    if (m_typingAddress && !txtUrl->isModified())
        m_typingAddress = false;
    updateLeadingIcon();
}

void MainToolbar::setTypingAddress(bool typing)
{
    if (typing == m_typingAddress)
        return;
    m_typingAddress = typing;
    updateLeadingIcon();
}

void MainToolbar::updateLeadingIcon()
{
    if (spinnerVisible()) {
        imageFavicons->setIcon(spinnerFrame());
        imageFavicons->setVisible(true);
        return;
    }
    // A page without a favicon may still hand over an icon that draws nothing: the search icon stands in.
    const bool drawable
        = !m_typingAddress && !m_favicon.isNull() && !m_favicon.pixmap(QSize(kIconSize, kIconSize)).isNull();
    imageFavicons->setIcon(drawable ? m_favicon : ControlImages::templateIcon(QStringLiteral("searchIcon-Template")));
    imageFavicons->setVisible(m_faviconVisible);
    // The field's text moves when the icon comes or goes: all of it is drawn again, so no stale text stays
    // where the icon now is.
    txtUrl->update();
}

QIcon MainToolbar::spinnerFrame() const
{
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::WindowText);
    painter.translate(kIconSize / 2.0, kIconSize / 2.0);
    for (int i = 0; i < kSpinnerFrames; ++i) {
        // The spokes fade behind the leading one.
        const int age = (m_spinnerStep - i + kSpinnerFrames) % kSpinnerFrames;
        color.setAlphaF(std::max(0.15, 1.0 - age / double(kSpinnerFrames)));
        painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -3.2), QPointF(0, -6.6));
        painter.rotate(360.0 / kSpinnerFrames);
    }
    return QIcon(pixmap);
}

void MainToolbar::setDownloadsProgress(double fraction)
{
    const double value = std::isfinite(fraction) ? std::min(fraction, 1.0) : -1.0;
    if (value == m_downloadsProgress)
        return;
    m_downloadsProgress = value;
    updateDownloadsIcon();
}

void MainToolbar::updateDownloadsIcon()
{
    const QIcon plain = ControlImages::templateIcon(QStringLiteral("toolbarDownloadIcon-Template"));
    if (m_downloadsProgress < 0.0) {
        btnToggleDownloadsList->setIcon(plain);
        return;
    }
    // The plain arrow above a small bar that fills with the running downloads.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(kIconSize, kIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    plain.paint(&painter, QRect(2, 0, kIconSize - 4, kIconSize - 4));
    const QRectF track(1.5, kIconSize - 3.0, kIconSize - 3.0, 2.5);
    QColor trackColor = palette().color(QPalette::WindowText);
    trackColor.setAlphaF(0.25);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, 1.2, 1.2);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(
        QRectF(track.topLeft(), QSizeF(track.width() * m_downloadsProgress, track.height())), 1.2, 1.2);
    painter.end();
    btnToggleDownloadsList->setIcon(QIcon(pixmap));
}

bool MainToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // As Tab does, the click that brings the keys into the field selects all of it, ready to be typed over;
    // only when the click has left no selection of its own (a drag selects what it covers).
    if (watched == txtUrl && event->type() == QEvent::FocusIn
        && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
        m_selectAllOnRelease = true;
    if (watched == txtUrl && event->type() == QEvent::MouseButtonRelease && m_selectAllOnRelease) {
        m_selectAllOnRelease = false;
        if (!txtUrl->hasSelectedText())
            txtUrl->selectAll();
    }
    if (watched == txtUrl && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            emit addressEditingCancelled();
            return true;
        }
    }
    if (watched == txtUrl && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // The bar lies along the field's bottom edge, inside its frame.
        const int inset = txtUrl->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, txtUrl) + 1;
        progressViewOfLoading->setGeometry(inset, txtUrl->height() - inset - PageLoadingBar::kHeight,
            txtUrl->width() - 2 * inset, PageLoadingBar::kHeight);
    }
    return QToolBar::eventFilter(watched, event);
}

void MainToolbar::changeEvent(QEvent* event)
{
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        updateLeadingIcon();
        updateDownloadsIcon();
    }
}

} // namespace rw
