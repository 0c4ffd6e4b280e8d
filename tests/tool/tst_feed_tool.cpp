// vantrel-feed keygen/seal/open/sample, driven as a separate process.
#include "feed_runner.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The factor phrases exactly as the publisher writes them.
const QStringList FACTOR_TABLE = {
    QStringLiteral(u"テクニカル指標の自律的な推移"),
    QStringLiteral(u"下降チャネル下限のブレイクアウト(下落加速)"),
    QStringLiteral(u"上昇チャネル上限のブレイクアウト(買い過熱)"),
    QStringLiteral(u"トレンドチャネル上限(+2σ)からの調整"),
    QStringLiteral(u"トレンドチャネル下限(-2σ)からの反発"),
    QStringLiteral(u"主要ニュース(好材料)の影響"),
    QStringLiteral(u"主要ニュース(悪材料)の影響"),
    QStringLiteral(u"上値抵抗線(レジスタンス)での反落"),
    QStringLiteral(u"下値支持線(サポート)での反発"),
    QStringLiteral(u"直近の強い上昇モメンタム"),
    QStringLiteral(u"直近の急落トレンド継続"),
};

// A valid key whose standard-alphabet spelling would be all '/': only the URL-safe form may pass.
const QByteArray ALL_ONES_KEY_URLSAFE = QByteArray(32, '\xff').toBase64(QByteArray::Base64UrlEncoding);
const QByteArray ALL_ONES_KEY_STANDARD = QByteArray(32, '\xff').toBase64();

QJsonArray read_vectors(const char *name)
{
    QFile file(QStringLiteral(VANTREL_SOURCE_DIR "/tests/data/fernet/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

QJsonObject parse_object(const QByteArray &text)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

std::vector<double> numbers(const QJsonValue &value)
{
    std::vector<double> out;
    for (const auto &item : value.toArray())
        out.push_back(item.isDouble() ? item.toDouble() : std::nan(""));
    return out;
}

quint64 token_timestamp(const QByteArray &token)
{
    const auto decoded = QByteArray::fromBase64Encoding(token.trimmed(), QByteArray::Base64UrlEncoding
                                                                             | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 9)
        return 0;
    quint64 ts = 0;
    for (int i = 1; i < 9; ++i)
        ts = (ts << 8) | static_cast<unsigned char>(decoded.decoded.at(i));
    return ts;
}

}  // namespace

class TestFeedTool final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void open_public_vectors_data();
    void open_public_vectors();
    void open_failures_data();
    void open_failures();
    void open_json_prints_the_reader_s_view();
    void seal_round_trip_is_byte_exact();
    void seal_time_data();
    void seal_time();
    void keygen_gives_distinct_usable_keys();
    void sample_history_is_consistent();
    void sample_is_deterministic_per_seed();
    void sample_latest_is_the_newest_history_record();
    void sample_options_data();
    void sample_options();

private:
    QString write_file(const QString &name, const QByteArray &bytes);
    QTemporaryDir m_dir;
    QString m_key_file;
};

QString TestFeedTool::write_file(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestFeedTool::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(feed_tool_path()), qPrintable(feed_tool_path()));
    const auto key = run_feed({QStringLiteral("keygen")});
    QCOMPARE(key.exitCode, 0);
    m_key_file = write_file(QStringLiteral("key"), key.out);
}

void TestFeedTool::open_public_vectors_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QByteArray>("plaintext");

    const auto verify = read_vectors("verify.json");
    const auto invalid = read_vectors("invalid.json");
    QVERIFY(!verify.isEmpty() && !invalid.isEmpty());
    for (const auto &v : verify) {
        const auto o = v.toObject();
        QTest::addRow("verify: %s", qPrintable(o[QStringLiteral("src")].toString()))
            << o[QStringLiteral("secret")].toString().toLatin1() << o[QStringLiteral("token")].toString().toLatin1() << 0
            << o[QStringLiteral("src")].toString().toUtf8();
    }
    for (const auto &v : invalid) {
        const auto o = v.toObject();
        const QString desc = o[QStringLiteral("desc")].toString();
        // These two are wrong only against a clock; a reader without a time-to-live accepts them.
        const bool clock_only = desc.startsWith(QLatin1String("far-future TS")) || desc == QLatin1String("expired TTL");
        QTest::addRow("invalid: %s", qPrintable(desc))
            << o[QStringLiteral("secret")].toString().toLatin1() << o[QStringLiteral("token")].toString().toLatin1()
            << (clock_only ? 0 : 1) << QByteArray();
    }
}

void TestFeedTool::open_public_vectors()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, token);
    QFETCH(int, exit_code);
    QFETCH(QByteArray, plaintext);

    const QString key_file = write_file(QStringLiteral("vector_key"), secret + "\n");
    const auto result = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, "  " + token + "\r\n");
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exit_code);
    QCOMPARE(result.out, plaintext);
    if (exit_code != 0)
        QVERIFY(!result.err.isEmpty());
}

void TestFeedTool::open_failures_data()
{
    QTest::addColumn<QByteArray>("key_text");  // "<none>": no key file at all
    QTest::addColumn<QStringList>("extra_args");
    QTest::addColumn<QByteArray>("plaintext");  // sealed with the fixture key unless "<token>" is given
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<int>("exit_code");

    const QByteArray hello = "hello";
    QTest::newRow("missing key file") << QByteArray("<none>") << QStringList() << hello << QByteArray() << 2;
    QTest::newRow("key of 31 bytes") << QByteArray(31, 'k').toBase64(QByteArray::Base64UrlEncoding) << QStringList()
                                     << hello << QByteArray() << 2;
    QTest::newRow("key in the standard alphabet") << ALL_ONES_KEY_STANDARD << QStringList() << hello << QByteArray() << 2;
    QTest::newRow("key file of junk") << QByteArray("not a key at all") << QStringList() << hello << QByteArray() << 2;
    QTest::newRow("empty key file") << QByteArray() << QStringList() << hello << QByteArray() << 2;
    QTest::newRow("bad key and bad token") << QByteArray("short") << QStringList() << QByteArray() << QByteArray("junk")
                                           << 2;
    QTest::newRow("other valid key") << ALL_ONES_KEY_URLSAFE << QStringList() << hello << QByteArray() << 1;
    QTest::newRow("token with a blank inside") << QByteArray("<fixture>") << QStringList() << QByteArray()
                                               << QByteArray("gAAAAAAdwJ6w AAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_"
                                                             "5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==")
                                               << 1;
    QTest::newRow("empty input") << QByteArray("<fixture>") << QStringList() << QByteArray() << QByteArray(" \n") << 1;
    QTest::newRow("json: not JSON") << QByteArray("<fixture>") << QStringList{QStringLiteral("--json")}
                                    << QByteArray("{\"a\": 1,}") << QByteArray() << 2;
    QTest::newRow("json: bad UTF-8") << QByteArray("<fixture>") << QStringList{QStringLiteral("--json")}
                                     << QByteArray("\"\xff\"") << QByteArray() << 2;
    QTest::newRow("unknown option") << QByteArray("<fixture>") << QStringList{QStringLiteral("--ttl=60")} << hello
                                    << QByteArray() << 2;
    QTest::newRow("key on the command line is refused")
        << QByteArray("<fixture>") << QStringList{QStringLiteral("--key"), QString::fromLatin1(ALL_ONES_KEY_URLSAFE)}
        << hello << QByteArray() << 2;
}

void TestFeedTool::open_failures()
{
    QFETCH(QByteArray, key_text);
    QFETCH(QStringList, extra_args);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, token);
    QFETCH(int, exit_code);

    if (token.isEmpty()) {
        const auto sealed = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, plaintext);
        QCOMPARE(sealed.exitCode, 0);
        token = sealed.out;
    }
    QString key_file = m_key_file;
    if (key_text == "<none>")
        key_file = m_dir.filePath(QStringLiteral("no-such-key"));
    else if (key_text != "<fixture>")
        key_file = write_file(QStringLiteral("case_key"), key_text);

    const auto result = run_feed(QStringList{QStringLiteral("open"), QStringLiteral("--key-file"), key_file} + extra_args,
                                 token);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exit_code);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!result.err.isEmpty());
    // A failure message never repeats the key it was given.
    if (key_text.size() > 8 && key_text != "<fixture>")
        QVERIFY(!result.err.contains(key_text));
}

void TestFeedTool::open_json_prints_the_reader_s_view()
{
    const QByteArray plaintext = "{\"x\": NaN, \"y\": [Infinity, -Infinity], \"x\": 2.5, \"z\": \"\xc3\xa9\"}";
    const auto sealed = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, plaintext);
    QCOMPARE(sealed.exitCode, 0);
    const auto opened = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file, QStringLiteral("--json")},
                                 sealed.out);
    QCOMPARE(opened.exitCode, 0);
    // The repeated member keeps its last value at the place of the first.
    QCOMPARE(opened.out, QByteArray("{\n  \"x\": 2.5,\n  \"y\": [\n    Infinity,\n    -Infinity\n  ],\n"
                                    "  \"z\": \"\xc3\xa9\"\n}\n"));

    const auto with_nan = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, "[NaN]");
    const auto nan_out = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file, QStringLiteral("--json")},
                                  with_nan.out);
    QCOMPARE(nan_out.exitCode, 0);
    QCOMPARE(nan_out.out, QByteArray("[\n  NaN\n]\n"));
}

void TestFeedTool::seal_round_trip_is_byte_exact()
{
    QByteArray every_byte;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b)
            every_byte.append(static_cast<char>(b));
    }
    every_byte.append("\r\n\r\n\x1a");
    const auto sealed = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, every_byte);
    QCOMPARE(sealed.exitCode, 0);
    QVERIFY(sealed.out.endsWith('\n'));
    const auto opened = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file}, sealed.out);
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, every_byte);

    const auto empty = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, {});
    QCOMPARE(empty.exitCode, 0);
    const auto empty_open = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file}, empty.out);
    QCOMPARE(empty_open.exitCode, 0);
    QCOMPARE(empty_open.out, QByteArray());
}

void TestFeedTool::seal_time_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint64>("timestamp");

    QTest::newRow("zero") << QStringLiteral("0") << true << quint64(0);
    QTest::newRow("a day in 2023") << QStringLiteral("1700000000") << true << quint64(1700000000);
    QTest::newRow("largest") << QStringLiteral("18446744073709551615") << true << quint64(18446744073709551615ULL);
    QTest::newRow("leading zeros") << QStringLiteral("0007") << true << quint64(7);
    QTest::newRow("one past the largest") << QStringLiteral("18446744073709551616") << false << quint64(0);
    QTest::newRow("far too large") << QStringLiteral("99999999999999999999") << false << quint64(0);
    QTest::newRow("negative") << QStringLiteral("-1") << false << quint64(0);
    QTest::newRow("plus sign") << QStringLiteral("+5") << false << quint64(0);
    QTest::newRow("leading blank") << QStringLiteral(" 5") << false << quint64(0);
    QTest::newRow("unit") << QStringLiteral("5s") << false << quint64(0);
    QTest::newRow("hex") << QStringLiteral("0x10") << false << quint64(0);
    QTest::newRow("empty") << QString() << false << quint64(0);
}

void TestFeedTool::seal_time()
{
    QFETCH(QString, time);
    QFETCH(bool, accepted);
    QFETCH(quint64, timestamp);

    const auto sealed = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file,
                                  QStringLiteral("--time=") + time},
                                 "payload");
    QCOMPARE(sealed.exitCode, accepted ? 0 : 2);
    if (!accepted) {
        QCOMPARE(sealed.out, QByteArray());
        return;
    }
    QCOMPARE(token_timestamp(sealed.out), timestamp);
    const auto opened = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file}, sealed.out);
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, QByteArray("payload"));
}

void TestFeedTool::keygen_gives_distinct_usable_keys()
{
    const auto a = run_feed({QStringLiteral("keygen")});
    const auto b = run_feed({QStringLiteral("keygen")});
    QCOMPARE(a.exitCode, 0);
    QVERIFY(a.out.endsWith('\n'));
    QCOMPARE(a.out.trimmed().size(), 44);
    QVERIFY(a.out != b.out);
    const auto bytes = QByteArray::fromBase64Encoding(a.out.trimmed(), QByteArray::Base64UrlEncoding
                                                                            | QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(bytes);
    QCOMPARE(bytes.decoded.size(), 32);
    QCOMPARE(run_feed({QStringLiteral("keygen"), QStringLiteral("--extra")}).exitCode, 2);
}

void TestFeedTool::sample_history_is_consistent()
{
    const auto result = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("42")});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject history = parse_object(result.out);
    QCOMPARE(history.size(), 30);

    const QStringList dates = history.keys();
    const QSet<QString> phrases(FACTOR_TABLE.begin(), FACTOR_TABLE.end());
    std::vector<double> previous_closes;
    int with_several_factors = 0;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        const QString &date = dates[i];
        const QDate day = QDate::fromString(date, Qt::ISODate);
        QVERIFY2(day.isValid() && date.size() == 10, qPrintable(date));
        if (i > 0)
            QCOMPARE(QDate::fromString(dates[i - 1], Qt::ISODate).daysTo(day), 1);

        const QJsonObject r = history[date].toObject();
        QCOMPARE(r[QStringLiteral("date")].toString(), date);
        const auto closes = numbers(r[QStringLiteral("price_history")].toObject()[QStringLiteral("close")]);
        QVERIFY2(closes.size() >= 60 && closes.size() <= 250, qPrintable(date));
        for (const double c : closes)
            QVERIFY2(c >= 10000.0 && c < 100000.0, qPrintable(QString::number(c)));
        const double last = closes.back();
        QCOMPARE(r[QStringLiteral("current_price")].toDouble(), last);
        // Each day's window is the previous day's moved on by one new close.
        if (!previous_closes.empty())
            QVERIFY(std::equal(previous_closes.begin() + 1, previous_closes.end(), closes.begin()));
        previous_closes = closes;

        const QJsonObject mc = r[QStringLiteral("mc")].toObject();
        const auto rep = numbers(mc[QStringLiteral("rep")]);
        const auto l50 = numbers(mc[QStringLiteral("l50")]);
        const auto u50 = numbers(mc[QStringLiteral("u50")]);
        const auto l90 = numbers(mc[QStringLiteral("l90")]);
        const auto u90 = numbers(mc[QStringLiteral("u90")]);
        QVERIFY(rep.size() >= 10 && rep.size() <= 30);
        QVERIFY(l50.size() == rep.size() && u50.size() == rep.size() && l90.size() == rep.size()
                && u90.size() == rep.size());
        for (std::size_t s = 0; s < rep.size(); ++s) {
            QVERIFY2(l90[s] <= l50[s] && l50[s] <= rep[s] && rep[s] <= u50[s] && u50[s] <= u90[s],
                     qPrintable(QStringLiteral("%1 step %2").arg(date).arg(s)));
            QVERIFY(l90[s] < u90[s]);
        }
        // A simulated forecast fans out: the uncertainty grows with the horizon.
        QVERIFY(u90.back() - l90.back() > 1.5 * (u90.front() - l90.front()));
        QCOMPARE(r[QStringLiteral("target_price")].toDouble(), rep.back());

        QVERIFY(r[QStringLiteral("resistance")].toDouble() > last);
        QVERIFY(r[QStringLiteral("support")].toDouble() < last);
        const QString trend = r[QStringLiteral("trend")].toString();
        QVERIFY(trend == QLatin1String("UP") || trend == QLatin1String("DOWN"));
        QCOMPARE(trend == QLatin1String("UP"), rep.back() >= last);
        const QString regime = r[QStringLiteral("market_regime")].toString();
        QVERIFY2(QStringList({QStringLiteral("Trending"), QStringLiteral("Range"), QStringLiteral("Volatile")}).contains(regime),
                 qPrintable(regime));
        QVERIFY(r[QStringLiteral("is_squeeze")].isBool());
        QVERIFY(r[QStringLiteral("divergence_pct")].isDouble());
        QVERIFY(r[QStringLiteral("reg_sigma")].isDouble());

        const QStringList pieces = r[QStringLiteral("factor")].toString().split(QLatin1Char('/'));
        QVERIFY(pieces.size() >= 1 && pieces.size() <= 3);
        for (const auto &piece : pieces)
            QVERIFY2(phrases.contains(piece), qPrintable(piece));
        QCOMPARE(QSet<QString>(pieces.begin(), pieces.end()).size(), pieces.size());
        with_several_factors += pieces.size() > 1;
    }
    QVERIFY(with_several_factors > 0);
}

void TestFeedTool::sample_is_deterministic_per_seed()
{
    const QStringList seven = {QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("7")};
    const auto a = run_feed(seven);
    const auto b = run_feed(seven);
    const auto c = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("8")});
    QCOMPARE(a.exitCode, 0);
    QCOMPARE(a.out, b.out);
    QVERIFY(a.out != c.out);

    // Without a seed the data differ from run to run and end today.
    const auto x = run_feed({QStringLiteral("sample"), QStringLiteral("--days"), QStringLiteral("3")});
    const auto y = run_feed({QStringLiteral("sample"), QStringLiteral("--days"), QStringLiteral("3")});
    QVERIFY(x.out != y.out);
    const QString newest = parse_object(x.out).keys().constLast();
    const QDate today = QDateTime::currentDateTimeUtc().date();
    QVERIFY2(newest == today.toString(Qt::ISODate) || newest == today.addDays(-1).toString(Qt::ISODate),
             qPrintable(newest));
}

void TestFeedTool::sample_latest_is_the_newest_history_record()
{
    const auto history = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("99"),
                                   QStringLiteral("--days"), QStringLiteral("12")});
    const auto latest = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("99"),
                                  QStringLiteral("--days=12"), QStringLiteral("--latest")});
    QCOMPARE(latest.exitCode, 0);
    const QJsonObject doc = parse_object(history.out);
    QCOMPARE(doc.size(), 12);
    const QJsonObject record = parse_object(latest.out);
    QVERIFY(!record.isEmpty());
    QCOMPARE(record, doc[doc.keys().constLast()].toObject());
}

void TestFeedTool::sample_options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("days");  // -1: refused with status 2

    QTest::newRow("default") << QStringList() << 30;
    QTest::newRow("one day") << QStringList{QStringLiteral("--days"), QStringLiteral("1")} << 1;
    QTest::newRow("a year") << QStringList{QStringLiteral("--days"), QStringLiteral("365")} << 365;
    QTest::newRow("zero days") << QStringList{QStringLiteral("--days"), QStringLiteral("0")} << -1;
    QTest::newRow("word") << QStringList{QStringLiteral("--days"), QStringLiteral("ten")} << -1;
    QTest::newRow("bad seed") << QStringList{QStringLiteral("--seed"), QStringLiteral("-3")} << -1;
    QTest::newRow("stray word") << QStringList{QStringLiteral("latest")} << -1;
}

void TestFeedTool::sample_options()
{
    QFETCH(QStringList, args);
    QFETCH(int, days);
    const auto result = run_feed(QStringList{QStringLiteral("sample"), QStringLiteral("--seed=5")} + args);
    QCOMPARE(result.exitCode, days < 0 ? 2 : 0);
    if (days >= 0)
        QCOMPARE(parse_object(result.out).size(), days);
    else
        QCOMPARE(result.out, QByteArray());
}

QTEST_GUILESS_MAIN(TestFeedTool)
#include "tst_feed_tool.moc"
