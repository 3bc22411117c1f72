/*
 * Tests the widget alerts through real dialogs. Each test first arms whenShown, then makes a
 * blocking run or chooseFolder call. The dialog's own event loop fires the polling timer, which
 * finds the visible box and clicks it, sends it keys or reads it. Arming has to come first: once
 * the blocking call starts, nothing else runs the test's code until the dialog closes. Answers
 * come back as button positions plus a suppressed flag, and are checked against what the callback
 * did.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/WidgetAlerts.h"
#include "support/Wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

using namespace rw;
using rw::test::waitUntil;

namespace {

// Waits (from the event loop of whatever dialog is open) for a visible dialog of type T and hands it to act.
template <class T> void whenShown(std::function<void(T*)> act)
{
    // The timer has no parent so it outlives this function; it frees itself through deleteLater
    // once a dialog is found, and if none ever shows it keeps polling every 5 ms.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<T*>(widget);
            if (dialog && dialog->isVisible()) {
                // Stopping before act matters because act may block in a nested loop (waitUntil, a
                // nested run); a running timer would fire again and hand the same dialog to act a
                // second time.
                poll->stop();
                poll->deleteLater();
                act(dialog);
                return;
            }
        }
    });
    poll->start(5);
}

// The comparison is on the exact button text, so a title with a mnemonic such as "&Cancel" must be
// asked for with its ampersand; null when no button matches.
QPushButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// Only these four fields are set; defaultButton and suppressionTitle keep their defaults unless a
// test sets them afterwards.
Alerts::Request request(QStringList buttons, QString suppressionKey = {})
{
    Alerts::Request r;
    r.message = QStringLiteral("Message");
    r.informativeText = QStringLiteral("Informative");
    r.buttons = std::move(buttons);
    r.suppressionKey = std::move(suppressionKey);
    return r;
}

struct ClickCase
{
    QStringList buttons;
    QString clicked;
    int expected;
};

TEST(WidgetAlerts, AnswersByButtonPositionWhateverTheLayout)
{
    // The last case passes no buttons, so the box must supply an "OK" button of its own that
    // answers FirstButton.
    const QList<ClickCase> cases {
        { { "Yes", "No" }, "Yes", Alerts::FirstButton },
        { { "Yes", "No" }, "No", Alerts::SecondButton },
        { { "Cancel", "Clear" }, "Clear", Alerts::SecondButton },
        { { "Delete", "Cancel", "Keep" }, "Keep", Alerts::ThirdButton },
        { { "Delete", "Cancel", "Keep" }, "Cancel", Alerts::SecondButton },
        { {}, "OK", Alerts::FirstButton },
    };
    WidgetAlerts alerts;
    for (const ClickCase& c : cases) {
        // The trace reads like "Delete/Cancel/Keep -> Keep", so a failing case names its layout.
        SCOPED_TRACE(c.buttons.join(QLatin1Char('/')).toStdString() + " -> " + c.clicked.toStdString());
        whenShown<QMessageBox>([&c](QMessageBox* box) {
            QPushButton* button = buttonTitled(box, c.clicked);
            ASSERT_NE(button, nullptr);
            button->click();
        });
        const Alerts::Answer answer = alerts.run(request(c.buttons));
        EXPECT_EQ(answer.button, c.expected);
        EXPECT_FALSE(answer.suppressed);
    }
}

TEST(WidgetAlerts, FirstButtonIsDefaultAndEscapeAnswersCancel)
{
    struct EscapeCase
    {
        QStringList buttons;
        int expected;
    };
    WidgetAlerts alerts;
    // Escape follows the button named Cancel, mnemonic or not: second in the first case, first in
    // the second; with a lone OK it answers FirstButton.
    for (const EscapeCase& c :
        { EscapeCase { { "Clear", "&Cancel" }, Alerts::SecondButton },
            EscapeCase { { "Cancel", "Clear" }, Alerts::FirstButton }, EscapeCase { { "OK" }, Alerts::FirstButton } }) {
        SCOPED_TRACE(c.buttons.join(QLatin1Char('/')).toStdString());
        bool firstIsDefault = false;
        whenShown<QMessageBox>([&](QMessageBox* box) {
            // In all three layouts the default must be the first button given, whatever Escape
            // answers.
            firstIsDefault = box->defaultButton() && box->defaultButton()->text() == c.buttons.first();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(alerts.run(request(c.buttons)).button, c.expected);
        EXPECT_TRUE(firstIsDefault);
    }

    // Return takes the default button, which a destructive question moves to Cancel; so does a headless run.
    whenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(alerts.run(request({ "Continue", "Cancel" })).button, Alerts::FirstButton);
    Alerts::Request destructive = request({ "Clear and Delete", "Cancel" });
    destructive.defaultButton = 1;
    whenShown<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    EXPECT_EQ(alerts.run(destructive).button, Alerts::SecondButton);
    // No timer is armed for this call, so the test only finishes if the instance answers without
    // waiting on a visible box.
    Alerts::install(nullptr);
    EXPECT_EQ(Alerts::instance().run(destructive).button, Alerts::SecondButton);
}

TEST(WidgetAlerts, DontAskAgainBoxOnlyWithASuppressionKey)
{
    WidgetAlerts alerts;
    // hadBox starts true so the later EXPECT_FALSE fails if the callback never ran.
    bool hadBox = true;
    whenShown<QMessageBox>([&hadBox](QMessageBox* box) {
        hadBox = box->checkBox() != nullptr;
        buttonTitled(box, "Yes")->click();
    });
    EXPECT_FALSE(alerts.run(request({ "Yes", "No" })).suppressed);
    EXPECT_FALSE(hadBox);

    Alerts::Request withKey = request({ "Yes", "No" }, QStringLiteral("DontAskAgainChooseDownloadFormat"));
    withKey.suppressionTitle = QStringLiteral("Never ask me");
    QString boxTitle;
    whenShown<QMessageBox>([&boxTitle](QMessageBox* box) {
        ASSERT_NE(box->checkBox(), nullptr);
        boxTitle = box->checkBox()->text();
        // Checking the box and then clicking No must give No's position together with suppressed
        // set.
        box->checkBox()->setChecked(true);
        buttonTitled(box, "No")->click();
    });
    const Alerts::Answer answer = alerts.run(withKey);
    EXPECT_EQ(answer.button, Alerts::SecondButton);
    EXPECT_TRUE(answer.suppressed);
    EXPECT_EQ(boxTitle, "Never ask me");
}

TEST(WidgetAlerts, WindowModalOverTheActiveWindowAndTextsStayPlain)
{
    QMainWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    // Activation under a window manager is asynchronous, so the test waits for it before the box
    // takes its parent from the active window.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));

    WidgetAlerts alerts;
    QWidget* parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QStringList plainLabels;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        parent = box->parentWidget();
        modality = box->windowModality();
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // Only labels that still show the literal "<b>" in plain-text format count; the
            // message and the informative text should both do so, giving 2.
            if (label->text().contains(QLatin1String("<b>")) && label->textFormat() == Qt::PlainText)
                plainLabels << label->text();
        }
        // request({}) brings the single OK button, so the first button closes the box.
        box->buttons().first()->click();
    });
    Alerts::Request markup = request({});
    markup.message = QStringLiteral("<b>Page</b> title");
    markup.informativeText = QStringLiteral("<b>https://example.org/</b>");
    alerts.run(markup);
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(plainLabels.size(), 2);
}

// An alert that comes by itself (a conversion that failed) takes the keys even when another window is in front, and
// gets them back when the window it blocks is clicked; the same notice again while it is open stacks no second box.
TEST(WidgetAlerts, AnAlertThatComesByItselfTakesTheKeysAndComesOnce)
{
    QMainWindow window;
    window.show();

    WidgetAlerts alerts;
    Alerts::Request notice = request({ QStringLiteral("OK") });
    int boxes = 0;
    bool repeatedAtOnce = false;
    whenShown<QMessageBox>([&](QMessageBox* box) {
        ++boxes;
        // The nested run has no timer armed; if it opened a second box it would block here
        // forever, so reaching the next line shows it answered at once.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == box; }));
        // The same notice meanwhile: answered at once, no second box.
        alerts.run(notice);
        repeatedAtOnce = true;
        // A click on the blocked window gives the keys back to the box.
        window.activateWindow();
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == box; }));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        // Return on the focused widget takes the box's default button, OK, which ends the outer
        // run.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(alerts.run(notice).button, Alerts::FirstButton);
    EXPECT_TRUE(repeatedAtOnce);
    EXPECT_EQ(boxes, 1);
}

TEST(WidgetAlerts, QuestionFromAnotherThreadIsAskedOnTheMainThread)
{
    WidgetAlerts alerts;
    whenShown<QMessageBox>([](QMessageBox* box) { buttonTitled(box, "No")->click(); });
    int answer = 0;
    // The worker blocks inside run while the box is found and clicked by a timer on this thread.
    std::thread worker([&] { answer = alerts.run(request({ "Yes", "No" })).button; });
    ASSERT_TRUE(waitUntil([&] { return answer != 0; }));
    // Joining after the wait makes the worker's write to answer visible before the final check.
    worker.join();
    EXPECT_EQ(answer, Alerts::SecondButton);
}

TEST(WidgetAlerts, FolderChoiceReturnsAnExistingFolderOrNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WidgetAlerts alerts;

    whenShown<QFileDialog>([&dir](QFileDialog* dialog) {
        // Selecting the temporary folder itself and accepting through the QDialog base must return
        // its absolute path, although the dialog started in the system temp folder.
        dialog->setDirectory(dir.path());
        dialog->selectFile(dir.path());
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(
        alerts.chooseFolder(QStringLiteral("Choose"), QDir::tempPath()), QFileInfo(dir.path()).absoluteFilePath());

    // A rejected dialog yields an empty string rather than the starting folder.
    whenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    EXPECT_EQ(alerts.chooseFolder(QStringLiteral("Choose"), dir.path()), QString());
}

} // namespace
