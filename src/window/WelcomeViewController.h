#pragma once

#include "window/ContentView.h"

class QLabel;
class QPushButton;

namespace rw {

// The first run's content: a title, a short introduction in three numbered points and Continue. Continue
// (or Return) records that the welcome was seen; from then on the window opens with the start view.
class WelcomeViewController : public ContentView
{
    Q_OBJECT

public:
    explicit WelcomeViewController(QWidget* parent = nullptr);
    int viewType() const override;

    QLabel* lblWelcomeMainTitle = nullptr;
    QLabel* lblWelcomeMainInfo = nullptr;
    QPushButton* btnContinue = nullptr;

signals:
    // The window switches to the start view on it.
    void continueClicked();

public slots:
    void buttonContinueWasClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace rw
