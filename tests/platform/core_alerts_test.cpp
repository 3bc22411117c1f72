/*
 * Checks the alert service returned by Alerts::instance(). With nothing installed it answers with
 * the first button, unsuppressed, and returns an empty folder; an installed service takes over
 * until install(nullptr) brings back that default. The second test installs a service that removes
 * itself from inside run and expects it to stay alive until run has returned.
 */
#include <gtest/gtest.h>

#include "platform/Alerts.h"

using namespace rw;

namespace {

// Answers every question with the second button marked suppressed, records each message, and
// reports a fixed folder.
class ScriptedAlerts final : public Alerts
{
public:
    Answer run(const Request& request) override
    {
        asked << request.message;
        return { SecondButton, true };
    }
    QString chooseFolder(const QString&, const QString&) override { return QStringLiteral("/chosen"); }
    QStringList asked;
};

} // namespace

TEST(Alerts, HeadlessDefaultAnswersFirstButtonUntilAnotherIsInstalled)
{
    Alerts::Request question;
    question.message = QStringLiteral("Restore downloads?");
    question.buttons = { "Restore", "Skip" };
    EXPECT_EQ(Alerts::instance().run(question).button, Alerts::FirstButton);
    EXPECT_FALSE(Alerts::instance().run(question).suppressed);
    EXPECT_EQ(Alerts::instance().chooseFolder("Choose", "/tmp"), QString());

    auto scripted = std::make_shared<ScriptedAlerts>();
    Alerts::install(scripted);
    EXPECT_EQ(Alerts::instance().run(question).button, Alerts::SecondButton);
    EXPECT_EQ(Alerts::instance().chooseFolder("Choose", "/tmp"), "/chosen");
    EXPECT_EQ(scripted->asked, QStringList { "Restore downloads?" });

    Alerts::install(nullptr);
    EXPECT_EQ(Alerts::instance().run(question).button, Alerts::FirstButton);
}

// A question runs a nested event loop in which the window layer may be torn down and another service installed:
// the service answering it must stay alive until it returns.
TEST(Alerts, ReplacingTheServiceWhileItAnswersKeepsItAlive)
{
    // Sets a flag from its destructor, so the test can tell whether the object was destroyed while
    // still answering.
    class ReplacedWhileAsking final : public Alerts
    {
    public:
        explicit ReplacedWhileAsking(bool* destroyed)
            : m_destroyed(destroyed)
        {
        }
        ~ReplacedWhileAsking() override { *m_destroyed = true; }
        Answer run(const Request&) override
        {
            // Drops the installed reference mid-call; alive() then returns -1 if that had
            // destroyed the object before run returned.
            Alerts::install(nullptr);
            return { alive(), false };
        }
        QString chooseFolder(const QString&, const QString&) override { return {}; }
        int alive() const { return *m_destroyed ? -1 : SecondButton; }

    private:
        bool* m_destroyed;
    };
    // Static so the flag is still there to read after the object that writes to it is gone.
    static bool destroyed = false;
    Alerts::install(std::make_shared<ReplacedWhileAsking>(&destroyed));
    EXPECT_EQ(Alerts::instance().run({}).button, Alerts::SecondButton);
    EXPECT_FALSE(destroyed);
    // Once run has returned, the default service is back in place and answers with the first
    // button.
    EXPECT_EQ(Alerts::instance().run({}).button, Alerts::FirstButton);
}
