#include <gtest/gtest.h>

#include "platform/Alerts.h"

using namespace rw;

namespace {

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
