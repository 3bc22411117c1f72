#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace rw {

// Modal questions and folder choice, answered by the window layer (message boxes and file dialogs) or by
// a script in tests. The first button answers 1000, the second 1001, the third 1002.
class Alerts
{
public:
    enum Style { Informational, Warning, Critical };
    static constexpr int FirstButton = 1000;
    static constexpr int SecondButton = 1001;
    static constexpr int ThirdButton = 1002;

    struct Request
    {
        QString message;
        QString informativeText;
        QStringList buttons; // titles; empty means one OK button
        // The button Return presses, as an index into buttons. A question whose first answer throws data away
        // makes Cancel the default, and a headless run answers it too.
        int defaultButton = 0;
        Style style = Warning;
        QString suppressionKey; // non-empty: offer "don't ask again"; the answer is stored by the caller
        QString suppressionTitle; // the "don't ask again" box's text; empty: the standard one
    };
    struct Answer
    {
        int button = FirstButton;
        bool suppressed = false; // the "don't ask again" box was ticked
    };

    virtual ~Alerts() = default;
    virtual Answer run(const Request& request) = 0;
    // An existing folder the user picked, or "" when cancelled.
    virtual QString chooseFolder(const QString& title, const QString& startFolder) = 0;

    // The process-wide instance; without one installed, every alert answers its default button and folder
    // choice is cancelled (a headless run never blocks).
    static Alerts& instance();
    static void install(std::shared_ptr<Alerts> alerts);
};

} // namespace rw
