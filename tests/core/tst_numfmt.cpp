/*
 * Checks that number formatting and the number fields of translated texts give the same output
 * whatever decimal separator the C library uses. A global data table supplies the locale, so each
 * test table runs once per locale against the same expected strings. Before a row, init() switches
 * the process locale, and cleanup() puts the saved one back afterwards. The translation catalogue
 * is process-wide state: it is installed once before the tables run and cleared after the last.
 */
#include "core/i18n.h"
#include "core/numfmt.h"

#include <QTest>

#include <clocale>
#include <limits>

using namespace vantrel;

// Lets TrValue travel through QtTest's table columns, which store their cells by meta-type.
Q_DECLARE_METATYPE(TrValue)

namespace {

// QApplication takes LC_NUMERIC from the desktop; under this one the C library writes "0,12".
// scripts/test.sh builds it with localedef and points LOCPATH at it for its locale run.
constexpr char COMMA_LOCALE[] = "de_DE.UTF-8";

// The 309 digits of the largest double.
const QString DBL_MAX_DIGITS =
    QStringLiteral("179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766"
                   "878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328"
                   "944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881"
                   "250404026184124858368");

// The exact binary value of 0.1.
const QString TENTH_EXACT = QStringLiteral("0.1000000000000000055511151231257827021181583404541015625");

}  // namespace

class TestNumfmt final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void formats_data();
    void formats();
    void fixed_and_grouping_data();
    void fixed_and_grouping();
    void long_forms_data();
    void long_forms();
    void catalogue_fields_data();
    void catalogue_fields();

private:
    QByteArray m_process_locale;
};

// Every table runs in the C locale and again in a decimal-comma one.
void TestNumfmt::initTestCase_data()
{
    // This is the global table: QtTest repeats each test function for both of its rows, so a table
    // of four rows gives eight runs.
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("C") << QByteArray("C");
    QTest::newRow(COMMA_LOCALE) << QByteArray(COMMA_LOCALE);
}

void TestNumfmt::initTestCase()
{
    // Called with nullptr, setlocale only reports the current locale. The result is copied into a
    // QByteArray because a later setlocale call may overwrite the returned string.
    m_process_locale = std::setlocale(LC_ALL, nullptr);
    Catalogue catalogue;
    // The templates cover different field forms: grouping with a fixed precision, precision alone,
    // grouping alone and no format at all. The dollar sign in the price text is literal.
    catalogue[QStringLiteral("en")] = {
        {QStringLiteral("price"), QStringLiteral("Price ${price:,.0f}")},
        {QStringLiteral("ratio"), QStringLiteral("R={v:.2f}")},
        {QStringLiteral("grouped"), QStringLiteral("<{v:,}>")},
        {QStringLiteral("plain"), QStringLiteral("<{v}>")},
    };
    set_locales(catalogue);
    set_lang(QStringLiteral("en"));
}

void TestNumfmt::init()
{
    QFETCH_GLOBAL(QByteArray, locale);
    // A locale that cannot be loaded returns null and leaves the current one in force, so going on
    // would test the wrong locale. With LC_ALL set to de_DE.UTF-8 that is a failure; with LC_ALL
    // unset the same row is skipped.
    if (!std::setlocale(LC_ALL, locale.constData())) {
        // The locale run must not pass by skipping what it is there for.
        if (qgetenv("LC_ALL") == locale)
            QFAIL(qPrintable(QStringLiteral("LC_ALL asks for %1 but the C library cannot load it (LOCPATH?)")
                                 .arg(QString::fromLatin1(locale))));
        QSKIP(qPrintable(QStringLiteral("locale %1 is not installed here; scripts/test.sh builds it with "
                                        "localedef and runs the suite under it")
                             .arg(QString::fromLatin1(locale))));
    }
    // A locale that writes a point anyway could not show the fault these rows are for.
    if (locale != "C")
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
}

void TestNumfmt::cleanup()
{
    std::setlocale(LC_ALL, m_process_locale.constData());
}

void TestNumfmt::cleanupTestCase()
{
    // Leaves no test templates behind in the process-wide translation state.
    set_locales({});
    set_lang(QStringLiteral("ja"));
}

void TestNumfmt::formats_data()
{
    // The three text columns belong to format_whole_grouped, format_fixed2 and format_dollars, all
    // fed the same value.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("fixed2");
    QTest::addColumn<QString>("dollars");
    const double inf = std::numeric_limits<double>::infinity();
    // Exact binary ties go to the even neighbour; 0.135 is slightly above its decimal text.
    QTest::newRow("0.125") << 0.125 << "0"
                           << "0.12"
                           << "$0";
    QTest::newRow("0.135") << 0.135 << "0"
                           << "0.14"
                           << "$0";
    QTest::newRow("2.5") << 2.5 << "2"
                         << "2.50"
                         << "$2";
    QTest::newRow("3.5") << 3.5 << "4"
                         << "3.50"
                         << "$4";
    // Together with the next row this pins the tie rule: 1234566.5 goes down to 1,234,566 and
    // 1234567.5 goes up to 1,234,568. Rounding halves away from zero would turn the first into
    // 1,234,567.
    QTest::newRow("1234566.5") << 1234566.5 << "1,234,566"
                               << "1234566.50"
                               << "$1,234,566";
    QTest::newRow("1234567.5") << 1234567.5 << "1,234,568"
                               << "1234567.50"
                               << "$1,234,568";
    // The minus sign follows the dollar sign, and no separator may slip in between the sign and
    // the first digit.
    QTest::newRow("-1234") << -1234.0 << "-1,234"
                           << "-1234.00"
                           << "$-1,234";
    QTest::newRow("97000") << 97000.0 << "97,000"
                           << "97000.00"
                           << "$97,000";
    // Rounding adds a digit here, 999.5 becoming 1000, so separators have to be placed after
    // rounding. The row for -999999.9 checks the same carry with a sign.
    QTest::newRow("999.5") << 999.5 << "1,000"
                           << "999.50"
                           << "$1,000";
    QTest::newRow("100") << 100.0 << "100"
                         << "100.00"
                         << "$100";
    QTest::newRow("-999999.9") << -999999.9 << "-1,000,000"
                               << "-999999.90"
                               << "$-1,000,000";
    // Infinities have no digits to group and take no decimals, yet keep their sign and the dollar
    // prefix.
    QTest::newRow("-inf") << -inf << "-inf"
                          << "-inf"
                          << "$-inf";
    QTest::newRow("inf") << inf << "inf"
                         << "inf"
                         << "$inf";
    // The NaN is negated because a C library may print its sign bit as "-nan"; the expected text
    // has no sign.
    QTest::newRow("nan") << -std::numeric_limits<double>::quiet_NaN() << "nan"
                         << "nan"
                         << "$nan";
}

void TestNumfmt::formats()
{
    QFETCH(double, value);
    QFETCH(QString, whole);
    QFETCH(QString, fixed2);
    QFETCH(QString, dollars);
    QCOMPARE(format_whole_grouped(value), whole);
    QCOMPARE(format_fixed2(value), fixed2);
    QCOMPARE(format_dollars(value), dollars);
}

void TestNumfmt::fixed_and_grouping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("grouped");
    // A tie at the second decimal: .125 becomes .12, and the separators stay in the whole part.
    QTest::newRow("1234567.125 .2") << 1234567.125 << 2 << "1,234,567.12";
    QTest::newRow("-1234.5 .1") << -1234.5 << 1 << "-1,234.5";
    // This has 22 digits, more than a 64-bit integer can hold, so grouping cannot go through an
    // integer conversion.
    QTest::newRow("1e21 .0") << 1e21 << 0 << "1,000,000,000,000,000,000,000";
    QTest::newRow("0.5 .0") << 0.5 << 0 << "0";
}

void TestNumfmt::fixed_and_grouping()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, grouped);
    QCOMPARE(format_fixed(value, decimals, true), grouped);
    // Grouping finished text must agree with the grouping built into format_fixed, so both routes
    // share one expected value.
    QCOMPARE(group_thousands(format_fixed(value, decimals, false)), grouped);
}

void TestNumfmt::long_forms_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("expected");
    const double max = std::numeric_limits<double>::max();
    const QString zeros100(100, QLatin1Char('0'));
    QTest::newRow("largest double, whole") << max << 0 << DBL_MAX_DIGITS;
    // The longest text there is: sign, 309 digits, point, 100 decimals.
    QTest::newRow("-largest double, 100 decimals")
        << -max << 100 << QLatin1Char('-') + DBL_MAX_DIGITS + QLatin1Char('.') + zeros100;
    // The exact value has 55 decimals, so 45 zeros fill it up to 100. Digits taken from a
    // shortened decimal form would differ after the first seventeen or so.
    QTest::newRow("0.1 exactly, 100 decimals") << 0.1 << 100 << TENTH_EXACT + QString(45, QLatin1Char('0'));
    // A request for 150 decimals is cut to 100 and gives the same text as the row above.
    QTest::newRow("more than 100 decimals: 100") << 0.1 << 150 << TENTH_EXACT + QString(45, QLatin1Char('0'));
    // A negative count acts as 0, so 2.5 is a tie and goes to the even 2.
    QTest::newRow("negative decimals: none") << 2.5 << -3 << "2";
    // The smallest subnormal rounds to zero at two decimals, but the minus sign of the input
    // remains.
    QTest::newRow("tiny negative keeps its sign") << -5e-324 << 2 << "-0.00";
}

void TestNumfmt::long_forms()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, expected);
    QCOMPARE(format_fixed(value, decimals, false), expected);
}

void TestNumfmt::catalogue_fields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<TrValue>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("price") << "price" << TrValue(97123.37) << "Price $97,123";
    QTest::newRow("price tie to even") << "price" << TrValue(1234566.5) << "Price $1,234,566";
    QTest::newRow("price negative") << "price" << TrValue(-1234.0) << "Price $-1,234";
    QTest::newRow("ratio") << "ratio" << TrValue(0.125) << "R=0.12";
    // Grouping without a precision keeps the fraction as it is: 1234.5 gives 1,234.5, neither
    // rounded nor padded.
    QTest::newRow("grouped fraction") << "grouped" << TrValue(1234.5) << "<1,234.5>";
    // Passed as a long long, a whole number must come out without a decimal point.
    QTest::newRow("grouped whole") << "grouped" << TrValue(1234567LL) << "<1,234,567>";
    QTest::newRow("plain fraction") << "plain" << TrValue(0.5) << "<0.5>";
}

void TestNumfmt::catalogue_fields()
{
    QFETCH(QString, key);
    QFETCH(TrValue, value);
    QFETCH(QString, expected);
    // The value is passed under both names because the price template reads {price} and the others
    // read {v}; the name a template does not use must leave no trace. The vantrel:: prefix is
    // needed, since a bare tr inside this class would find QObject's own.
    QCOMPARE(vantrel::tr(key, {{QStringLiteral("price"), value}, {QStringLiteral("v"), value}}), expected);
}

QTEST_GUILESS_MAIN(TestNumfmt)
#include "tst_numfmt.moc"
