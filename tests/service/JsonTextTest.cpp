#include "JsonText.h"
#include "TWebserver.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace tamvik;

namespace {
// Text that is not an object gives an empty QJsonObject, because object() of a null document is
// empty.
QJsonObject parse(const char* text) { return QJsonDocument::fromJson(text).object(); }
} // namespace

TEST(JsonText, EscapesBelow32AndAbove127) {
    QJsonObject o;
    o["a"] = QString::fromUtf16(u"x\ty\u00e9\u0E01\"\\/");
    EXPECT_EQ(TWebserver::JSONText(o), "{\"a\":\"x\\u0009y\\u00E9\\u0E01\\\"\\\\/\"}");
    // The output is pure ASCII and parses back to the same object.
    const QString text = TWebserver::JSONText(o);
    for (QChar c : text)
        EXPECT_LT(c.unicode(), 128);
    // toLatin1 loses nothing here, since the loop above shows every unit is below 128.
    EXPECT_EQ(QJsonDocument::fromJson(text.toLatin1()).object(), o);
}

TEST(JsonText, SurrogatePairsBecomeTwoEscapes) {
    QJsonObject o;
    o["e"] = QString::fromUtf16(u"\U0001F600");
    EXPECT_EQ(TWebserver::JSONText(o), "{\"e\":\"\\uD83D\\uDE00\"}");
}

TEST(JsonText, OrderedMembersKeepTheirOrder) {
    const OrderedMembers m{{"z", "1"}, {"a", 2}, {"m", QJsonValue(true)}, {"n", QJsonValue()}};
    // The members stay in the listed order instead of QJsonObject's sorted order, and an
    // undefined-free null value is written as null.
    EXPECT_EQ(jsonSerializeOrdered(m), "{\"z\":\"1\",\"a\":2,\"m\":true,\"n\":null}");
}

TEST(JsonText, ValueTextOfEachKind) {
    const QJsonObject o = parse(R"({"s":"t","i":42,"f":1234.5,"b":false,"n":null,"o":{"k":[1,"x"]}})");
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"s", "t"}, {"i", "42"}, {"f", "1234.5"}, {"b", "false"}, {"n", "null"},
                 {"o", "{\"k\":[1,\"x\"]}"}, {"missing", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(jsonValueText(o.value(c.name)), c.text) << c.name;
}

TEST(JsonText, RecordNumberTextsKeepTheReplysDigits) {
    using Map = QHash<QString, QString>;
    // Qt reads numbers as doubles, which would turn "1.50" into 1.5. recordNumberTexts keeps each
    // record's number texts by member name, one map per element of the named list, with an empty
    // map for a non-object element. A non-object top level or non-list data gives nothing, and
    // "data" inside other members is ignored.
    const struct {
        const char* name;
        const char* json;
        NumberTexts texts;
    } cases[] = {
        {"flat", R"({"status":"oke","data":[{"a":1.50,"b":"2"},{"a":-3e+2}]})", {Map{{"a", "1.50"}}, Map{{"a", "-3e+2"}}}},
        {"blanks and escaped names", "{ \"data\" : [ { \"x\\\"y\" : 10 , \"\\u0041\":0.10 } ] }",
         {Map{{"x\"y", "10"}, {"A", "0.10"}}}},
        {"other members skipped", R"({"m":{"data":[{"a":1}]},"k":[1,{"data":2}],"data":[{"a":2.0}]})", {Map{{"a", "2.0"}}}},
        {"nested values skipped", R"({"data":[{"o":{"a":1},"l":[2,3],"t":true,"a":4.00}]})", {Map{{"a", "4.00"}}}},
        {"not an object element", R"({"data":[1,"x",{"a":5}]})", {Map{}, Map{}, Map{{"a", "5"}}}},
        {"empty data", R"({"data":""})", {}},
        {"no object", R"([{"data":[{"a":1}]}])", {}},
        {"cut short", R"({"data":[{"a":1.0},{"a":2)", {Map{{"a", "1.0"}}, Map{{"a", "2"}}}},
    };
    // Truncated text still gives the numbers read before the cut, including a last "2" with no
    // closing brace.
    for (const auto& c : cases)
        EXPECT_EQ(recordNumberTexts(QString::fromUtf8(c.json), u"data"), c.texts) << c.name;
}

TEST(JsonText, NumbersBeyondTheIntegerRange) {
    const QJsonObject o = parse(R"({"big":1e300,"neg":-1e300,"e19":1e19,"top":9007199254740991,"frac":-0.5})");
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"big", "1e+300"}, {"neg", "-1e+300"}, {"e19", "1e+19"}, {"top", "9007199254740991"}, {"frac", "-0.5"}};
    for (const auto& c : cases)
        EXPECT_EQ(jsonValueText(o.value(c.name)), c.text) << c.name;
}

TEST(JsonString, WalksAPathOfMemberNames) {
    const QJsonObject o = parse(R"({"a":{"b":"c","n":{"d":7}},"s":"top","x":"str"})");
    const struct {
        const char* path;
        const char* value;
    } cases[] = {{"a/b", "c"},      {"a/x", ""}, {"s", "top"}, {"", ""},   {"a/n/d", "7"},
                 {"x/y", ""} /* a step that is not an object */, {"q/b", ""}, {"a/", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(TWebserver::JSONString(o, c.path), c.value) << c.path;
    EXPECT_EQ(TWebserver::JSONString(QJsonObject(), "status"), "");
}
