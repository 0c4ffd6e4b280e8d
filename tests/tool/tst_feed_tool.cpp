// vantrel-feed keygen/seal/open/sample, driven as a separate process.
#include "feed_runner.h"

#include "core/json.h"
#include "core/track_record.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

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
// The same 32 bytes in the other alphabet: 42 '/' characters, then '8' and '='. open_failures_data
// feeds both spellings as key files, and this one has to end in status 2 although it decodes to a
// key of the right length.
const QByteArray ALL_ONES_KEY_STANDARD = QByteArray(32, '\xff').toBase64();

// Gives an empty array when the file cannot be opened, is not JSON or holds something other than
// an array at the top. The caller has to check for that, or a data-driven test would run with no
// rows from it.
QJsonArray read_vectors(const char *name)
{
    // VANTREL_SOURCE_DIR is a string literal set by the build, joined to the next literal at
    // compile time, so the vectors are found whatever directory the test starts in.
    QFile file(QStringLiteral(VANTREL_SOURCE_DIR "/tests/data/fernet/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Malformed text and a top-level value that is not an object both give an empty object. The tests
// therefore check a size or isEmpty() on the result, which turns a parse failure into a test
// failure.
QJsonObject parse_object(const QByteArray &text)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

// Keeps one entry per array element, so positions still line up between parallel arrays. An
// element that is not a number becomes NaN, which fails each ordered comparison made on it later;
// a value that is not an array gives an empty vector.
std::vector<double> numbers(const QJsonValue &value)
{
    std::vector<double> out;
    for (const auto &item : value.toArray())
        out.push_back(item.isDouble() ? item.toDouble() : std::nan(""));
    return out;
}

// Reads the time out of a sealed token without the key: in a Fernet token, byte 0 is the version
// and bytes 1 to 8 are the seconds, big-endian and not encrypted. Text that does not decode
// strictly, or decodes to fewer than 9 bytes, gives 0.
quint64 token_timestamp(const QByteArray &token)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        token.trimmed(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 9)
        return 0;
    quint64 ts = 0;
    // For 1700000000 the eight bytes are 00 00 00 00 65 53 f1 00, shifted in from the left. The
    // cast to unsigned char matters for bytes such as f1: as a signed char it would be
    // sign-extended and set all the higher bits of the sum.
    for (int i = 1; i < 9; ++i)
        ts = (ts << 8) | static_cast<unsigned char>(decoded.decoded.at(i));
    return ts;
}

// The three refusals in the order a token can reach them: its shape, its signature, then its
// decryption. Tests compare them with the whole of stderr, so the command prefix and the final
// newline are part of each text.
const QByteArray NOT_A_TOKEN = "vantrel-feed open: the input is not a Fernet token\n";
const QByteArray NOT_THIS_KEY = "vantrel-feed open: the token does not verify with this key\n";
const QByteArray DOES_NOT_DECRYPT =
    "vantrel-feed open: the token verifies with this key, but its content does not decrypt\n";

// A fixed last day, so seeded samples do not depend on the day the test runs.
const QString FIXED_END = QStringLiteral("--end=2031-02-03");

// Runs the tool with a pseudo-terminal as standard input, as when a person types at a shell:
// `typed` goes in as one line, then the end-of-file key.
RunResult run_feed_on_terminal(const QStringList &args, const QByteArray &typed)
{
    // Handed back unfilled when the pseudo-terminal cannot be set up, the tool does not start or
    // the typed bytes are not written in full.
    RunResult result;
    // The terminal side can be opened only after grantpt and unlockpt have succeeded on the
    // master. O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the
    // test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        return result;
    }
    const char *name = ::ptsname(master);
    // Opened here, before the child starts, because the modifier below can only duplicate a
    // descriptor that the child inherits. From here on both descriptors are owned by this function
    // and have to be closed on each way out.
    const int terminal = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
    if (terminal < 0) {
        ::close(master);
        return result;
    }
    QProcess process;
    // Runs in the child after QProcess has set up its standard streams and before the tool is
    // executed, so the terminal replaces the pipe that QProcess put on standard input. Only
    // async-signal-safe calls belong in there, and dup2 is one.
    process.setChildProcessModifier([terminal] { ::dup2(terminal, STDIN_FILENO); });
    process.start(feed_tool_path(), args);
    // The terminal starts in line mode: a line, then Ctrl-D at the start of the next, ends input.
    const QByteArray keys = typed + "\n\x04";
    // The bytes may be written before the tool reads: the terminal queues them. Since the terminal
    // interprets control characters, `typed` must be a single line of ordinary text; a control
    // character in it would be acted on instead of delivered.
    if (process.waitForStarted(10000)
        && ::write(master, keys.constData(), static_cast<size_t>(keys.size())) == keys.size()) {
        // A tool that does not see the end of its input would wait for ever, so the wait is
        // bounded; a time-out or a crash leaves `finished` false.
        result.finished = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
    }
    // Reached with a live process after a time-out or a short write. It is killed and reaped here,
    // before the terminal it reads from is closed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    ::close(terminal);
    ::close(master);
    return result;
}

// Good only for arguments without blanks inside. Runs of blanks count as one separator and an
// empty text gives an empty list, which help_data uses for a command with no options of its own.
QStringList split_args(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// Qt Test calls the private slots in the order they are declared, and runs a slot once per row of
// the slot with the same name plus `_data`. The tests share the temporary directory and the key
// that initTestCase puts there; everything else is made afresh by running the tool.
class TestFeedTool final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A name known to Qt Test: it runs once before the other slots, and if it fails they are not
    // run.
    void initTestCase();
    void help_data();
    void help();
    void version_data();
    void version();
    void usage_errors_data();
    void usage_errors();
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
    void sample_forecasts_can_be_judged_data();
    void sample_forecasts_can_be_judged();
    void sample_latest_is_the_newest_history_record();
    void sample_options_data();
    void sample_options();
    void sample_end_data();
    void sample_end();
    void sample_end_moves_only_the_dates();
    void sample_ends_today_where_the_machine_is_data();
    void sample_ends_today_where_the_machine_is();
    void terminal_hint_data();
    void terminal_hint();

private:
    QString write_file(const QString &name, const QByteArray &bytes);
    // The directory and the key files in it are removed when the test object is destroyed.
    QTemporaryDir m_dir;
    // Path of the key made by initTestCase, called the fixture key below. Tests read this file but
    // do not rewrite it, since later tests seal and open with it.
    QString m_key_file;
};

// Returns the full path, or an empty string if the file could not be written whole. Names are
// reused from row to row, so old content has to go: a short key written over a longer one must not
// keep its tail. The file is closed on return, before the tool is started on it.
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
    // Checked first so that a missing executable is reported with its path, and not as a puzzling
    // exit code from the first run.
    QVERIFY2(QFile::exists(feed_tool_path()), qPrintable(feed_tool_path()));
    const auto key = run_feed({QStringLiteral("keygen")});
    QCOMPARE(key.exitCode, 0);
    // The output of keygen is stored untouched, final newline included, so each later use of the
    // key also shows that open and seal accept a key file just as keygen prints it.
    m_key_file = write_file(QStringLiteral("key"), key.out);
}

void TestFeedTool::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("usage");  // how the help text starts
    QTest::addColumn<QStringList>("mentions");  // besides --help and --version

    // Three ways of asking for the general help, which has to name all five commands.
    const QByteArray top = "Usage: vantrel-feed <command>";
    const QStringList commands = {QStringLiteral("keygen"), QStringLiteral("seal"), QStringLiteral("open"),
                                  QStringLiteral("sample"), QStringLiteral("serve")};
    QTest::newRow("top --help") << QStringList{QStringLiteral("--help")} << top << commands;
    QTest::newRow("top -h") << QStringList{QStringLiteral("-h")} << top << commands;
    QTest::newRow("help") << QStringList{QStringLiteral("help")} << top << commands;
    // The blank at the end of the expected start closes the command name, so that the help of
    // another command beginning with the same letters would not match.
    QTest::newRow("help open") << split_args("help open") << QByteArray("Usage: vantrel-feed open ")
                               << split_args("--key-file --json");

    // Each command with the options its help text must mention, separated by blanks. A new option
    // should be added here as well; with both spellings of the help flag, the five entries make
    // ten rows.
    const struct
    {
        const char *command;
        const char *options;
    } commands_and_options[] = {
        {"keygen", ""},
        {"seal", "--key-file --time"},
        {"open", "--key-file --json"},
        {"sample", "--days --seed --end --latest"},
        {"serve",
         "--port --auth-port --auth-tls --ca-out --ready-file --api-key --api-key-file --key-file --seed "
         "--days --end --data-dir --latest-file --history-file --account --gist-id --ip-gist-id "
         "--server-ip --fault --fault-ip --fault-auth --quiet --publish-every"},
    };
    for (const auto &c : commands_and_options) {
        // addRow is used because it formats the row name; newRow takes a finished string.
        for (const char *help : {"--help", "-h"}) {
            QTest::addRow("%s %s", c.command, help)
                << QStringList{QLatin1String(c.command), QLatin1String(help)}
                << QByteArray("Usage: vantrel-feed ") + c.command << split_args(c.options);
        }
    }
}

// Help that was asked for is a success: status 0, text on stdout and nothing on stderr. The same
// text shown for a missing command is an error instead, see usage_errors_data.
void TestFeedTool::help()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, usage);
    QFETCH(QStringList, mentions);

    const auto result = run_feed(args);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY2(result.out.startsWith(usage), result.out.constData());
    // The mentions are looked for anywhere in the output, so wording and layout of the help can
    // change freely as long as the names stay.
    for (const auto &word : mentions + QStringList{QStringLiteral("--help"), QStringLiteral("--version")})
        QVERIFY2(result.out.contains(word.toLatin1()), qPrintable(word));
}

void TestFeedTool::version_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("top") << QStringList{QStringLiteral("--version")};
    QTest::newRow("keygen") << split_args("keygen --version");
    QTest::newRow("open") << split_args("open --version");
    QTest::newRow("serve") << split_args("serve --version");
}

void TestFeedTool::version()
{
    QFETCH(QStringList, args);
    const auto result = run_feed(args);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // Compared whole, so the line must be the same with and without a command in front: the
    // program name and the version given by the build, without the name of the command.
    QCOMPARE(result.out, QByteArray("vantrel-feed " VANTREL_TEST_VERSION "\n"));
    QCOMPARE(result.err, QByteArray());
}

// The expected text is a fragment of stderr. Rows that start with "vantrel-feed" and end with a
// newline also pin who is speaking and that nothing follows the text on its line.
void TestFeedTool::usage_errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("named");  // the message points at what was wrong

    // Without arguments the usage text is printed too, but usage_errors wants it on stderr with
    // status 2, unlike the help rows.
    QTest::newRow("no command") << QStringList() << QByteArray("Usage: vantrel-feed <command>");
    QTest::newRow("unknown command") << split_args("frob") << QByteArray("'frob'");
    QTest::newRow("help on an unknown command") << split_args("help frob") << QByteArray("'frob'");
    QTest::newRow("unknown option before the command")
        << split_args("--bogus open") << QByteArray("vantrel-feed: unknown option '--bogus'\n");
    // Only the option name is quoted back, without the "=60" that came with it.
    QTest::newRow("unknown open option") << split_args("open --ttl=60")
                                         << QByteArray("vantrel-feed open: unknown option '--ttl'\n");
    QTest::newRow("unknown short option") << split_args("open -x") << QByteArray("unknown option '-x'\n");
    QTest::newRow("value given to a flag")
        << split_args("open --json=yes") << QByteArray("vantrel-feed open: unexpected value after '--json'\n");
    // --key-file is the last word here, so there is nothing left to take as its value.
    QTest::newRow("missing value") << split_args("seal --key-file")
                                   << QByteArray("vantrel-feed seal: missing value after '--key-file'\n");
    // `sample` takes no plain words, so forgetting the dashes of --latest is reported and not
    // silently ignored.
    QTest::newRow("stray word") << split_args("sample latest") << QByteArray("'latest'");
    QTest::newRow("unknown serve option")
        << split_args("serve --no-such") << QByteArray("vantrel-feed serve: unknown option '--no-such'\n");
    // Every usage message in one form: "vantrel-feed[ command]: lower-case text", no full stop.
    QTest::newRow("unknown command, same form")
        << split_args("frob") << QByteArray("vantrel-feed: unknown command 'frob'\n");
}

void TestFeedTool::usage_errors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, named);
    const auto result = run_feed(args);
    QVERIFY(result.finished);
    // Status 2 stands for a wrong call; status 1 is what open_failures_data expects for a token
    // that is refused. Scripts can tell the two apart, so the numbers must not be swapped or
    // merged.
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(result.err.contains(named), result.err.constData());
}

// Builds rows from two vector files: verify.json holds tokens that must open, invalid.json tokens
// that must be refused, apart from those wrong only in time.
void TestFeedTool::open_public_vectors_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<QByteArray>("message");  // empty: not checked

    // What each refusal is reported as: only a signed token whose padding is wrong verifies.
    const QHash<QString, QByteArray> messages = {
        {QStringLiteral("incorrect mac"), NOT_THIS_KEY},
        {QStringLiteral("too short"), NOT_A_TOKEN},
        {QStringLiteral("invalid base64"), NOT_A_TOKEN},
        {QStringLiteral("payload size not multiple of block size"), NOT_A_TOKEN},
        {QStringLiteral("payload padding error"), DOES_NOT_DECRYPT},
        {QStringLiteral("incorrect IV (causes padding error)"), DOES_NOT_DECRYPT},
    };

    const auto verify = read_vectors("verify.json");
    const auto invalid = read_vectors("invalid.json");
    // read_vectors gives an empty array for an unreadable file. Without this check the test would
    // lose its rows and could pass having tested nothing.
    QVERIFY(!verify.isEmpty() && !invalid.isEmpty());
    // `src` is the expected plaintext and doubles as the row name.
    for (const auto &v : verify) {
        const auto o = v.toObject();
        QTest::addRow("verify: %s", qPrintable(o[QStringLiteral("src")].toString()))
            << o[QStringLiteral("secret")].toString().toLatin1() << o[QStringLiteral("token")].toString().toLatin1()
            << 0 << o[QStringLiteral("src")].toString().toUtf8() << QByteArray();
    }
    for (const auto &v : invalid) {
        const auto o = v.toObject();
        const QString desc = o[QStringLiteral("desc")].toString();
        // These two are wrong only against a clock; a reader without a time-to-live accepts them.
        const bool clock_only = desc.startsWith(QLatin1String("far-future TS")) || desc == QLatin1String("expired TTL");
        // A description that is missing from the table gives an empty message, which means that
        // the text is not compared; the two clock-only cases are among these. They expect status 0
        // and, like the other rows here, an empty output.
        QTest::addRow("invalid: %s", qPrintable(desc))
            << o[QStringLiteral("secret")].toString().toLatin1() << o[QStringLiteral("token")].toString().toLatin1()
            << (clock_only ? 0 : 1) << QByteArray() << messages.value(desc);
    }
}

void TestFeedTool::open_public_vectors()
{
    QFETCH(QByteArray, secret);
    QFETCH(QByteArray, token);
    QFETCH(int, exit_code);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, message);

    // The key gets a newline and the token is passed with blanks before it and CR LF after it.
    // Both have to be tolerated at the ends, as they easily creep in when a key or token is pasted
    // or saved by an editor.
    const QString key_file = write_file(QStringLiteral("vector_key"), secret + "\n");
    const auto result =
        run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, "  " + token + "\r\n");
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exit_code);
    QCOMPARE(result.out, plaintext);
    if (exit_code != 0)
        QVERIFY(!result.err.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(result.err, message);
}

void TestFeedTool::open_failures_data()
{
    QTest::addColumn<QByteArray>("key_text");  // "<none>": no key file at all
    QTest::addColumn<QStringList>("extra_args");
    QTest::addColumn<QByteArray>("plaintext");  // sealed with the fixture key unless "<token>" is given
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QByteArray>("message");  // the whole of stderr; empty: not checked

    const QByteArray hello = "hello";
    // The fixed fields and one block, with the version byte given.
    const auto well_formed = [](char version) {
        // Version, 8 bytes of time, 16 of IV, one cipher block of 16 and 32 of signature: 73
        // bytes, or 100 characters with padding. That is the smallest shape a Fernet token can
        // have, so only the version byte or the signature is left to object to.
        return (QByteArray(1, version) + QByteArray(8 + 16 + 16 + 32, 'x')).toBase64(QByteArray::Base64UrlEncoding);
    };
    QTest::newRow("missing key file") << QByteArray("<none>") << QStringList() << hello << QByteArray() << 2
                                      << QByteArray();
    // Properly encoded but one byte short of the 32 that a key needs, so the decoded length has to
    // be checked and not just the alphabet.
    QTest::newRow("key of 31 bytes") << QByteArray(31, 'k').toBase64(QByteArray::Base64UrlEncoding) << QStringList()
                                     << hello << QByteArray() << 2 << QByteArray();
    QTest::newRow("key in the standard alphabet")
        << ALL_ONES_KEY_STANDARD << QStringList() << hello << QByteArray() << 2 << QByteArray();
    QTest::newRow("key file of junk") << QByteArray("not a key at all") << QStringList() << hello << QByteArray() << 2
                                      << QByteArray();
    QTest::newRow("empty key file") << QByteArray() << QStringList() << hello << QByteArray() << 2 << QByteArray();
    // Both inputs are wrong, and the expected 2 shows that the complaint about the key takes
    // precedence over the one about the token.
    QTest::newRow("bad key and bad token")
        << QByteArray("short") << QStringList() << QByteArray() << QByteArray("junk") << 2 << QByteArray();
    // Status 1, not 2: the URL-safe spelling is a good key, just not the one that sealed the
    // token. Together with the standard-alphabet row this shows that the spelling alone decides.
    QTest::newRow("other valid key") << ALL_ONES_KEY_URLSAFE << QStringList() << hello << QByteArray() << 1
                                     << NOT_THIS_KEY;
    // Blanks are accepted around a token but not within it. A lenient decoder would skip this one
    // and go on to judge the signature, giving a different message.
    QTest::newRow("token with a blank inside")
        << QByteArray("<fixture>") << QStringList() << QByteArray()
        << QByteArray("gAAAAAAdwJ6w AAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_"
                      "5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==")
        << 1 << NOT_A_TOKEN;
    // The token is a blank and a newline rather than nothing, because an empty token column tells
    // open_failures to seal the plaintext itself.
    QTest::newRow("empty input") << QByteArray("<fixture>") << QStringList() << QByteArray() << QByteArray(" \n") << 1
                                 << NOT_A_TOKEN;
    QTest::newRow("plain JSON") << QByteArray("<fixture>") << QStringList() << QByteArray()
                                << QByteArray("{\"price\": 42000}\n") << 1 << NOT_A_TOKEN;
    // The length and alphabet are right and only the first byte is not 0x80. It must be refused
    // for its form, before the signature is looked at.
    QTest::newRow("wrong version byte") << QByteArray("<fixture>") << QStringList() << QByteArray()
                                        << well_formed('\x81') << 1 << NOT_A_TOKEN;
    QTest::newRow("well formed, signed by no one")
        << QByteArray("<fixture>") << QStringList() << QByteArray() << well_formed('\x80') << 1 << NOT_THIS_KEY;
    QTest::newRow("json: wrong key") << ALL_ONES_KEY_URLSAFE << QStringList{QStringLiteral("--json")} << hello
                                     << QByteArray() << 1 << NOT_THIS_KEY;
    // The token itself is good, so verification and decryption succeed and the trailing comma is
    // the only thing wrong. Without --json the same token would open.
    QTest::newRow("json: not JSON") << QByteArray("<fixture>") << QStringList{QStringLiteral("--json")}
                                    << QByteArray("{\"a\": 1,}") << QByteArray() << 2 << QByteArray();
    // A lone 0xff byte inside a JSON string: it can occur in no valid UTF-8 text, so the parser
    // has to refuse it rather than pass it on.
    QTest::newRow("json: bad UTF-8") << QByteArray("<fixture>") << QStringList{QStringLiteral("--json")}
                                     << QByteArray("\"\xff\"") << QByteArray() << 2 << QByteArray();
    QTest::newRow("unknown option") << QByteArray("<fixture>") << QStringList{QStringLiteral("--ttl=60")} << hello
                                    << QByteArray() << 2 << QByteArray();
    // The key file is good and so is the key after --key; the option alone must make the call
    // fail.
    QTest::newRow("key on the command line is refused")
        << QByteArray("<fixture>") << QStringList{QStringLiteral("--key"), QString::fromLatin1(ALL_ONES_KEY_URLSAFE)}
        << hello << QByteArray() << 2 << QByteArray();
}

// Runs one row: seals a token if none is given, picks the key file, then expects open to fail with
// an empty stdout and some message. The check that the key is not echoed skips key texts of up to
// 8 bytes, since an empty one counts as contained in any message and a short word could turn up by
// chance.
void TestFeedTool::open_failures()
{
    QFETCH(QByteArray, key_text);
    QFETCH(QStringList, extra_args);
    QFETCH(QByteArray, plaintext);
    QFETCH(QByteArray, token);
    QFETCH(int, exit_code);
    QFETCH(QByteArray, message);

    // Sealing uses the fixture key whatever the row says about its key; the row's key is used only
    // for opening. That is how the wrong-key rows get a sound token that does not verify.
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

    const auto result =
        run_feed(QStringList{QStringLiteral("open"), QStringLiteral("--key-file"), key_file} + extra_args, token);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exit_code);
    // Holds for the --json rows too: content that decrypts but does not parse must not be printed
    // in part.
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!result.err.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(result.err, message);
    // A failure message never repeats the key it was given.
    if (key_text.size() > 8 && key_text != "<fixture>")
        QVERIFY(!result.err.contains(key_text));
}

void TestFeedTool::open_json_prints_the_reader_s_view()
{
    // Packs in what strict JSON does not allow or leaves open: NaN, both infinities and a repeated
    // member. The two bytes c3 a9 are one non-ASCII character, which has to come out as it went in
    // and not as an escape.
    const QByteArray plaintext = "{\"x\": NaN, \"y\": [Infinity, -Infinity], \"x\": 2.5, \"z\": \"\xc3\xa9\"}";
    const auto sealed = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, plaintext);
    QCOMPARE(sealed.exitCode, 0);
    const auto opened = run_feed(
        {QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file, QStringLiteral("--json")}, sealed.out);
    QCOMPARE(opened.exitCode, 0);
    // The repeated member keeps its last value at the place of the first.
    QCOMPARE(opened.out,
             QByteArray("{\n  \"x\": 2.5,\n  \"y\": [\n    Infinity,\n    -Infinity\n  ],\n"
                        "  \"z\": \"\xc3\xa9\"\n}\n"));

    // In the document above the NaN is replaced by the later 2.5 and so is not printed. This one
    // makes sure that NaN itself survives as a bare word.
    const auto with_nan = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, "[NaN]");
    const auto nan_out = run_feed(
        {QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file, QStringLiteral("--json")}, with_nan.out);
    QCOMPARE(nan_out.exitCode, 0);
    QCOMPARE(nan_out.out, QByteArray("[\n  NaN\n]\n"));
}

void TestFeedTool::seal_round_trip_is_byte_exact()
{
    QByteArray every_byte;
    // Three rounds of 256 values and the 5 bytes added below make 773, which is not a multiple of
    // the 16-byte cipher block, so removal of the padding is exercised as well.
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b)
            every_byte.append(static_cast<char>(b));
    }
    // Line ends and a Ctrl-Z at the very end are what text-mode streams or a trim would alter.
    // Surrounding blanks may be dropped from a token, but not from the plaintext.
    every_byte.append("\r\n\r\n\x1a");
    const auto sealed = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, every_byte);
    QCOMPARE(sealed.exitCode, 0);
    QVERIFY(sealed.out.endsWith('\n'));
    const auto opened = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file}, sealed.out);
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, every_byte);

    // Nothing at all is a valid plaintext. The token is still not empty, because padding fills a
    // whole block, and opening it gives status 0 with no output.
    const auto empty = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, {});
    QCOMPARE(empty.exitCode, 0);
    const auto empty_open = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file}, empty.out);
    QCOMPARE(empty_open.exitCode, 0);
    QCOMPARE(empty_open.out, QByteArray());
}

// The accepted form is plain decimal digits, leading zeros included, with a value from 0 to 2^64 -
// 1. The third column is read only for accepted rows.
void TestFeedTool::seal_time_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint64>("timestamp");

    QTest::newRow("zero") << QStringLiteral("0") << true << quint64(0);
    QTest::newRow("a day in 2023") << QStringLiteral("1700000000") << true << quint64(1700000000);
    QTest::newRow("largest") << QStringLiteral("18446744073709551615") << true << quint64(18446744073709551615ULL);
    QTest::newRow("leading zeros") << QStringLiteral("0007") << true << quint64(7);
    // 2^64 itself would wrap round to 0, which is a valid time, so an unchecked conversion would
    // seal with the wrong time instead of failing.
    QTest::newRow("one past the largest") << QStringLiteral("18446744073709551616") << false << quint64(0);
    // This one would wrap to 7766279631452241919 rather than to a small number, so a check that
    // only looks for a result near zero would miss it.
    QTest::newRow("far too large") << QStringLiteral("99999999999999999999") << false << quint64(0);
    // From here on are forms that common conversion functions accept or read in part: signs, a
    // leading blank, a trailing unit, a hex prefix and no digits at all.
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

    // The value is joined to the option with '=', so "-1" arrives as the value of --time and
    // cannot be taken for an option, and the empty row becomes "--time=".
    const auto sealed =
        run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file, QStringLiteral("--time=") + time},
                 "payload");
    QCOMPARE(sealed.exitCode, accepted ? 0 : 2);
    if (!accepted) {
        QCOMPARE(sealed.out, QByteArray());
        return;
    }
    // Taken from the token itself, so the check does not depend on open. The token is then opened
    // as well, to show that a time far in the past or the future does not stop it.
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
    // 32 bytes take 44 base64 characters, the last of them a '='.
    QCOMPARE(a.out.trimmed().size(), 44);
    QVERIFY(a.out != b.out);
    // Decoded strictly: with AbortOnBase64DecodingErrors a '+' or '/' from the standard alphabet
    // is an error, where the default would skip it and give a shorter result.
    const auto bytes = QByteArray::fromBase64Encoding(
        a.out.trimmed(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(bytes);
    QCOMPARE(bytes.decoded.size(), 32);
    QCOMPARE(run_feed({QStringLiteral("keygen"), QStringLiteral("--extra")}).exitCode, 2);
}

// Checks one seeded history day by day: its dates, how the price windows follow on from each
// other, the order of the forecast bands, and the fields derived from them. Seed and last day are
// fixed, so a failure can be repeated.
void TestFeedTool::sample_history_is_consistent()
{
    const auto result = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("42"), FIXED_END});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject history = parse_object(result.out);
    QCOMPARE(history.size(), 30);

    // QJsonObject returns its keys sorted, and ISO dates sort by time, so this list runs from the
    // oldest day to the newest whatever the order in the text.
    const QStringList dates = history.keys();
    const QSet<QString> phrases(FACTOR_TABLE.begin(), FACTOR_TABLE.end());
    // Empty on the first round, when there is nothing to compare with. Afterwards it holds the
    // window of the day before: if that was a, b, c, today's must begin with b, c.
    std::vector<double> previous_closes;
    int with_several_factors = 0;
    for (qsizetype i = 0; i < dates.size(); ++i) {
        const QString &date = dates[i];
        const QDate day = QDate::fromString(date, Qt::ISODate);
        // The length check rules out anything after the date, such as a time of day, which the
        // date parser alone may let through.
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
        // Lengths are compared before the loop below, which uses the index of `rep` for all five
        // arrays and would read past the end of a shorter one.
        QVERIFY(rep.size() >= 10 && rep.size() <= 30);
        QVERIFY(l50.size() == rep.size() && u50.size() == rep.size() && l90.size() == rep.size()
                && u90.size() == rep.size());
        for (std::size_t s = 0; s < rep.size(); ++s) {
            QVERIFY2(l90[s] <= l50[s] && l50[s] <= rep[s] && rep[s] <= u50[s] && u50[s] <= u90[s],
                     qPrintable(QStringLiteral("%1 step %2").arg(date).arg(s)));
            // The chain above allows equal values, so bands of no width would pass it; the outer
            // band has to be a real range. This also makes the first width positive, so the factor
            // of 1.5 below demands true growth: a first width of 1000 needs a last one above 1500.
            QVERIFY(l90[s] < u90[s]);
        }
        // A simulated forecast fans out: the uncertainty grows with the horizon.
        QVERIFY(u90.back() - l90.back() > 1.5 * (u90.front() - l90.front()));
        QCOMPARE(r[QStringLiteral("target_price")].toDouble(), rep.back());

        QVERIFY(r[QStringLiteral("resistance")].toDouble() > last);
        QVERIFY(r[QStringLiteral("support")].toDouble() < last);
        const QString trend = r[QStringLiteral("trend")].toString();
        QVERIFY(trend == QLatin1String("UP") || trend == QLatin1String("DOWN"));
        // A forecast that ends exactly at the current price counts as UP.
        QCOMPARE(trend == QLatin1String("UP"), rep.back() >= last);
        const QString regime = r[QStringLiteral("market_regime")].toString();
        QVERIFY2(QStringList({QStringLiteral("Trending"), QStringLiteral("Range"), QStringLiteral("Volatile")})
                     .contains(regime),
                 qPrintable(regime));
        QVERIFY(r[QStringLiteral("is_squeeze")].isBool());
        QVERIFY(r[QStringLiteral("divergence_pct")].isDouble());
        QVERIFY(r[QStringLiteral("reg_sigma")].isDouble());

        // Several phrases are joined with '/'. None of the phrases in the table contains that
        // character, so the split gives them back whole; a new phrase with a '/' in it would break
        // this.
        const QStringList pieces = r[QStringLiteral("factor")].toString().split(QLatin1Char('/'));
        QVERIFY(pieces.size() >= 1 && pieces.size() <= 3);
        for (const auto &piece : pieces)
            QVERIFY2(phrases.contains(piece), qPrintable(piece));
        // A set drops duplicates, so equal sizes mean that no phrase is repeated within a day.
        QCOMPARE(QSet<QString>(pieces.begin(), pieces.end()).size(), pieces.size());
        with_several_factors += pieces.size() > 1;
    }
    // Makes sure that the joined form really occurred in the 30 days; otherwise the split above
    // would have been tested on single phrases only.
    QVERIFY(with_several_factors > 0);
}

// The history continues one series, so every day but the newest is judged against what followed;
// and the bands hold like a forecaster's that is roughly right, never all or nothing.
void TestFeedTool::sample_forecasts_can_be_judged_data()
{
    QTest::addColumn<QString>("seed");
    // Eight seeds, since the limits in the test are about proportions and one seed might meet them
    // by luck.
    for (const char *seed : {"1", "2", "3", "4", "5", "6", "7", "8"})
        QTest::newRow(seed) << QString::fromLatin1(seed);
}

void TestFeedTool::sample_forecasts_can_be_judged()
{
    QFETCH(QString, seed);
    const auto result = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), seed, FIXED_END});
    QCOMPARE(result.exitCode, 0);
    // Read with the project's own parser and judged with its track-record code, not with Qt's JSON
    // classes: the point is that the sample is usable by that code.
    const std::optional<vantrel::JsonRef> history = vantrel::parse_json(result.out.toStdString());
    QVERIFY(history && history->isObject());
    const std::size_t days = history->size();
    const vantrel::JsonRef newest = history->memberValue(days - 1);  // written oldest first
    // The closes of the newest record serve as what really happened. That works because each day's
    // window is the previous one moved on by a day, so the newest window also covers the days the
    // earlier forecasts were about.
    const vantrel::track::Reference reference(vantrel::track::read_day(newest).closes);
    std::vector<vantrel::track::DayCheck> checks;
    // The last argument is true for the newest day alone, whose forecast has no later closes to be
    // measured against. The count checked below is therefore one less than the records: 29 for the
    // default 30.
    for (std::size_t i = 0; i < days; ++i)
        checks.push_back(
            vantrel::track::check_day(reference, vantrel::track::read_day(history->memberValue(i)), i == days - 1));
    const vantrel::track::Figures f = vantrel::track::sum_up(checks);
    QCOMPARE(f.days, static_cast<int>(days) - 1);
    const QString figures = QStringLiteral("steps %1, held90 %2, held50 %3, direction %4")
                                .arg(f.steps)
                                .arg(f.held90)
                                .arg(f.held50)
                                .arg(f.direction);
    // Both limits are strict. With 100 judged steps the wide band must hold in 51 to 99 of them,
    // so neither a useless band nor one that is always right passes.
    QVERIFY2(f.held90 > f.steps / 2 && f.held90 < f.steps, qPrintable(figures));
    // With 100 steps the narrow band must hold in 11 to 89, and in fewer than the wide one. The
    // product is formed before the division, so that integer arithmetic does not turn 9/10 into 0.
    QVERIFY2(f.held50 > f.steps / 10 && f.held50 < f.held90 && f.held50 < f.steps * 9 / 10, qPrintable(figures));
    // At least one direction right and at least one wrong.
    QVERIFY2(f.direction > 0 && f.direction < f.days, qPrintable(figures));
}

void TestFeedTool::sample_is_deterministic_per_seed()
{
    // Byte-for-byte equality is asked for, so the formatting and the order of members must be as
    // repeatable as the numbers.
    const QStringList seven = {QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("7"), FIXED_END};
    const auto a = run_feed(seven);
    const auto b = run_feed(seven);
    const auto c = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("8"), FIXED_END});
    QCOMPARE(a.exitCode, 0);
    QCOMPARE(a.out, b.out);
    QVERIFY(a.out != c.out);

    // Without a seed the data differ from run to run.
    const auto x = run_feed({QStringLiteral("sample"), QStringLiteral("--days"), QStringLiteral("3"), FIXED_END});
    // Both runs have the same fixed last day, so the difference has to come from the records and
    // not from the dates.
    const auto y = run_feed({QStringLiteral("sample"), QStringLiteral("--days"), QStringLiteral("3"), FIXED_END});
    QCOMPARE(x.exitCode, 0);
    QVERIFY(x.out != y.out);
}

void TestFeedTool::sample_latest_is_the_newest_history_record()
{
    const auto history = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("99"),
                                   QStringLiteral("--days"), QStringLiteral("12"), FIXED_END});
    // Same seed and same number of days as the history, which both have to match for the records
    // to agree. The count is spelled with '=' here and as a separate word above, so both forms get
    // used.
    const auto latest = run_feed({QStringLiteral("sample"), QStringLiteral("--seed"), QStringLiteral("99"),
                                  QStringLiteral("--days=12"), QStringLiteral("--latest"), FIXED_END});
    QCOMPARE(latest.exitCode, 0);
    const QJsonObject doc = parse_object(history.out);
    QCOMPARE(doc.size(), 12);
    const QJsonObject record = parse_object(latest.out);
    // Guards the comparison below: parse_object gives an empty object for bad text, and two empty
    // objects would compare equal.
    QVERIFY(!record.isEmpty());
    QCOMPARE(record, doc[doc.keys().constLast()].toObject());
}

// The arguments are added to a call that already has a seed and a last day. The limits shown are 1
// as the smallest accepted count and 0 as refused; a whole year must work too.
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
    // The row's words come last, so the "bad seed" row gives --seed twice, and the invalid second
    // value has to be refused although the first was fine.
    const auto result = run_feed(QStringList{QStringLiteral("sample"), QStringLiteral("--seed=5"), FIXED_END} + args);
    QCOMPARE(result.exitCode, days < 0 ? 2 : 0);
    if (days >= 0)
        QCOMPARE(parse_object(result.out).size(), days);
    else
        QCOMPARE(result.out, QByteArray());
}

// The last day counts as one of the days, so the first is the end minus (days - 1): five days
// ending on 2025-01-02 begin on 2024-12-29.
void TestFeedTool::sample_end_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("first");  // empty: refused with status 2
    QTest::addColumn<QString>("last");

    QTest::newRow("leap day") << QStringLiteral("2024-02-29") << 3 << QStringLiteral("2024-02-27")
                              << QStringLiteral("2024-02-29");
    QTest::newRow("back over a leap day")
        << QStringLiteral("2024-03-01") << 2 << QStringLiteral("2024-02-29") << QStringLiteral("2024-03-01");
    QTest::newRow("back over a year end")
        << QStringLiteral("2025-01-02") << 5 << QStringLiteral("2024-12-29") << QStringLiteral("2025-01-02");
    QTest::newRow("one day") << QStringLiteral("1999-12-31") << 1 << QStringLiteral("1999-12-31")
                             << QStringLiteral("1999-12-31");
    // Days and months that do not exist, numbers without their leading zeros, a short year, extra
    // text, another separator, a leading blank, a year below 1000, a word and nothing at all. Only
    // four-two-two digits naming a real day pass.
    const char *refused[] = {"2023-02-29",       "2024-13-01", "2024-04-31",  "2024-00-10", "2024-1-05", "24-01-05",
                             "2024-01-05T00:00", "2024/01/05", " 2024-01-05", "0999-12-31", "today",     ""};
    // The quotes in the row name keep the leading blank and the empty text visible in a report.
    for (const char *end : refused)
        QTest::addRow("refused '%s'", end) << QString::fromLatin1(end) << 3 << QString() << QString();
}

void TestFeedTool::sample_end()
{
    QFETCH(QString, end);
    QFETCH(int, days);
    QFETCH(QString, first);
    QFETCH(QString, last);

    // Here --end and its value are separate arguments, so the empty row passes an empty argument,
    // which must be refused as a date.
    const auto result = run_feed({QStringLiteral("sample"), QStringLiteral("--seed=3"), QStringLiteral("--days"),
                                  QString::number(days), QStringLiteral("--end"), end});
    QVERIFY(result.finished);
    if (first.isEmpty()) {
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QByteArray());
        // The message has to name the option at fault, as --days is given in the same call.
        QVERIFY2(result.err.contains("--end"), result.err.constData());
        return;
    }
    QCOMPARE(result.exitCode, 0);
    const QStringList dates = parse_object(result.out).keys();
    QCOMPARE(dates.size(), days);
    QCOMPARE(dates.constFirst(), first);
    QCOMPARE(dates.constLast(), last);
}

// A seed fixes the records; --end only says which days they fall on.
void TestFeedTool::sample_end_moves_only_the_dates()
{
    const QStringList seeded = {QStringLiteral("sample"), QStringLiteral("--seed=21"), QStringLiteral("--days=4")};
    const QJsonObject a = parse_object(run_feed(seeded + QStringList{QStringLiteral("--end=2030-06-30")}).out);
    const QJsonObject b = parse_object(run_feed(seeded + QStringList{QStringLiteral("--end=2031-01-01")}).out);
    QCOMPARE(a.size(), 4);
    QCOMPARE(b.size(), 4);
    QCOMPARE(a.keys().constLast(), QStringLiteral("2030-06-30"));
    QCOMPARE(b.keys().constLast(), QStringLiteral("2031-01-01"));
    // Days are paired by position, since the two runs share no dates. The sizes checked above keep
    // the index in range for both.
    for (qsizetype i = 0; i < a.size(); ++i) {
        QJsonObject ra = a[a.keys()[i]].toObject();
        QJsonObject rb = b[b.keys()[i]].toObject();
        // take() returns the date and removes it from this copy of the record, so that the
        // comparison below covers all the other members and would fail on any that followed the
        // calendar.
        QCOMPARE(ra.take(QStringLiteral("date")).toString(), a.keys()[i]);
        QCOMPARE(rb.take(QStringLiteral("date")).toString(), b.keys()[i]);
        QCOMPARE(ra, rb);
    }
}

// In a POSIX TZ value the sign is the reverse of the usual one: "XST-14" is 14 hours ahead of UTC
// and "YST+12" is 12 hours behind. The second column gives the same offset in seconds with the
// usual sign, and the two must be changed together.
void TestFeedTool::sample_ends_today_where_the_machine_is_data()
{
    QTest::addColumn<QString>("tz");  // POSIX rules, so no time-zone files are read
    QTest::addColumn<int>("utc_offset_s");
    QTest::addColumn<QStringList>("args");

    // UTC+14 and UTC-12 are never on the same date, so a tool dating by UTC fails one of them.
    QTest::newRow("UTC+14") << QStringLiteral("XST-14") << 14 * 3600 << QStringList();
    QTest::newRow("UTC-12, seeded") << QStringLiteral("YST+12") << -12 * 3600
                                    << QStringList{QStringLiteral("--seed=4")};
    // With --latest the output is a single record and not an object keyed by date, so the test
    // reads its `date` member instead.
    QTest::newRow("UTC, latest") << QStringLiteral("UTC0") << 0 << QStringList{QStringLiteral("--latest")};
}

void TestFeedTool::sample_ends_today_where_the_machine_is()
{
    QFETCH(QString, tz);
    QFETCH(int, utc_offset_s);
    QFETCH(QStringList, args);

    // Works from the UTC clock and the row's offset, so the zone of the machine running the test
    // plays no part. At 11:00 UTC on 5 March, +14 hours gives 6 March and -12 hours gives 4 March.
    const auto local_date = [utc_offset_s] {
        return QDateTime::currentDateTimeUtc().addSecs(utc_offset_s).date().toString(Qt::ISODate);
    };
    // Taken before and after the run, because the date may change in between; either one is then a
    // correct answer.
    const QString before = local_date();
    // TZ is passed in the environment of the tool for this run, after the empty input and the time
    // limit.
    const auto result = run_feed(QStringList{QStringLiteral("sample"), QStringLiteral("--days=2")} + args, {}, 30000,
                                 {QStringLiteral("TZ=") + tz});
    const QString after = local_date();
    QCOMPARE(result.exitCode, 0);
    const QJsonObject doc = parse_object(result.out);
    const QString newest =
        args.contains(QStringLiteral("--latest")) ? doc[QStringLiteral("date")].toString() : doc.keys().constLast();
    // Midnight may pass while the tool runs.
    QVERIFY2(newest == before || newest == after, qPrintable(newest + QLatin1String(" vs ") + before));
}

void TestFeedTool::terminal_hint_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QByteArray>("hint");

    const QByteArray token_hint = "vantrel-feed open: reading the token from standard input (end with Ctrl-D)\n";
    const QByteArray text_hint = "vantrel-feed seal: reading the plaintext from standard input (end with Ctrl-D)\n";
    // A terminal gets a hint naming the command and what it is waiting for; the pipe rows expect
    // an empty stderr, so that use in scripts stays quiet.
    QTest::newRow("open on a terminal") << QStringLiteral("open") << true << token_hint;
    QTest::newRow("seal on a terminal") << QStringLiteral("seal") << true << text_hint;
    QTest::newRow("open from a pipe") << QStringLiteral("open") << false << QByteArray();
    QTest::newRow("seal from a pipe") << QStringLiteral("seal") << false << QByteArray();
}

// The hint is the only thing on stderr, and the typed input still arrives whole.
void TestFeedTool::terminal_hint()
{
    QFETCH(QString, command);
    QFETCH(bool, terminal);
    QFETCH(QByteArray, hint);

    const QStringList args = {command, QStringLiteral("--key-file"), m_key_file};
    QByteArray typed = "typed at a terminal";
    // `open` needs a real token to be typed, so one is sealed first. It is trimmed because both
    // ways of running below add a newline themselves.
    if (command == QLatin1String("open")) {
        typed = run_feed({QStringLiteral("seal"), QStringLiteral("--key-file"), m_key_file}, "sealed earlier")
                    .out.trimmed();
        QVERIFY(!typed.isEmpty());
    }
    // Either way the tool reads the same bytes, the text and one newline: the Ctrl-D only marks
    // the end and is consumed by the terminal.
    const auto result = terminal ? run_feed_on_terminal(args, typed) : run_feed(args, typed + "\n");
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, hint);
    if (command == QLatin1String("open")) {
        QCOMPARE(result.out, QByteArray("sealed earlier"));
    } else {
        // The newline belongs to the plaintext when sealing, so it must come back on opening,
        // whereas `open` above disregards it after the token.
        const auto opened = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), m_key_file}, result.out);
        QCOMPARE(opened.out, typed + "\n");
    }
}

// Provides a main() with a QCoreApplication, so no display is needed. The .moc file is included
// because a class with Q_OBJECT that is defined in a .cpp file needs its generated code in the
// same translation unit.
QTEST_GUILESS_MAIN(TestFeedTool)
#include "tst_feed_tool.moc"
