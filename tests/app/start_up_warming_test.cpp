#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include "app/StartUpWarming.h"

using rw::StartUpWarming;

namespace {

// Sets the application font for one case and puts the previous one back afterwards.
class ApplicationFontScope
{
public:
    explicit ApplicationFontScope(const QFont& font)
        : m_previous(QApplication::font())
    {
        QApplication::setFont(font);
    }
    ~ApplicationFontScope() { QApplication::setFont(m_previous); }

private:
    QFont m_previous;
};

TEST(StartUpWarming, TheApplicationFontNamesTheFamilyQtWouldHaveDrawnAnywayAndKeepsItsSize)
{
    // A generic name and a name nobody carries are replaced; an installed family stays as the desktop gave it.
    const QString installed = QFontInfo(QFont(QStringLiteral("Sans Serif"))).family();
    ASSERT_FALSE(installed.isEmpty());
    ASSERT_TRUE(QFontDatabase::hasFamily(installed)) << qPrintable(installed);
    struct Case
    {
        QString family;
        bool replaced;
    };
    const Case cases[] = {
        { QStringLiteral("Sans Serif"), true },
        { QStringLiteral("No Such Family Anywhere"), true },
        { installed, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.family));
        QFont requested(c.family, 13);
        requested.setBold(true);
        const QString drawnBefore = QFontInfo(requested).family();
        ApplicationFontScope scope(requested);

        StartUpWarming::useMatchedApplicationFontFamily();

        const QFont now = QApplication::font();
        EXPECT_EQ(now.family(), c.replaced ? drawnBefore : c.family);
        EXPECT_EQ(QFontInfo(now).family(), drawnBefore);
        EXPECT_EQ(now.pointSize(), 13);
        EXPECT_TRUE(now.bold());
    }
}

TEST(StartUpWarming, WarmsAndEndsWhetherOrNotTheApplicationWasAnnounced)
{
    {
        StartUpWarming warming;
        warming.waitForFontConfiguration();
        warming.applicationCreated();
        warming.wait();
        EXPECT_FALSE(QFontDatabase::families().isEmpty());
    }
    {
        // A process that forwards its arguments and leaves: the destructor must not wait for an application.
        StartUpWarming warming;
        warming.waitForFontConfiguration();
    }
}

} // namespace
