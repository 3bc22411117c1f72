#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

// Every test binary runs inside a QApplication on the offscreen platform, so event loops, timers,
// networking and widgets behave as they do in the program.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
