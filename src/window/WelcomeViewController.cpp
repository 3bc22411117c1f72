#include "window/WelcomeViewController.h"

#include "extraction/LinkSearchPorts.h"
#include "model/Localizer.h"
#include "model/RWUserDefaults.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace rw {

namespace {

QString text(const char* key)
{
    return Localizer::localizedStringForKey(QString::fromLatin1(key));
}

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
    outer->addStretch(1);

    auto* column = new QWidget(this);
    column->setMaximumWidth(560);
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

    auto* steps = new QGridLayout;
    steps->setHorizontalSpacing(14);
    steps->setVerticalSpacing(4);
    const char* const keys[3][2] = { { "txtFirstTitle", "txtFirstInfo" }, { "txtSecondTitle", "txtSecondInfo" },
        { "txtThirdTitle", "txtThirdInfo" } };
    for (int i = 0; i < 3; ++i) {
        const int row = i * 3;
        steps->addWidget(numberBadge(column, i + 1), row, 0, 2, 1, Qt::AlignTop);
        steps->addWidget(label(column, text(keys[i][0]), false, 1.0, true), row, 1);
        steps->addWidget(label(column, text(keys[i][1]), true), row + 1, 1);
        if (i < 2)
            steps->setRowMinimumHeight(row + 2, 12);
    }
    steps->setColumnStretch(1, 1);
    layout->addLayout(steps);
    layout->addSpacing(24);

    btnContinue = new QPushButton(text("btnTitleWelcomeContinue"), column);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    btnContinue->setDefault(true);
    btnContinue->setAutoDefault(true);
    btnContinue->setMinimumWidth(160);
    layout->addWidget(btnContinue, 0, Qt::AlignHCenter);
    connect(btnContinue, &QPushButton::clicked, this, &WelcomeViewController::buttonContinueWasClicked);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(2);
}

int WelcomeViewController::viewType() const
{
    return ViewTypeWelcome;
}

void WelcomeViewController::buttonContinueWasClicked()
{
    emit continueClicked();
    RWUserDefaults::setWelcomeScreenWasShown(true);
}

void WelcomeViewController::showEvent(QShowEvent* event)
{
    ContentView::showEvent(event);
    btnContinue->setFocus(Qt::OtherFocusReason);
}

void WelcomeViewController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        buttonContinueWasClicked();
        return;
    }
    ContentView::keyPressEvent(event);
}

} // namespace rw
