#include "fetchcore/InlineJsonScanner.h"

#include <gtest/gtest.h>

#include <QJsonObject>

using namespace rw::fetchcore;

namespace {

TEST(InlineJsonScanner, CutsTheObjectAtItsMatchingBrace)
{
    struct Case
    {
        const char* name;
        QByteArray text; // the object starts at the first "{"
        QByteArray expected; // "" means nothing is cut
    };
    const Case cases[] = {
        { "flat", R"(x = {"a":1}; rest)", R"({"a":1})" },
        { "nested objects and arrays", R"(= {"a":{"b":[{"c":{}}]},"d":[1,{"e":2}]};{})",
            R"({"a":{"b":[{"c":{}}]},"d":[1,{"e":2}]})" },
        { "braces inside strings", R"(= {"t":"};{{ }","u":"]"};var y = 1;)", R"({"t":"};{{ }","u":"]"})" },
        { "escaped quotes", R"(= {"t":"say \"}\" now","u":"\\"};)", R"({"t":"say \"}\" now","u":"\\"})" },
        { "escaped backslash before the closing quote", R"(= {"t":"ends with \\","v":"}"} tail)",
            R"({"t":"ends with \\","v":"}"})" },
        { "unicode text", "= {\"t\":\"caf\xc3\xa9 {\xe2\x9c\x93}\"};", "{\"t\":\"caf\xc3\xa9 {\xe2\x9c\x93}\"}" },
        { "never closes", R"(= {"a":{"b":1};)", "" },
        { "string never closes", R"(= {"a":"}};)", "" },
    };
    for (const Case& c : cases) {
        const std::optional<QByteArrayView> cut = InlineJsonScanner::cutObject(c.text, c.text.indexOf('{'));
        if (c.expected.isEmpty())
            EXPECT_FALSE(cut.has_value()) << c.name;
        else
            EXPECT_EQ(cut.value_or(QByteArrayView()).toByteArray(), c.expected) << c.name;
    }
    EXPECT_FALSE(InlineJsonScanner::cutObject("abc", 1).has_value());
    EXPECT_FALSE(InlineJsonScanner::cutObject("abc", 7).has_value());
}

TEST(InlineJsonScanner, FindsTheAssignmentAmongOtherMentions)
{
    struct Case
    {
        const char* name;
        QByteArray page;
        int expectedValue; // the "v" of the object found; 0 means none is found
    };
    const Case cases[] = {
        { "var form", R"(<script>var ytInitialPlayerResponse = {"v":1};var meta = {};</script>)", 1 },
        { "bare form", R"(<script>ytInitialPlayerResponse={"v":2};</script>)", 2 },
        { "window form", R"(<script>window["ytInitialPlayerResponse"] = {"v":3};</script>)", 3 },
        { "reads and comparisons come first",
            R"(if (ytInitialPlayerResponse.x == 1) a = ytInitialPlayerResponse; b = ytInitialPlayerResponse == {};
               var myytInitialPlayerResponse = {"v":9}; var ytInitialPlayerResponseX = {"v":8};
               var ytInitialPlayerResponse = {"v":4};)",
            4 },
        { "null first, object later", R"(var ytInitialPlayerResponse = null; ytInitialPlayerResponse = {"v":5};)", 5 },
        { "an object that is not JSON is skipped",
            R"(ytInitialPlayerResponse = {v: 1}; ytInitialPlayerResponse = {"v":6};)", 6 },
        { "a title that looks like the end of the script",
            R"(var ytInitialPlayerResponse = {"videoDetails":{"title":"};</script><script>{"},"v":7};)", 7 },
        { "absent", R"(<script>var ytInitialData = {"v":1};</script>)", 0 },
        { "never closes", R"(var ytInitialPlayerResponse = {"v":1)", 0 },
    };
    for (const Case& c : cases) {
        const std::optional<QJsonObject> found = InlineJsonScanner::playerResponse(c.page);
        if (c.expectedValue == 0)
            EXPECT_FALSE(found.has_value()) << c.name;
        else
            EXPECT_EQ(found.value_or(QJsonObject()).value("v").toInt(), c.expectedValue) << c.name;
    }
}

TEST(InlineJsonScanner, KeepsThePlayerResponseAndInitialDataApart)
{
    const QByteArray page = R"(<script>var ytInitialData = {"kind":"data"};</script>
        <script>var ytInitialPlayerResponse = {"kind":"player"};</script>)";
    EXPECT_EQ(InlineJsonScanner::initialData(page)->value("kind").toString(), "data");
    EXPECT_EQ(InlineJsonScanner::playerResponse(page)->value("kind").toString(), "player");
}

// Every candidate is cut up to its closing brace; a page of unclosed assignments must not make that quadratic.
TEST(InlineJsonScanner, ManyUnclosedAssignmentsEndQuickly)
{
    const QByteArray page = QByteArray("ytInitialData={\"").repeated(200000);
    EXPECT_FALSE(InlineJsonScanner::initialData(page).has_value());
    const QByteArray nested
        = QByteArray("ytInitialData={\"a\":").repeated(100000) + "1" + QByteArray("}").repeated(100000);
    EXPECT_FALSE(InlineJsonScanner::initialData(nested + ";").has_value());
}

} // namespace
