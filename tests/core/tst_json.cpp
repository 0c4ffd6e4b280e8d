#include "core/json.h"

#include <QTest>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

using namespace vantrel;

class TestJson final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accepts_data();
    void accepts();
    void rejects_data();
    void rejects();
    void special_numbers();
    void numbers_convert_exactly();
    void numbers_round_like_from_chars_data();
    void numbers_round_like_from_chars();
    void repeated_names_last_wins_at_first_place();
    void many_repeated_names_in_a_large_object();
    void handles_keep_the_document_alive();
    void deep_nesting_rejected_without_crash();
    void dump_layout();
    void to_ordered_json_copies_deeply();
};

// Each accepted text is printed back as the reader understood it.
void TestJson::accepts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("dumped");
    QTest::newRow("order kept") << QByteArray(R"({"b":1,"a":2,"c":3})")
                                << QByteArray("{\n  \"b\": 1,\n  \"a\": 2,\n  \"c\": 3\n}");
    QTest::newRow("special numbers") << QByteArray("[NaN, Infinity, -Infinity]")
                                     << QByteArray("[\n  NaN,\n  Infinity,\n  -Infinity\n]");
    QTest::newRow("surrounding white space") << QByteArray(" \t\r\n{} \n") << QByteArray("{}");
    QTest::newRow("escaped pair") << QByteArray(R"(["\ud83d\ude00"])") << QByteArray("[\n  \"😀\"\n]");
    QTest::newRow("utf-8 as itself") << QByteArray("\"日本語 ñ\"") << QByteArray("\"日本語 ñ\"");
    QTest::newRow("escaped NUL kept") << QByteArray(R"("a\u0000b")") << QByteArray(R"("a\u0000b")");
    QTest::newRow("bare scalar") << QByteArray("true") << QByteArray("true");
    QTest::newRow("zero with a huge exponent") << QByteArray("[0e400, -0.0E+999]") << QByteArray("[\n  0.0,\n  -0.0\n]");
}

void TestJson::accepts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, dumped);
    std::string error;
    const auto parsed = parse_json(text.toStdString(), &error);
    QVERIFY2(parsed.has_value(), error.c_str());
    QCOMPARE(QByteArray::fromStdString(dump_json(*parsed)), dumped);
}

void TestJson::rejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("trailing garbage") << QByteArray("{} x");
    QTest::newRow("second value") << QByteArray("{} {}");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}");
    QTest::newRow("line comment") << QByteArray("// note\n{}");
    QTest::newRow("block comment") << QByteArray("{/* c */}");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("single quotes") << QByteArray("{'a': 1}");
    QTest::newRow("invalid utf-8") << QByteArray("[\"\xFF\"]");
    QTest::newRow("overlong utf-8") << QByteArray("[\"\xC0\xAF\"]");
    QTest::newRow("raw surrogate utf-8") << QByteArray("[\"\xED\xA0\x80\"]");
    QTest::newRow("lone high surrogate escape") << QByteArray(R"(["\ud800"])");
    QTest::newRow("lone low surrogate escape") << QByteArray(R"(["\udc00x"])");
    QTest::newRow("high surrogate then letter") << QByteArray(R"(["\ud800\u0041"])");
    QTest::newRow("raw control character") << QByteArray("[\"a\nb\"]");
    QTest::newRow("NUL after value") << QByteArray("[1]\0 junk", 9);
    QTest::newRow("Inf") << QByteArray("[Inf]");
    QTest::newRow("-Inf") << QByteArray("[-Inf]");
    QTest::newRow("-NaN") << QByteArray("[-NaN]");
    QTest::newRow("nan lower case") << QByteArray("[nan]");
    QTest::newRow("+1") << QByteArray("[+1]");
    QTest::newRow("leading zero") << QByteArray("[01]");
    QTest::newRow("overflowing number") << QByteArray("[1e400]");
    QTest::newRow("unclosed") << QByteArray("{\"a\": [1, 2}");
    QTest::newRow("UTF-8 cut off at the end") << QByteArray("\"\xE6\x97");
    QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xF4\x90\x80\x80\"]");
    QTest::newRow("NUL inside a text") << QByteArray("[\"a\0b\"]", 7);
    QTest::newRow("escape cut off") << QByteArray("\"\\u12");
    QTest::newRow("high surrogate at the end") << QByteArray("[\"\\ud800");
    QTest::newRow("fraction without digits") << QByteArray("[1.]");
    QTest::newRow("exponent without digits") << QByteArray("[1e+]");
    QTest::newRow("bare minus") << QByteArray("[-]");
}

void TestJson::rejects()
{
    QFETCH(QByteArray, text);
    std::string error;
    QVERIFY(!parse_json(text.toStdString(), &error).has_value());
    QVERIFY(!error.empty());
}

void TestJson::special_numbers()
{
    const auto parsed = parse_json(R"({"n": NaN, "p": Infinity, "m": -Infinity, "z": -0.0})");
    QVERIFY(parsed);
    QVERIFY(std::isnan((*parsed)["n"].toDouble()));
    QCOMPARE((*parsed)["p"].toDouble(), std::numeric_limits<double>::infinity());
    QCOMPARE((*parsed)["m"].toDouble(), -std::numeric_limits<double>::infinity());
    QVERIFY(std::signbit((*parsed)["z"].toDouble()));
}

// Values sit right at rounding boundaries, where an inexact conversion would show.
void TestJson::numbers_convert_exactly()
{
    const auto parsed = parse_json(
        "[1234566.5, 0.1, 2.2250738585072014e-308, 9007199254740993, 18446744073709551615, "
        "18446744073709551616, -9223372036854775808, 1e-400, 0.30000000000000004]");
    QVERIFY(parsed);
    QCOMPARE(parsed->at(0).toDouble(), 1234566.5);
    QCOMPARE(parsed->at(1).toDouble(), 0.1);
    QCOMPARE(parsed->at(2).toDouble(), 2.2250738585072014e-308);
    // Integers keep all 64 bits; the ordered copy shows the stored type.
    const nlohmann::ordered_json exact = to_ordered_json(*parsed);
    QVERIFY(exact[3].is_number_unsigned());
    QCOMPARE(exact[3].get<uint64_t>(), 9007199254740993ULL);
    QVERIFY(exact[4].is_number_unsigned());
    QCOMPARE(exact[4].get<uint64_t>(), 18446744073709551615ULL);
    QVERIFY(exact[5].is_number_float());
    QCOMPARE(parsed->at(5).toDouble(), 18446744073709551616.0);
    QVERIFY(exact[6].is_number_integer() && !exact[6].is_number_unsigned());
    QCOMPARE(exact[6].get<int64_t>(), std::numeric_limits<int64_t>::min());
    QCOMPARE(parsed->at(7).toDouble(), 0.0);
    QCOMPARE(parsed->at(8).toDouble(), 0.1 + 0.2);
}

// Around the limits of the one-step conversion (53-bit digits, powers of ten up to 22, 19 digits)
// and far outside them; std::from_chars rounds exactly.
void TestJson::numbers_round_like_from_chars_data()
{
    QTest::addColumn<QByteArray>("text");
    for (const char *text : {"61234.56", "-0.07", "4.35", "1e22", "1e23", "1.5e-22", "3e-23", "9007199254740992.5",
                             "9007199254740993.0", "1234567890123456789e-3", "12345678901234567890e-3",
                             "0.000000000000000000000000000123", "123456789012345678901234567890.5",
                             "2.2250738585072011e-308", "4.9e-324", "1.7976931348623157e308", "7.2057594037927933e16"})
        QTest::newRow(text) << QByteArray(text);
}

void TestJson::numbers_round_like_from_chars()
{
    QFETCH(QByteArray, text);
    double expected = 0;
    QVERIFY(std::from_chars(text.constData(), text.constData() + text.size(), expected).ec == std::errc());
    const auto parsed = parse_json(text.toStdString());
    QVERIFY(parsed);
    const double got = parsed->toDouble();
    QVERIFY2(std::memcmp(&got, &expected, sizeof got) == 0, qPrintable(QString::number(got, 'g', 17)));
}

void TestJson::repeated_names_last_wins_at_first_place()
{
    const auto parsed = parse_json(
        R"({"a": 1, "b": {"x": 1, "y": 2, "x": [{"k": 1, "k": 2}]}, "c": 3, "a": {"deep": 4}, "b2": 5})");
    QVERIFY(parsed);
    const JsonRef root = *parsed;
    QCOMPARE(root.size(), std::size_t(4));
    QCOMPARE(root.memberName(0), std::string_view("a"));
    QCOMPARE(root.memberName(1), std::string_view("b"));
    QCOMPARE(root.memberName(2), std::string_view("c"));
    QCOMPARE(root.memberName(3), std::string_view("b2"));
    QCOMPARE(root["a"]["deep"].toDouble(), 4.0);
    // Nested objects, also inside arrays, are collapsed too.
    QCOMPARE(root["b"].size(), std::size_t(2));
    QCOMPARE(root["b"].memberName(0), std::string_view("x"));
    QCOMPARE(root["b"]["x"].at(0).size(), std::size_t(1));
    QCOMPARE(root["b"]["x"].at(0)["k"].toDouble(), 2.0);
    QCOMPARE(root["b"]["y"].toDouble(), 2.0);
}

// Large objects take another path than small ones.
void TestJson::many_repeated_names_in_a_large_object()
{
    std::string text = "{";
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) {
            if (text.size() > 1)
                text += ',';
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(round * 1000 + i);
        }
    }
    text += ",\"k0\\u0000\":7}";  // differs from "k0" only after an embedded NUL
    const auto parsed = parse_json(text);
    QVERIFY(parsed);
    QCOMPARE(parsed->size(), std::size_t(101));
    for (int i = 0; i < 100; ++i) {
        std::string name = "k";  // appended, not "k" + ...: GCC 12 warns falsely about that at -O3
        name += std::to_string(i);
        QCOMPARE(parsed->memberName(std::size_t(i)), std::string_view(name));
        QCOMPARE(parsed->memberValue(std::size_t(i)).toDouble(), double(2000 + i));
    }
    QCOMPARE(parsed->memberName(100), std::string_view("k0\0", 3));
}

void TestJson::handles_keep_the_document_alive()
{
    JsonRef inner;
    {
        const auto parsed = parse_json(R"({"a": {"b": "text"}})");
        QVERIFY(parsed);
        inner = (*parsed)["a"]["b"];
    }
    QCOMPARE(inner.toQString(), QStringLiteral("text"));
    // Wrong types and absent members read as absent or the fallback.
    QVERIFY(!inner["x"].present());
    QVERIFY(!inner.at(0).present());
    QCOMPARE(inner.toDouble(7.0), 7.0);
    QCOMPARE(JsonRef().toQString(QStringLiteral("fb")), QStringLiteral("fb"));
}

void TestJson::deep_nesting_rejected_without_crash()
{
    std::string error;
    QVERIFY(!parse_json(std::string(100000, '['), &error));
    QVERIFY(!parse_json(std::string(100000, '[') + std::string(100000, ']'), &error));
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += '1';
    objects.append(100000, '}');
    QVERIFY(!parse_json(objects, &error));
    // The limit itself is allowed, and such a document walks safely.
    const auto at_limit = parse_json(std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']'));
    QVERIFY(at_limit);
    QVERIFY(to_ordered_json(*at_limit).is_array());
    QVERIFY(!dump_json(*at_limit).empty());
    QVERIFY(!parse_json(std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']')));
}

void TestJson::dump_layout()
{
    const auto parsed = parse_json(R"({"a": [], "b": {}, "c": [1, {"d": null}], "e": 1.0, "f": "q\"\\/"})");
    QVERIFY(parsed);
    const std::string expected = "{\n"
                                 "  \"a\": [],\n"
                                 "  \"b\": {},\n"
                                 "  \"c\": [\n"
                                 "    1,\n"
                                 "    {\n"
                                 "      \"d\": null\n"
                                 "    }\n"
                                 "  ],\n"
                                 "  \"e\": 1.0,\n"
                                 "  \"f\": \"q\\\"\\\\/\"\n"
                                 "}";
    QCOMPARE(QByteArray::fromStdString(dump_json(*parsed)), QByteArray::fromStdString(expected));
    // Same layout as the ordered value's own writer, apart from the special numbers.
    QCOMPARE(dump_json(*parsed), to_ordered_json(*parsed).dump(2));
}

void TestJson::to_ordered_json_copies_deeply()
{
    nlohmann::ordered_json copy;
    {
        const auto parsed = parse_json(R"({"z": NaN, "y": [1, -2, 3.5, "s", true, null], "x": {"b": 1, "a": 2}})");
        QVERIFY(parsed);
        copy = to_ordered_json(*parsed);
    }
    QVERIFY(copy["z"].is_number_float());
    QVERIFY(std::isnan(copy["z"].get<double>()));
    QCOMPARE(copy["y"].dump(), std::string(R"([1,-2,3.5,"s",true,null])"));
    QCOMPARE(copy["x"].dump(), std::string(R"({"b":1,"a":2})"));
    QCOMPARE(copy.begin().key(), std::string("z"));
}

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
