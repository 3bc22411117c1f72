/*
 * Builds the first-run screen: a fixed-width column, centred in the view, holds a title, an
 * introduction, three numbered steps and a Continue button, with every text looked up in the
 * localizer by key. Clicking Continue runs buttonContinueWasClicked, which emits continueClicked
 * and then stores that the welcome was shown. Return or Enter pressed while the view has the key
 * runs the same method. Each time the view is shown the button takes focus, so it gets keys
 * without a click.
 */
#include "window/WelcomeViewController.h"

#include "extraction/LinkSearchPorts.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace rw {

namespace {

// Looks up the localized string for a Latin-1 key.
QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

// Builds a wrapped label that cannot be selected. Scale multiplies the point size, so 1.8 on a
// 10-point font gives 18 points, and 1.0 leaves the font untouched.
QLabel* label(QWidget* parent, const QString& content, bool secondary, qreal scale = 1.0, bool bold = false)
{
    auto* field = new QLabel(content, parent);
    field->setWordWrap(true);
    field->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = field->font();
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    field->setFont(font);
    if (secondary) {
        // The palette's secondary text: placeholder text follows light and dark themes alike.
        field->setForegroundRole(QPalette::PlaceholderText);
    }
    return field;
}

// Builds a numbered circle whose side is twice the font's line height, with a radius of half the
// side. A 16-pixel line height gives a 32 by 32 badge with radius 16, which is a full circle. Its
// colours come from the palette's highlight pair.
QLabel* numberBadge(QWidget* parent, int number)
{
    auto* badge = new QLabel(QString::number(number), parent);
    badge->setAlignment(Qt::AlignCenter);
    const int size = badge->fontMetrics().height() * 2;
    badge->setFixedSize(size, size);
    QFont font = badge->font();
    font.setBold(true);
    badge->setFont(font);
    badge->setStyleSheet(QStringLiteral("QLabel { border-radius: %1px; background: palette(highlight);"
                                        " color: palette(highlighted-text); }")
                             .arg(size / 2));
    return badge;
}

} // namespace

WelcomeViewController::WelcomeViewController(QWidget* parent)
    : ContentView(parent)
{
    setObjectName(QStringLiteral("WelcomeViewController"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 32, 48, 32);
    // The stretch above weighs 1 against 2 below, so the column sits above the vertical centre.
    outer->addStretch(1);

    auto* column = new QWidget(this);
    // Wrapped labels take their height from a known width.
    column->setFixedWidth(520);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    lblWelcomeMainTitle = label(column, text("txtWelcomeMainTitle"), false, 1.8, true);
    lblWelcomeMainTitle->setAlignment(Qt::AlignHCenter);
    lblWelcomeMainInfo = label(column, text("txtWelcomeMainInfo"), false, 1.1);
    lblWelcomeMainInfo->setAlignment(Qt::AlignHCenter);
    layout->addWidget(lblWelcomeMainTitle);
    layout->addWidget(lblWelcomeMainInfo);
    layout->addSpacing(20);

    // Holds the title and info keys of the three steps in display order; each badge shows the row
    // index plus one.
    const char* const keys[3][2] = { { "txtFirstTitle", "txtFirstInfo" }, { "txtSecondTitle", "txtSecondInfo" },
        { "txtThirdTitle", "txtThirdInfo" } };
    for (int i = 0; i < 3; ++i) {
        // Box layouts (not a grid) pass the wrapped labels' height for their width up to the column.
        auto* step = new QHBoxLayout;
        step->setSpacing(14);
        step->addWidget(numberBadge(column, i + 1), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(column, text(keys[i][0]), false, 1.0, true));
        texts->addWidget(label(column, text(keys[i][1]), true));
        step->addLayout(texts, 1);
        layout->addLayout(step);
        // Spacing goes only between steps, not after the last one.
        if (i < 2)
            layout->addSpacing(10);
    }
    layout->addSpacing(24);

    btnContinue = new QPushButton(text("btnTitleWelcomeContinue"), column);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    // As the default and auto-default button it is drawn as the one Return activates;
    // keyPressEvent also handles Return itself.
    btnContinue->setDefault(true);
    btnContinue->setAutoDefault(true);
    btnContinue->setMinimumWidth(160);
    layout->addWidget(btnContinue, 0, Qt::AlignHCenter);
    connect(btnContinue, &QPushButton::clicked, this, &WelcomeViewController::buttonContinueWasClicked);

    // Equal stretches on both sides centre the fixed-width column horizontally.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(column);
    centred->addStretch(1);
    outer->addLayout(centred);
    outer->addStretch(2);
}

int WelcomeViewController::viewType() const
{
    return ViewTypeWelcome;
}

// The signal goes out first, and the flag is stored after it.
void WelcomeViewController::buttonContinueWasClicked()
{
    emit continueClicked();
    RWUserDefaults::setWelcomeScreenWasShown(true);
}

void WelcomeViewController::showEvent(QShowEvent* event)
{
    ContentView::showEvent(event);
    // Focus is set on every show, not only the first.
    btnContinue->setFocus(Qt::OtherFocusReason);
}

void WelcomeViewController::keyPressEvent(QKeyEvent* event)
{
    // Key_Enter is the keypad key. Both keys end the welcome the same way, and the event is not
    // passed on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        buttonContinueWasClicked();
        return;
    }
    ContentView::keyPressEvent(event);
}

} // namespace rw
