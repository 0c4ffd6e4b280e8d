// Typed reading of AnalysisRecord members: defaults for absent members, null, and wrong types.

#include "core/record.h"
#include "support/json_fixture.h"

#include <QTest>

#include <cmath>

using namespace vantrel;
using vantrel::testing::parse_fixture;

namespace {

// Compares element by element, NaN equal to NaN.
bool same(const std::vector<double> &a, const std::vector<double> &b)
{
    // Sizes must match first, as the loop indexes `b` with the positions of `a`. Two empty vectors
    // are equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // NaN compares unequal to itself, so the second half is needed: {1, NaN} matches {1, NaN},
        // but {1, NaN} does not match {1, 3}.
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    }
    return true;
}

// Serves as the expected value in scalars_data() and arrays_data(); a check against it needs
// isnan(), since == with it is false.
const double NaN = std::nan("");

}  // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scalars_data();
    void scalars();
    void levels_data();
    void levels();
    void arrays_data();
    void arrays();
};

void TestRecord::scalars_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("date");
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("squeeze");

    QTest::newRow("all present") << QByteArray(R"({"date":"2024-05-01","current_price":64000.5,"is_squeeze":true})")
                                 << QStringLiteral("2024-05-01") << 64000.5 << true;
    QTest::newRow("empty record") << QByteArray("{}") << QStringLiteral("--") << 0.0 << false;
    QTest::newRow("null everywhere") << QByteArray(R"({"date":null,"current_price":null,"is_squeeze":null})")
                                     << QStringLiteral("--") << 0.0 << false;
    // No conversion between JSON types: the text "64000" is not a price and the text "true" is not
    // a flag, so both give the same defaults as absent members.
    QTest::newRow("wrong types") << QByteArray(R"({"date":5,"current_price":"64000","is_squeeze":"true"})")
                                 << QStringLiteral("--") << 0.0 << false;
    // A NaN written in the record is a number that was read, not a missing one, so it comes back
    // as NaN and not as the default 0.
    QTest::newRow("NaN price") << QByteArray(R"({"current_price":NaN,"is_squeeze":false})") << QStringLiteral("--")
                               << NaN << false;
    // With a repeated name the last value counts: "b" over "a", and -Infinity over 1.
    QTest::newRow("negative infinity, repeated name")
        << QByteArray(R"({"date":"a","current_price":1,"date":"b","current_price":-Infinity})") << QStringLiteral("b")
        << -HUGE_VAL << false;
    QTest::newRow("not an object") << QByteArray("[1,2]") << QStringLiteral("--") << 0.0 << false;
}

void TestRecord::scalars()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, date);
    QFETCH(double, price);
    QFETCH(bool, squeeze);

    const JsonRef rec = parse_fixture(json.constData());
    QCOMPARE(record::text(rec, "date", QStringLiteral("--")), date);
    const double got = record::number(rec, "current_price");
    // Exact equality covers the infinity row; the isnan() pair covers the NaN row, which == alone
    // would fail. The message shows the value read.
    QVERIFY2(got == price || (std::isnan(got) && std::isnan(price)), qPrintable(QString::number(got)));
    QCOMPARE(record::flag(rec, "is_squeeze"), squeeze);
}

void TestRecord::levels_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("has_resistance");
    QTest::addColumn<double>("resistance");

    QTest::newRow("number") << QByteArray(R"({"resistance":70000})") << true << 70000.0;
    // The 0.0 in rows without a level is filler: levels() compares the value only when one is
    // expected.
    QTest::newRow("null") << QByteArray(R"({"resistance":null})") << false << 0.0;
    QTest::newRow("absent") << QByteArray("{}") << false << 0.0;
    QTest::newRow("text") << QByteArray(R"({"resistance":"70000"})") << false << 0.0;
}

void TestRecord::levels()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, has_resistance);
    QFETCH(double, resistance);

    // An optional keeps "no level" apart from a level of 0, a difference that record::number()
    // with its default of 0 cannot show.
    const auto level = record::level(parse_fixture(json.constData()), "resistance");
    QCOMPARE(level.has_value(), has_resistance);
    // Dereferencing an empty optional is undefined, so the value is compared only in the row that
    // has one.
    if (has_resistance)
        QCOMPARE(*level, resistance);
}

void TestRecord::arrays_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::vector<double>>("close");
    QTest::addColumn<std::vector<double>>("rep");
    QTest::addColumn<std::vector<double>>("u90");

    QTest::newRow("full") << QByteArray(R"({"price_history":{"close":[1,2.5,3]},"mc":{"rep":[4,5],"u90":[6,7]}})")
                          << std::vector<double>{1, 2.5, 3} << std::vector<double>{4, 5} << std::vector<double>{6, 7};
    // Each element that is no number becomes NaN at its own index, so the 3 stays at index 5 and
    // positions still line up. The nested [2] counts as one element and is not flattened.
    QTest::newRow("non-numbers keep their place")
        << QByteArray(R"({"price_history":{"close":[1,"x",null,NaN,[2],3]},"mc":{"rep":[true]}})")
        << std::vector<double>{1, NaN, NaN, NaN, NaN, 3} << std::vector<double>{NaN} << std::vector<double>{};
    QTest::newRow("absent") << QByteArray("{}") << std::vector<double>{} << std::vector<double>{}
                            << std::vector<double>{};
    QTest::newRow("null arrays") << QByteArray(R"({"price_history":{"close":null},"mc":{"rep":null}})")
                                 << std::vector<double>{} << std::vector<double>{} << std::vector<double>{};
    QTest::newRow("wrong containers") << QByteArray(R"({"price_history":[1,2],"mc":"none"})") << std::vector<double>{}
                                      << std::vector<double>{} << std::vector<double>{};
    // An object whose member name looks like an index is still no array, so it reads as empty.
    QTest::newRow("array where object expected")
        << QByteArray(R"({"price_history":{"close":{"0":1}}})") << std::vector<double>{} << std::vector<double>{}
        << std::vector<double>{};
}

void TestRecord::arrays()
{
    QFETCH(QByteArray, json);
    QFETCH(std::vector<double>, close);
    QFETCH(std::vector<double>, rep);
    QFETCH(std::vector<double>, u90);

    const JsonRef rec = parse_fixture(json.constData());
    // Goes through same() because plain vector equality would fail on the rows with NaN.
    QVERIFY(same(record::closes(rec), close));
    const record::Forecast fc = record::forecast(rec);
    QVERIFY(same(fc.rep, rep));
    QVERIFY(same(fc.u90, u90));
    // No row gives l50 or u50, so both must stay empty even when rep and u90 are filled.
    QVERIFY(fc.l50.empty() && fc.u50.empty());
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
