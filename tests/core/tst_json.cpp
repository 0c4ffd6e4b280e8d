/*
 * Exercises the JSON reader, the handles it returns and the writer as black boxes, mostly by
 * feeding texts to parse_json and comparing what comes back. Many cases close a loop: text is
 * parsed, written with dump_json or the append functions, and read again, so reader and writer are
 * held to each other as well as to fixed expectations. Tables of rows supply the small cases,
 * while the tests on size limits, hashing and nesting build their texts in memory. No state is
 * shared between the tests; each one parses its own documents and could run alone.
 */
#include "core/json.h"

#include <QTest>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

using namespace vantrel;

// Qt Test runs the private slots as test functions, in the order declared. A slot whose name ends
// in _data is not a test of its own: it fills the table of rows for the slot with the same name
// before the ending, which then runs once a row. Renaming one of such a pair without the other
// cuts the link between them.
class TestJson final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void member_lookup_data();
    void member_lookup();
    void accepts_data();
    void accepts();
    void rejects_data();
    void rejects();
    void special_numbers();
    void numbers_convert_exactly();
    void numbers_round_like_from_chars_data();
    void numbers_round_like_from_chars();
    void numbers_out_of_range_data();
    void numbers_out_of_range();
    void big_integers_data();
    void big_integers();
    void repeated_names_last_wins_at_first_place();
    void many_repeated_names_in_a_large_object();
    void names_chosen_to_collide();
    void same_content_data();
    void same_content();
    void handles_keep_the_document_alive();
    void deep_nesting_rejected_without_crash();
    void value_limit_data();
    void value_limit();
    void large_containers_keep_every_value();
    void dump_layout();
    void writes_numbers_data();
    void writes_numbers();
    void writes_strings_data();
    void writes_strings();
    void lone_surrogates_kept_when_asked_data();
    void lone_surrogates_kept_when_asked();
};

// Each accepted text is printed back as the reader understood it.
void TestJson::member_lookup_data()
{
    // This is the number of distinct names. The text built from it holds one member more, because
    // k1 is given twice.
    QTest::addColumn<int>("members");
    QTest::newRow("scanned") << 5;
    // The sizes one below and exactly at JSON_INDEXED_MEMBERS pin down the switch between the two
    // ways of searching. They follow the constant, so changing it moves the test along.
    QTest::newRow("just below the index") << int(JSON_INDEXED_MEMBERS) - 1;
    QTest::newRow("indexed") << int(JSON_INDEXED_MEMBERS);
    QTest::newRow("many") << 5000;
}

// Every member is found by name, with the value that counts, whether the object is scanned or
// searched through its index; names that are not there, or differ by a byte, are not.
void TestJson::member_lookup()
{
    QFETCH(int, members);
    std::string text = "{";
    // Names count down while values count up, so a name's number never stands in for its position.
    // With 5 members the text is k5:0, k4:1, k3:2, k2:3, k1:4, and then k1:-1 is added.
    for (int i = 0; i < members; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(members - i) + "\":" + std::to_string(i);
    // A repeated name keeps its last value.
    text += ",\"k1\":-1}";
    // A failed parse is replaced by a default handle, so no empty optional is dereferenced here.
    const JsonRef doc = parse_json(text).value_or(JsonRef{});
    QCOMPARE(doc.size(), std::size_t(members));
    // The loop stops before k1, whose first value was replaced. The fallback -9 is no value in the
    // document, so a name that is not found cannot pass as a match.
    for (int i = 0; i < members - 1; ++i)
        QCOMPARE(doc["k" + std::to_string(members - i)].toDouble(-9), double(i));
    QCOMPARE(doc["k1"].toDouble(), -1.0);
    // These names are near misses: k0 is one below the lowest number, and k is a beginning shared
    // by all the names.
    QVERIFY(!doc["k0"].present());
    QVERIFY(!doc["k"].present());
    // The extra NUL makes this name three bytes long. A lookup that compared names as C strings
    // would stop at the NUL and wrongly find k1.
    QVERIFY(!doc[std::string("k1") + '\0'].present());
    QVERIFY(!doc["zz"].present());
    QVERIFY(!doc[""].present());
}

void TestJson::accepts_data()
{
    // The second column is the exact output of dump_json, which puts one element or member on a
    // line, indented by two spaces a level, whatever the spacing of the input.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("dumped");
    QTest::newRow("order kept") << QByteArray(R"({"b":1,"a":2,"c":3})")
                                << QByteArray("{\n  \"b\": 1,\n  \"a\": 2,\n  \"c\": 3\n}");
    QTest::newRow("special numbers") << QByteArray("[NaN, Infinity, -Infinity]")
                                     << QByteArray("[\n  NaN,\n  Infinity,\n  -Infinity\n]");
    QTest::newRow("surrounding white space") << QByteArray(" \t\r\n{} \n") << QByteArray("{}");
    // The two escapes are the halves of one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    // The writer then gives it as UTF-8, not as escapes.
    QTest::newRow("escaped pair") << QByteArray(R"(["\ud83d\ude00"])") << QByteArray("[\n  \"😀\"\n]");
    QTest::newRow("utf-8 as itself") << QByteArray("\"日本語 ñ\"") << QByteArray("\"日本語 ñ\"");
    // In the raw literal the six characters of the escape reach the parser as they stand. The
    // string read has a real NUL between a and b, and the writer must escape it again.
    QTest::newRow("escaped NUL kept") << QByteArray(R"("a\u0000b")") << QByteArray(R"("a\u0000b")");
    QTest::newRow("bare scalar") << QByteArray("true") << QByteArray("true");
    // An exponent of 400 would overflow for any digit but zero, so the reader must not decide on
    // an infinity from the exponent alone. The exponent also makes 0e400 a double, written as 0.0,
    // and the minus sign of the second zero survives.
    QTest::newRow("zero with a huge exponent")
        << QByteArray("[0e400, -0.0E+999]") << QByteArray("[\n  0.0,\n  -0.0\n]");
    // The last number is 2^64, one more than an unsigned 64-bit integer can hold.
    QTest::newRow("integers beyond 64 bits")
        << QByteArray("[123456789012345678901234567890, -123456789012345678901234567890, 18446744073709551616]")
        << QByteArray(
               "[\n  123456789012345678901234567890,\n  -123456789012345678901234567890,\n  18446744073709551616\n]");
    // As Python's json.dumps writes a settings file with such values in members it does not know.
    QTest::newRow("settings written by Python")
        << QByteArray(R"({"lang": "ja", "a": NaN, "b": Infinity, "c": -Infinity, "d": 1e400, "e": -1e400, )"
                      R"("f": 123456789012345678901234567890, "g": [1e-400, 2.5]})")
        << QByteArray("{\n  \"lang\": \"ja\",\n  \"a\": NaN,\n  \"b\": Infinity,\n  \"c\": -Infinity,\n"
                      "  \"d\": Infinity,\n  \"e\": -Infinity,\n  \"f\": 123456789012345678901234567890,\n"
                      "  \"g\": [\n    0.0,\n    2.5\n  ]\n}");
}

void TestJson::accepts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, dumped);
    std::string error;
    const auto parsed = parse_json(text.toStdString(), &error);
    QVERIFY2(parsed.has_value(), error.c_str());
    // The first pass may normalise the text. The second starts from the expected output, which has
    // to be a fixed point: reading and writing it again changes nothing.
    QCOMPARE(QByteArray::fromStdString(dump_json(*parsed)), dumped);
    // What is written reads back as the same document.
    const auto again = parse_json(dumped.toStdString(), &error);
    QVERIFY2(again.has_value(), error.c_str());
    QCOMPARE(QByteArray::fromStdString(dump_json(*again)), dumped);
}

void TestJson::rejects_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("trailing garbage") << QByteArray("{} x");
    QTest::newRow("second value") << QByteArray("{} {}");
    // The three bytes are U+FEFF in UTF-8. They are not taken as white space, unlike the blanks,
    // tabs and line ends accepted around a value.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{}");
    QTest::newRow("line comment") << QByteArray("// note\n{}");
    QTest::newRow("block comment") << QByteArray("{/* c */}");
    QTest::newRow("trailing comma") << QByteArray("[1,]");
    QTest::newRow("single quotes") << QByteArray("{'a': 1}");
    QTest::newRow("invalid utf-8") << QByteArray("[\"\xFF\"]");
    // C0 AF spells the solidus, 0x2F, in two bytes where one is enough. UTF-8 allows only the
    // shortest form.
    QTest::newRow("overlong utf-8") << QByteArray("[\"\xC0\xAF\"]");
    // ED A0 80 would decode to U+D800, a surrogate, which has no place in UTF-8.
    QTest::newRow("raw surrogate utf-8") << QByteArray("[\"\xED\xA0\x80\"]");
    // This and the next two rows are refused by the default reading. With LoneSurrogates::Keep
    // such escapes are let in, as lone_surrogates_kept_when_asked shows.
    QTest::newRow("lone high surrogate escape") << QByteArray(R"(["\ud800"])");
    QTest::newRow("lone low surrogate escape") << QByteArray(R"(["\udc00x"])");
    // The second escape is valid by itself but is the letter A, not a low surrogate, so the reader
    // has to check what follows and not just that an escape follows.
    QTest::newRow("high surrogate then letter") << QByteArray(R"(["\ud800\u0041"])");
    QTest::newRow("raw control character") << QByteArray("[\"a\nb\"]");
    // The length is given because the constructor would otherwise stop at the NUL and leave the
    // valid text [1]. The nine bytes are three for the array, the NUL, a blank and four letters.
    QTest::newRow("NUL after value") << QByteArray("[1]\0 junk", 9);
    // The spellings taken are NaN, Infinity and -Infinity. Short forms, a signed NaN and lower
    // case are refused.
    QTest::newRow("Inf") << QByteArray("[Inf]");
    QTest::newRow("-Inf") << QByteArray("[-Inf]");
    QTest::newRow("-NaN") << QByteArray("[-NaN]");
    QTest::newRow("nan lower case") << QByteArray("[nan]");
    QTest::newRow("+1") << QByteArray("[+1]");
    QTest::newRow("leading zero") << QByteArray("[01]");
    QTest::newRow("unclosed") << QByteArray("{\"a\": [1, 2}");
    // E6 announces a sequence of three bytes, but the text ends after the second. The reader must
    // notice the end before it looks for the third byte.
    QTest::newRow("UTF-8 cut off at the end") << QByteArray("\"\xE6\x97");
    // The bytes decode to 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xF4\x90\x80\x80\"]");
    // Here too the length matters: seven bytes, with the NUL as a raw control character within the
    // string.
    QTest::newRow("NUL inside a text") << QByteArray("[\"a\0b\"]", 7);
    // Two of the four hex digits are there and then the text ends, so reading four without a check
    // would run past it.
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
    // A refusal must come with a message as well as an empty result, because callers such as
    // accepts() show that message.
    QVERIFY(!parse_json(text.toStdString(), &error).has_value());
    QVERIFY(!error.empty());
}

void TestJson::special_numbers()
{
    const auto parsed = parse_json(R"({"n": NaN, "p": Infinity, "m": -Infinity, "z": -0.0})");
    QVERIFY(parsed);
    // NaN is unequal to itself, so a comparison with an expected value could not succeed.
    QVERIFY(std::isnan((*parsed)["n"].toDouble()));
    QCOMPARE((*parsed)["p"].toDouble(), std::numeric_limits<double>::infinity());
    QCOMPARE((*parsed)["m"].toDouble(), -std::numeric_limits<double>::infinity());
    // -0.0 == 0.0 is true, so only the sign bit tells whether the minus was kept.
    QVERIFY(std::signbit((*parsed)["z"].toDouble()));
}

// Values sit right at rounding boundaries, where an inexact conversion would show.
void TestJson::numbers_convert_exactly()
{
    const auto parsed = parse_json("[1234566.5, 0.1, 2.2250738585072014e-308, 9007199254740993, 18446744073709551615, "
                                   "18446744073709551616, -9223372036854775808, 1e-400, 0.30000000000000004]");
    QVERIFY(parsed);
    QCOMPARE(parsed->at(0).toDouble(), 1234566.5);
    QCOMPARE(parsed->at(1).toDouble(), 0.1);
    QCOMPARE(parsed->at(2).toDouble(), 2.2250738585072014e-308);
    // Integers keep all 64 bits, stored as integers; one past them keeps its text instead.
    const auto kind = [&parsed](std::size_t i) { return parsed->at(i).raw()->kind; };
    // The value would fit a signed integer too, but this non-negative one is stored as Uint and
    // read from u. The negative one further down is Int and read from i.
    QVERIFY(kind(3) == JsonNode::Kind::Uint);
    QCOMPARE(parsed->at(3).raw()->u, 9007199254740993ULL);
    QVERIFY(kind(4) == JsonNode::Kind::Uint);
    QCOMPARE(parsed->at(4).raw()->u, 18446744073709551615ULL);
    QVERIFY(kind(5) == JsonNode::Kind::BigInt);
    // 2^64 is a power of two, so the double is exact although the node holds the number as text.
    QCOMPARE(parsed->at(5).toDouble(), 18446744073709551616.0);
    QVERIFY(kind(6) == JsonNode::Kind::Int);
    QCOMPARE(parsed->at(6).raw()->i, std::numeric_limits<int64_t>::min());
    QCOMPARE(parsed->at(7).toDouble(), 0.0);
    QCOMPARE(parsed->at(8).toDouble(), 0.1 + 0.2);
}

// Around the limits of the one-step conversion (53-bit digits, powers of ten up to 22, 19 digits)
// and far outside them; std::from_chars rounds exactly.
void TestJson::numbers_round_like_from_chars_data()
{
    QTest::addColumn<QByteArray>("text");
    // 9007199254740993.0 lies exactly halfway between the doubles 2^53 and 2^53 + 2, and the tie
    // goes to the even one, 2^53. The numbers with 19 and 20 digits before e-3 sit on both sides
    // of the digit limit, and 2.2250738585072011e-308 is just below the smallest normal double.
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
    // The expected value is computed at run time from the same text, so the rows need no second
    // column that could be mistyped or rounded by the compiler.
    QVERIFY(std::from_chars(text.constData(), text.constData() + text.size(), expected).ec == std::errc());
    const auto parsed = parse_json(text.toStdString());
    QVERIFY(parsed);
    const double got = parsed->toDouble();
    // The bytes are compared because QCOMPARE treats doubles that are very close as equal, which
    // would hide an error in the last bit. 17 digits in the message are enough to tell any two
    // doubles apart.
    QVERIFY2(std::memcmp(&got, &expected, sizeof got) == 0, qPrintable(QString::number(got, 'g', 17)));
}

// Beyond the largest double is an infinity and below the smallest nonzero one is zero, each with its
// sign, as strtod and Python read them; just inside either end is no out-of-range case.
void TestJson::numbers_out_of_range_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QByteArray>("dumped");
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The dumped column shows that the original spelling is not kept for such numbers: 1e400 is
    // written as Infinity.
    QTest::newRow("1e400") << QByteArray("1e400") << inf << QByteArray("Infinity");
    QTest::newRow("-1e400") << QByteArray("-1e400") << -inf << QByteArray("-Infinity");
    // The largest double is about 1.7976931348623157e308 and the rounding boundary above it about
    // 1.7976931348623158e308. This text lies past the boundary, so it may not be rounded down to
    // the largest.
    QTest::newRow("rounds past the largest") << QByteArray("1.7976931348623159e308") << inf << QByteArray("Infinity");
    // The exponent does not fit a 32-bit integer, so adding up its digits without a bound could
    // wrap round to a harmless-looking value.
    QTest::newRow("huge exponent") << QByteArray("-2.5E+999999999999") << -inf << QByteArray("-Infinity");
    // The exponent 305 is in range by itself; the value 1e309 is not. The place of the first
    // nonzero digit has to be counted in, here and in the next two rows: 0.01e311 is 1e309 and
    // overflows, while 0.001e311 is 1e308 and does not.
    QTest::newRow("digits before the exponent") << QByteArray("10000e305") << inf << QByteArray("Infinity");
    QTest::newRow("fraction with leading zeros") << QByteArray("0.01e311") << inf << QByteArray("Infinity");
    QTest::newRow("just inside above") << QByteArray("0.001e311") << 1e308 << QByteArray("1e+308");
    QTest::newRow("1e-400") << QByteArray("1e-400") << 0.0 << QByteArray("0.0");
    QTest::newRow("-1e-400") << QByteArray("-1e-400") << -0.0 << QByteArray("-0.0");
    // The smallest nonzero double is about 4.94e-324, and half of it about 2.47e-324. So 2e-324
    // rounds to zero and 3e-324, a few rows down, rounds up to the smallest.
    QTest::newRow("below half the smallest") << QByteArray("2e-324") << 0.0 << QByteArray("0.0");
    // The value is 1e-326, below the boundary although the digits before the exponent raise it by
    // four places.
    QTest::newRow("digits before a tiny exponent") << QByteArray("10000e-330") << 0.0 << QByteArray("0.0");
    // One digit is enough to name this double, so the writer gives 5e-324 and not the longer
    // digits used for the expected value.
    QTest::newRow("rounds up to the smallest")
        << QByteArray("3e-324") << 4.9406564584124654e-324 << QByteArray("5e-324");
    QTest::newRow("huge negative exponent") << QByteArray("-7e-999999999999") << -0.0 << QByteArray("-0.0");
}

void TestJson::numbers_out_of_range()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    QFETCH(QByteArray, dumped);
    std::string error;
    const auto parsed = parse_json(text.toStdString(), &error);
    QVERIFY2(parsed.has_value(), error.c_str());
    // An overflow or underflow must leave a number behind, not an absent value or a string.
    QVERIFY(parsed->isNumber());
    const double got = parsed->toDouble();
    // A comparison by value would take -0.0 for 0.0 and miss a lost sign.
    QVERIFY2(std::memcmp(&got, &expected, sizeof got) == 0, qPrintable(QString::number(got, 'g', 17)));
    QCOMPARE(QByteArray::fromStdString(dump_json(*parsed)), dumped);
}

// Integers beyond 64 bits are numbers that read as the nearest double and are written back with
// every digit; just inside the 64-bit range they stay integers of their own.
void TestJson::big_integers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("nearest");
    QTest::newRow("30 digits") << QByteArray("123456789012345678901234567890") << 123456789012345678901234567890.0;
    QTest::newRow("-30 digits") << QByteArray("-987654321098765432109876543210") << -987654321098765432109876543210.0;
    QTest::newRow("2^64") << QByteArray("18446744073709551616") << 18446744073709551616.0;
    // 2^64 has 20 digits as well, so the digit count does not settle whether a number fits; the
    // value has to be checked.
    QTest::newRow("20 nines") << QByteArray("99999999999999999999") << 99999999999999999999.0;
    QTest::newRow("-2^63 - 1") << QByteArray("-9223372036854775809") << -9223372036854775809.0;
    // The same holds on the negative side: this number has 19 digits, as -2^63 has, yet lies
    // beyond it.
    QTest::newRow("-19 nines") << QByteArray("-9999999999999999999") << -9999999999999999999.0;
    // Doubles end near 1.8e308, so 400 digits read as infinity. The text is still expected back
    // whole from the writer, which therefore cannot work from the double.
    QTest::newRow("400 digits") << QByteArray(400, '7') << std::numeric_limits<double>::infinity();
    QTest::newRow("-400 digits") << ("-" + QByteArray(400, '1')) << -std::numeric_limits<double>::infinity();
}

void TestJson::big_integers()
{
    QFETCH(QByteArray, text);
    QFETCH(double, nearest);
    // Inside an object and an array, where a value's neighbours could overwrite its text.
    const QByteArray document = "{\"v\": [" + text + ", \"a\\u0041\", " + text + "], \"w\": " + text + "}";
    std::string error;
    const auto parsed = parse_json(document.toStdString(), &error);
    QVERIFY2(parsed.has_value(), error.c_str());
    // Index 1 is the string between the two numbers, so it is left out. Its escape is decoded to
    // aA, which is shorter than its source, and the numbers on both sides must not suffer from
    // that.
    for (const JsonRef &value : {(*parsed)["v"].at(0), (*parsed)["v"].at(2), (*parsed)["w"]}) {
        QVERIFY(value.isNumber());
        QCOMPARE(value.toDouble(), nearest);
        QCOMPARE(QByteArray::fromStdString(dump_json(value)), text);
    }
    QCOMPARE(QByteArray::fromStdString(dump_json(*parsed)),
             "{\n  \"v\": [\n    " + text + ",\n    \"aA\",\n    " + text + "\n  ],\n  \"w\": " + text + "\n}");
    QVERIFY((*parsed)["w"].raw()->kind == JsonNode::Kind::BigInt);
}

void TestJson::repeated_names_last_wins_at_first_place()
{
    const auto parsed =
        parse_json(R"({"a": 1, "b": {"x": 1, "y": 2, "x": [{"k": 1, "k": 2}]}, "c": 3, "a": {"deep": 4}, "b2": 5})");
    QVERIFY(parsed);
    const JsonRef root = *parsed;
    // The text has five members, two of them named a. The later one supplies the value but takes
    // the earlier one's place, so a stays at index 0 and c moves up to no one's cost.
    QCOMPARE(root.size(), std::size_t(4));
    QCOMPARE(root.memberName(0), std::string_view("a"));
    QCOMPARE(root.memberName(1), std::string_view("b"));
    QCOMPARE(root.memberName(2), std::string_view("c"));
    QCOMPARE(root.memberName(3), std::string_view("b2"));
    QCOMPARE(root["a"]["deep"].toDouble(), 4.0);
    // Nested objects, also inside arrays, are collapsed too.
    QCOMPARE(root["b"].size(), std::size_t(2));
    // x is first met at place 0 and gets its last value from the third member; it must not move
    // behind y.
    QCOMPARE(root["b"].memberName(0), std::string_view("x"));
    QCOMPARE(root["b"]["x"].at(0).size(), std::size_t(1));
    QCOMPARE(root["b"]["x"].at(0)["k"].toDouble(), 2.0);
    QCOMPARE(root["b"]["y"].toDouble(), 2.0);
}

// Large objects take another path than small ones.
void TestJson::many_repeated_names_in_a_large_object()
{
    std::string text = "{";
    // Every name comes three times, with the values i, 1000 + i and 2000 + i. The last round
    // counts, hence the 2000 + i expected below, in the order of the first round.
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
    // 300 members collapse to 100, and the name with the embedded NUL adds one.
    QCOMPARE(parsed->size(), std::size_t(101));
    for (int i = 0; i < 100; ++i) {
        std::string name = "k";  // appended, not "k" + ...: GCC 12 warns falsely about that at -O3
        name += std::to_string(i);
        QCOMPARE(parsed->memberName(std::size_t(i)), std::string_view(name));
        QCOMPARE(parsed->memberValue(std::size_t(i)).toDouble(), double(2000 + i));
    }
    // The length 3 covers k, 0 and the NUL. Without it the view would end before the NUL and equal
    // the first name.
    QCOMPARE(parsed->memberName(100), std::string_view("k0\0", 3));
}

// Names whose std::hash all fall in the first slots of the table a large object is collapsed with,
// repeated now and then: the outcome must be the same as for any names.
void TestJson::names_chosen_to_collide()
{
    constexpr std::size_t DISTINCT = 60000;
    constexpr std::size_t MEMBERS = DISTINCT + DISTINCT / 16 + 1;  // table of 2^17 places
    // This repeats the table size the reader is expected to use: 60000 + 3750 + 1 = 63751 members,
    // doubled to 127502 and rounded up to 131072, which is 2^17. If the reader's sizing or hash
    // changes, the test still passes for correct code but the names no longer crowd together, so
    // the two belong in step.
    const std::size_t mask = std::bit_ceil(MEMBERS * 2) - 1;
    const std::hash<std::string_view> hash;
    std::vector<std::string> names;
    for (std::size_t i = 0; names.size() < DISTINCT; ++i) {
        std::string name = "k";
        name += std::to_string(i);
        // Names are kept when they fall in the first 1024 of 131072 places, about one candidate in
        // 128 if the hash spreads evenly. The 60000 names kept far outnumber those places, so long
        // runs of collisions are certain.
        if ((hash(name) & mask) < 1024)
            names.push_back(std::move(name));
    }
    // Every 16th name, the one eight places back comes again with a negative value; the first name
    // comes again at the very end.
    std::string text = "{";
    std::size_t members = 0;
    // Appends one member and counts it. The count doubles as the test for the first member, which
    // takes no comma.
    const auto member = [&](std::size_t k, long long value) {
        text += members++ ? ",\"" : "\"";
        text += names[k];
        text += "\":";
        text += std::to_string(value);
    };
    for (std::size_t k = 0; k < DISTINCT; ++k) {
        member(k, static_cast<long long>(k));
        // At k = 15 this repeats names[7] with the value -8, at k = 31 names[23] with -24. All the
        // repeated positions leave 7 when divided by 16, which is the case the check below looks
        // for.
        if (k % 16 == 15)
            member(k - 8, -static_cast<long long>(k - 8) - 1);
    }
    member(0, 42);
    text += '}';
    // Makes sure the text really has the number of members from which the mask was derived.
    QCOMPARE(members, MEMBERS);

    const auto parsed = parse_json(std::move(text));
    QVERIFY(parsed);
    QCOMPARE(parsed->size(), DISTINCT);
    for (std::size_t k = 0; k < DISTINCT; ++k) {
        // Position 0 was repeated last, with 42. Positions such as 7 and 23 carry the negative
        // value of their repeat, and the rest keep their own number.
        const long long expected = k == 0 ? 42
            : k % 16 == 7                 ? -static_cast<long long>(k) - 1
                                          : static_cast<long long>(k);
        if (parsed->memberName(k) != names[k] || parsed->memberValue(k).toDouble() != double(expected))
            QFAIL(qPrintable(QStringLiteral("member %1").arg(k)));
    }
    // The loop above went by position; this goes by name. 59991 leaves 7 when divided by 16, so it
    // is a repeated name and must give -59992.
    QCOMPARE((*parsed)[names[DISTINCT - 9]].toDouble(), -double(DISTINCT - 9) - 1);
}

void TestJson::handles_keep_the_document_alive()
{
    // Declared outside the block, so it outlives the parsed root. Once the block ends, this handle
    // alone must keep the text it refers to in memory.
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
    // The value is a string, and asking it for a number gives the caller's fallback, not a
    // conversion.
    QCOMPARE(inner.toDouble(7.0), 7.0);
    QCOMPARE(JsonRef().toQString(QStringLiteral("fb")), QStringLiteral("fb"));
}

void TestJson::deep_nesting_rejected_without_crash()
{
    std::string error;
    // This text is also wrong for being unclosed. The next one is balanced, so depth is the one
    // thing left to refuse it for.
    QVERIFY(!parse_json(std::string(100000, '['), &error));
    QVERIFY(!parse_json(std::string(100000, '[') + std::string(100000, ']'), &error));
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += '1';
    objects.append(100000, '}');
    // Objects are tried apart from arrays, since a depth check on arrays alone would let this
    // through.
    QVERIFY(!parse_json(objects, &error));
    // The limit itself is allowed, and such a document walks safely.
    const auto at_limit = parse_json(std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']'));
    // The limit is inclusive: exactly JSON_MAX_DEPTH nested arrays pass, and one more is refused
    // at the end of the test.
    QVERIFY(at_limit);
    QVERIFY(at_limit->isArray());
    QVERIFY(!dump_json(*at_limit).empty());
    QVERIFY(!parse_json(std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']')));
}

// Documents are built in memory with the most values allowed and just past that. The value past the
// limit is met in different places: the document's own array closing, a member name, an empty
// array closing, or a number after another large array has already been moved out of the way.
void TestJson::value_limit_data()
{
    QTest::addColumn<QByteArray>("shape");
    // This counts everything that takes a place: numbers, member names, member values and the
    // containers themselves, the outermost one included.
    QTest::addColumn<std::size_t>("values");
    QTest::addColumn<bool>("accepted");
    constexpr std::size_t N = JSON_MAX_VALUES;
    // N numbers fit, and the array around them is value N + 1, so the excess shows up when it
    // closes.
    QTest::newRow("numbers: the array closing") << QByteArray("numbers") << N + 1 << false;
    // An object has an odd number of values: its own and two a member.
    QTest::newRow("names: most") << QByteArray("names") << N - 1 << true;
    // After N / 2 members the N places are taken, and the name of the next member is the value too
    // many.
    QTest::newRow("names: a name") << QByteArray("names") << N + 3 << false;
    QTest::newRow("empty arrays: most") << QByteArray("empty arrays") << N << true;
    // There are N + 1 empty arrays inside the outer one, so the limit is passed when an inner
    // array closes, before the outer one is reached.
    QTest::newRow("empty arrays: one closing") << QByteArray("empty arrays") << N + 2 << false;
    QTest::newRow("two arrays: most") << QByteArray("two arrays") << N << true;
    // The arrays share N numbers. Half of them and the first array itself take N / 2 + 1 places,
    // so the last number of the second array is value N + 1.
    QTest::newRow("two arrays: a number in the second") << QByteArray("two arrays") << N + 3 << false;
}

void TestJson::value_limit()
{
    QFETCH(QByteArray, shape);
    QFETCH(std::size_t, values);
    QFETCH(bool, accepted);
    // count copies of item, comma-separated: doubled rather than appended one by one, for speed.
    const auto series = [](std::size_t count, std::string_view item) {
        std::string out;
        // Without this return a count of zero would still leave one copy of item, because the loop
        // below starts from one.
        if (count == 0)
            return out;
        out.reserve(count * (item.size() + 1));
        out.append(item).append(",");
        // Five copies of "0" need 10 characters with their commas. The text grows from 2 to 4 to
        // 8, then by the 2 still missing, and dropping the last comma leaves 0,0,0,0,0.
        while (out.size() < count * (item.size() + 1))
            out.append(out, 0, std::min(out.size(), count * (item.size() + 1) - out.size()));
        out.pop_back();
        return out;
    };
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "[" + std::string + "]".
    const auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string out;
        for (std::string_view part : parts)
            out.append(part);
        return out;
    };
    std::string text;
    std::size_t root_size = 0;
    if (shape == "numbers") {
        root_size = values - 1;
        // The views passed in point at temporary strings, which live until the end of this
        // statement. That is long enough because joined copies them into its result.
        text = joined({"[", series(root_size, "0"), "]"});
    } else if (shape == "names") {
        root_size = 1;  // one name, repeated
        // The repeats collapse into one member, but the rejected row shows that each still counts
        // towards the limit. The division is exact only for an odd number of values, as an object
        // has.
        text = joined({"{", series((values - 1) / 2, "\"a\":0"), "}"});
    } else if (shape == "empty arrays") {
        root_size = values - 1;
        text = joined({"[", series(root_size, "[]"), "]"});
    } else {
        root_size = 2;
        // Three values are the containers: the outer array and the two inside. What remains is
        // split in halves, and the second array takes the odd one if there is one.
        const std::size_t first = (values - 3) / 2;
        text = joined({"[[", series(first, "0"), "],[", series(values - 3 - first, "0"), "]]"});
    }
    std::string error;
    const auto parsed = parse_json(std::move(text), &error);
    if (!accepted) {
        QVERIFY(!parsed.has_value());
        const std::string expected = "too many values (more than " + std::to_string(JSON_MAX_VALUES) + ")";
        // The message is searched for this phrase, not compared whole, so it may say more.
        // Checking it shows that the limit was the reason and not a slip in the generated text.
        QVERIFY2(error.find(expected) != std::string::npos, error.c_str());
        return;
    }
    QVERIFY2(parsed.has_value(), error.c_str());
    QCOMPARE(parsed->size(), root_size);
}

// Containers large enough to be handed from the parse stack to their place in pieces or to take the
// stack over, with other values before them on the stack: every value must arrive, in order.
void TestJson::large_containers_keep_every_value()
{
    constexpr int HEAD = 400000;  // enough before the next array for it to be moved piece by piece
    constexpr int ELEMENTS = 700000;
    constexpr int MEMBERS = 300000;
    std::string text = "[[";
    // Appends count numbers, 0, 1, 2 and so on times sign. The values follow the index, so a lost,
    // doubled or swapped element is noticed.
    const auto numbers = [&text](int count, int sign) {
        for (int i = 0; i < count; ++i) {
            if (i)
                text += ',';
            text += std::to_string(sign * i);
        }
    };
    // The finished text is an array of three: an array of the HEAD numbers whose last element is
    // the ELEMENTS array, then the object, then true. The inner array thus closes while the HEAD
    // numbers are still waiting for their own container.
    numbers(HEAD, -1);
    text += ",[";
    numbers(ELEMENTS, 1);
    text += "]],{";
    // Each member leaves a comma behind, which the final repeated member needs.
    for (int i = 0; i < MEMBERS; ++i) {
        text += '"';
        text += std::to_string(i);
        text += "\":";
        text += std::to_string(-i);
        text += ',';
    }
    // The name 1 comes again at the end, so the large object also has to be collapsed: the string
    // lands at place 1 and the size stays MEMBERS.
    text += "\"1\":\"last\"},true]";
    std::string error;
    const auto parsed = parse_json(std::move(text), &error);
    QVERIFY2(parsed.has_value(), error.c_str());
    QCOMPARE(parsed->size(), std::size_t(3));
    // The value after both large containers shows that reading goes on correctly once they have
    // been moved.
    QVERIFY(parsed->at(2).toBool());
    // Gives the index of the first wrong element, or -1 if there is none, so a failure reports
    // where it happened. The fallback 0.5 equals no integer, so an absent element counts as wrong.
    const auto check = [](const JsonRef &array, int count, int sign) {
        for (int i = 0; i < count; ++i) {
            if (array.at(std::size_t(i)).toDouble(0.5) != sign * i)
                return i;
        }
        return -1;
    };
    const JsonRef outer = parsed->at(0);
    QCOMPARE(outer.size(), std::size_t(HEAD + 1));
    QCOMPARE(check(outer, HEAD, -1), -1);
    // The index HEAD comes right after the numbers 0 to HEAD - 1 and holds the nested array.
    const JsonRef inner = outer.at(HEAD);
    QCOMPARE(inner.size(), std::size_t(ELEMENTS));
    QCOMPARE(check(inner, ELEMENTS, 1), -1);
    const JsonRef object = parsed->at(1);
    QCOMPARE(object.size(), std::size_t(MEMBERS));
    int wrong = -1;
    for (int i = 0; i < MEMBERS && wrong < 0; ++i) {
        // Place 1 is checked by name only, as its value is now a string; the last line looks at
        // that.
        if (object.memberName(std::size_t(i)) != std::to_string(i)
            || (i != 1 && object.memberValue(std::size_t(i)).toDouble(0.5) != -i))
            wrong = i;
    }
    QCOMPARE(wrong, -1);
    QCOMPARE(object["1"].stringView(), std::string_view("last"));
}

void TestJson::dump_layout()
{
    // Covers the special points of the layout: empty containers stay on one line, 1 and 1.0 remain
    // distinct, and the solidus is not escaped while quote and backslash are.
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
}

// The texts nlohmann's writer gave for these values (its layout rule checked by hand), so files
// written before are written back the same; in the row marked "was" its digits were longer than
// needed, and the shortest ones are written now.
void TestJson::writes_numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    QTest::newRow("whole") << 100.0 << QByteArray("100.0");
    QTest::newRow("fraction") << -1234.5 << QByteArray("-1234.5");
    QTest::newRow("0.1") << 0.1 << QByteArray("0.1");
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("price") << 61234.56 << QByteArray("61234.56");
    // Fixed notation reaches up to 15 digits before the point. The next two rows, at 16 digits,
    // switch to an exponent.
    QTest::newRow("15 digits, whole") << 999999999999999.0 << QByteArray("999999999999999.0");
    QTest::newRow("1e15") << 1e15 << QByteArray("1e+15");
    QTest::newRow("16 digits") << 1234567890123456.0 << QByteArray("1.234567890123456e+15");
    QTest::newRow("1e-4") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("below 1e-3") << 0.00012345 << QByteArray("0.00012345");
    // At the lower end 0.0001 is still written out and 1e-5 is not. The exponent has at least two
    // digits, so it appears as e-05.
    QTest::newRow("1e-5") << 1e-5 << QByteArray("1e-05");
    QTest::newRow("-1.5e-7") << -1.5e-7 << QByteArray("-1.5e-07");
    QTest::newRow("1e100") << 1e100 << QByteArray("1e+100");
    QTest::newRow("largest") << 1.7976931348623157e308 << QByteArray("1.7976931348623157e+308");
    QTest::newRow("smallest normal") << 2.2250738585072014e-308 << QByteArray("2.2250738585072014e-308");
    QTest::newRow("smallest") << 5e-324 << QByteArray("5e-324");
    // Both spellings read back as the same double; the writer gives the one with fewer digits.
    QTest::newRow("shortest digits (was 9.999999999999999e+22)") << 1e23 << QByteArray("1e+23");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QByteArray("NaN");
    QTest::newRow("Infinity") << std::numeric_limits<double>::infinity() << QByteArray("Infinity");
    QTest::newRow("-Infinity") << -std::numeric_limits<double>::infinity() << QByteArray("-Infinity");
}

void TestJson::writes_numbers()
{
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    std::string written;
    append_json_number(written, value);
    QCOMPARE(QByteArray::fromStdString(written), text);
    // It reads back as the same double, and a document holding it is written the same way.
    const auto parsed = parse_json(written);
    // The kind matters: if 100.0 were written as 100, it would come back as an integer.
    QVERIFY(parsed && parsed->raw()->kind == JsonNode::Kind::Double);
    const double back = parsed->toDouble();
    // For NaN it is enough that a NaN comes back, since the text has no room for its bits. For
    // other values the bytes must match, which also covers -0.0.
    QVERIFY2(std::isnan(value) ? std::isnan(back) : std::memcmp(&back, &value, sizeof back) == 0, written.c_str());
    QCOMPARE(dump_json(*parsed), written);
}

void TestJson::writes_strings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QByteArray("plain") << QByteArray(R"("plain")");
    // The solidus goes out as it is. JSON permits escaping it but does not ask for it.
    QTest::newRow("quote, backslash, solidus") << QByteArray(R"(q"\/)") << QByteArray(R"("q\"\\/")");
    QTest::newRow("short escapes") << QByteArray("\b\f\n\r\t") << QByteArray(R"("\b\f\n\r\t")");
    // Control characters without a short escape take the form with four hex digits, in lower case.
    QTest::newRow("other controls") << QByteArray("\x01\x1f") << QByteArray(R"("\u0001\u001f")");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << QByteArray(R"("a\u0000b")");
    QTest::newRow("DEL as itself") << QByteArray("\x7f") << QByteArray("\"\x7f\"");
    QTest::newRow("UTF-8 as itself") << QByteArray("日本語 ñ") << QByteArray("\"日本語 ñ\"");
}

void TestJson::writes_strings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    std::string written;
    append_json_string(written, bytes.toStdString());
    QCOMPARE(QByteArray::fromStdString(written), text);
    const auto parsed = parse_json(written);
    QVERIFY(parsed);
    // The view is built with an explicit size, so the row with a NUL is compared to its end and
    // not just up to the NUL.
    QCOMPARE(parsed->stringView(), std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

void TestJson::lone_surrogates_kept_when_asked_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("bytes");  // the string as read
    QTest::addColumn<QByteArray>("written");  // the string as written back
    // A kept surrogate is stored by the three-byte pattern of UTF-8 although it is not valid
    // there: D800 splits into D, 20 and 00, giving ED A0 80.
    QTest::newRow("lone high") << QByteArray(R"(["\ud800"])") << QByteArray("\xED\xA0\x80")
                               << QByteArray(R"("\ud800")");
    QTest::newRow("lone low, then text") << QByteArray(R"(["\udfffx"])") << QByteArray("\xED\xBF\xBFx")
                                         << QByteArray(R"("\udfffx")");
    // The expected bytes are written as two literals because A is a hex digit: joined to the
    // escape before it, it would be read as part of that escape.
    QTest::newRow("high, then a letter") << QByteArray(R"(["\udbc0\u0041"])")
                                         << QByteArray("\xED\xAF\x80"
                                                       "A")
                                         << QByteArray(R"("\udbc0A")");
    // The case of the digits is not remembered; the writer gives them in lower case.
    QTest::newRow("upper-case digits") << QByteArray(R"(["\uDABC"])") << QByteArray("\xED\xAA\xBC")
                                       << QByteArray(R"("\udabc")");
    // A pair needs the high half first. In this order the two stay apart, and so three bytes each.
    QTest::newRow("low, then high") << QByteArray(R"(["\udc00\ud800"])") << QByteArray("\xED\xB0\x80\xED\xA0\x80")
                                    << QByteArray(R"("\udc00\ud800")");
    // A pair is still one character.
    QTest::newRow("pair") << QByteArray(R"(["\udbff\udfff"])") << QByteArray("\xF4\x8F\xBF\xBF")
                          << QByteArray("\"\xF4\x8F\xBF\xBF\"");
}

void TestJson::lone_surrogates_kept_when_asked()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, written);
    std::string error;
    const auto parsed = parse_json(document.toStdString(), LoneSurrogates::Keep, &error);
    QVERIFY2(parsed, error.c_str());
    // The view does not own its characters, so parsed has to stay in scope until the last
    // comparison with it.
    const std::string_view read = parsed->at(0).stringView();
    QCOMPARE(QByteArray(read.data(), qsizetype(read.size())), bytes);
    std::string out;
    append_json_string(out, read);
    QCOMPARE(QByteArray::fromStdString(out), written);
    // What is written back reads back the same.
    const auto again = parse_json("[" + out + "]", LoneSurrogates::Keep);
    // The text in out is again an escape, so it is read back under the same Keep setting; the
    // default would refuse a lone one.
    QVERIFY(again);
    QCOMPARE(again->at(0).stringView(), read);
    // As a member name too.
    const auto named = parse_json("{" + out + ": 1}", LoneSurrogates::Keep);
    QVERIFY(named);
    // Names take the same path as values here: kept when read, and escaped again when written.
    QCOMPARE(named->memberName(0), read);
    QCOMPARE(QByteArray::fromStdString(dump_json(*named)), "{\n  " + written + ": 1\n}");
    // Surrogates as bytes in the text are never UTF-8, kept or not.
    if (bytes.contains('\xED'))
        QVERIFY(!parse_json("[\"" + bytes.toStdString() + "\"]", LoneSurrogates::Keep));
}

// What tells a re-published file with unchanged content from news: layout does not count,
// every value, kind and member order does.
void TestJson::same_content_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("identical") << QByteArray(R"({"a":[1,2.5,"x",null,true]})")
                               << QByteArray(R"({"a":[1,2.5,"x",null,true]})") << true;
    QTest::newRow("white space") << QByteArray(R"({"a": [1, 2]})") << QByteArray("{\n \"a\":[1,2]\n}") << true;
    QTest::newRow("escape of the same text") << QByteArray(R"(["\u0041"])") << QByteArray(R"(["A"])") << true;
    // NaN == NaN is false, so numbers cannot simply be compared with ==, or an unchanged file
    // would look changed.
    QTest::newRow("NaN and NaN") << QByteArray("[NaN]") << QByteArray("[NaN]") << true;
    QTest::newRow("last duplicate wins") << QByteArray(R"({"a":1,"a":2})") << QByteArray(R"({"a":2})") << true;
    QTest::newRow("one number differs") << QByteArray(R"({"a":[1,2.5]})") << QByteArray(R"({"a":[1,2.6]})") << false;
    QTest::newRow("integer and double") << QByteArray("[1]") << QByteArray("[1.0]") << false;
    // These compare equal with ==, yet they are written differently and count as different
    // content.
    QTest::newRow("zero and minus zero") << QByteArray("[0.0]") << QByteArray("[-0.0]") << false;
    QTest::newRow("text differs") << QByteArray(R"(["ab"])") << QByteArray(R"(["ac"])") << false;
    QTest::newRow("member order") << QByteArray(R"({"a":1,"b":2})") << QByteArray(R"({"b":2,"a":1})") << false;
    QTest::newRow("member name") << QByteArray(R"({"a":1})") << QByteArray(R"({"b":1})") << false;
    QTest::newRow("one more element") << QByteArray("[1,2]") << QByteArray("[1,2,3]") << false;
    QTest::newRow("array and object") << QByteArray("[]") << QByteArray("{}") << false;
    // Both integers have the same nearest double, as doubles of this size are more than 10^13
    // apart. Only a comparison of the digits tells them apart.
    QTest::newRow("big integers") << QByteArray("[123456789012345678901234567890]")
                                  << QByteArray("[123456789012345678901234567891]") << false;
    QTest::newRow("deep, last leaf differs")
        << QByteArray(R"([[[[{"x":[true]}]]]])") << QByteArray(R"([[[[{"x":[false]}]]]])") << false;
}

void TestJson::same_content()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    const std::optional<JsonRef> left = parse_json(a.toStdString());
    const std::optional<JsonRef> right = parse_json(b.toStdString());
    QVERIFY(left && right);
    // Both directions are tried, since a comparison that walked just the left side could miss an
    // extra element on the right.
    QCOMPARE(same_json(*left, *right), same);
    QCOMPARE(same_json(*right, *left), same);
    QVERIFY(same_json(*left, *left));
    // A parsed document is never the same as an absent one, which a default handle stands for.
    QVERIFY(!same_json(*left, JsonRef{}));
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc include
// after it is needed because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
