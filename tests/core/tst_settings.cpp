/*
 * Exercises SettingsStore, which keeps ordinary members in a JSON file and credentials in a
 * separate store. A typical test prepares the file and the store's values, loads, sets members,
 * saves, and then compares the file's exact bytes and what the store received. Loading comes
 * before reads and saves in these tests. With PromptStore the tests expect a save's answer before
 * the call returns; LateStore holds its answers until the test releases them, which fixes the
 * order of load, set, save and answer.
 */
#include "core/settings.h"
#include "support/late_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using vantrel::testing::LateStore;
using vantrel::testing::PromptStore;

namespace {

// A file that cannot be opened gives the same empty bytes as an empty file, so a test that must
// tell them apart also checks that the file exists.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Does not create the folder, so callers make it first with mkpath(). A short write counts as
// failure, and an existing file is replaced whole.
bool write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs one save and returns what `done` said (nullopt when it was not called).
std::optional<SaveResult> save_result(SettingsStore &settings, QObject *context)
{
    // The callback writes to this local by reference, so use the helper only where the answer
    // comes before _save_settings() returns. Tests whose store answers after the save keep a
    // variable of their own.
    std::optional<SaveResult> result;
    settings._save_settings(context, [&result](SaveResult r) { result = r; });
    return result;
}

// Three outcomes: true or false when the callback ran, nullopt when it did not. Tests that must
// know whether the file or the store failed call save_result() and look at the separate members.
std::optional<bool> save(SettingsStore &settings)
{
    QObject context;
    const auto result = save_result(settings, &context);
    return result ? std::optional<bool>(result->ok()) : std::nullopt;
}

}  // namespace

// Qt Test runs the private slots in the order declared here, pairs each test with the _data slot
// of the same name, and calls init() before each test and each data row. No file therefore passes
// from one row to the next.
class TestSettings final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void default_path();
    void no_file_gives_defaults_and_creates_nothing();
    void table_defaults_data();
    void table_defaults();
    void unusable_file_reads_empty_data();
    void unusable_file_reads_empty();
    void unknown_members_keep_their_order();
    void non_ascii_written_as_itself();
    void exact_format_data();
    void exact_format();
    void credentials_move_out_of_the_file();
    void credentials_never_reach_the_file();
    void store_value_wins_over_file();
    void failed_store_write_reported();
    void failed_write_keeps_file_folder_is_a_file();
    void failed_write_keeps_file_read_only_folder();
    void failed_write_keeps_file_disk_full();
    void every_save_answers_once_data();
    void every_save_answers_once();
    void credentials_arrive_later();
    void credential_set_before_the_answer_wins();
    void one_credential_can_be_awaited_alone();
    void odd_files_read_empty_data();
    void odd_files_read_empty();
    void new_folder_and_file_are_private();
    void unknown_members_written_back_as_read_data();
    void unknown_members_written_back_as_read();
    void save_does_not_wait_for_the_store();
    void unknown_credential_never_removed_data();
    void unknown_credential_never_removed();
    void links_followed_only_when_own_data();
    void links_followed_only_when_own();

private:
    // Held by pointer so that init() can replace it; destroying the old object also removes its
    // folder from disk.
    std::unique_ptr<QTemporaryDir> m_home;
    // Lies inside m_home. Its folder does not exist after init(): a test makes it, or the save
    // under test does.
    QString m_file;
};

void TestSettings::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_file = m_home->filePath(QStringLiteral(".vantrel/settings.json"));
}

void TestSettings::default_path()
{
    // Compares the path only, so the real settings of the user running the tests are neither read
    // nor written.
    QCOMPARE(default_settings_file(), QDir::homePath() + QStringLiteral("/.vantrel/settings.json"));
}

void TestSettings::no_file_gives_defaults_and_creates_nothing()
{
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QVERIFY(settings.empty());
    // With no member stored, the caller's second argument comes back. The credential has no
    // fallback here and reads as an empty text.
    QCOMPARE(settings.text("ui_lang", QStringLiteral("ja")), QStringLiteral("ja"));
    QCOMPARE(settings.text("accent_color", QStringLiteral("#00b0ff")), QStringLiteral("#00b0ff"));
    QCOMPARE(settings.text(KEY_API), QString());
    QCOMPARE(settings.flag("vpanel_disclaimer_agreed"), false);
    // Loading must leave no trace: not even the folder may appear before the first save.
    QVERIFY(!QFileInfo::exists(m_home->filePath(QStringLiteral(".vantrel"))));
    QVERIFY(store.written.isEmpty());
}

void TestSettings::unusable_file_reads_empty_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("ui_lang = en");
    QTest::newRow("JSON array") << QByteArray(R"([{"ui_lang": "en"}])");
    QTest::newRow("JSON text") << QByteArray(R"("en")");
    // The byte FF occurs nowhere in valid UTF-8. The hex escape ends before the "n", as that is no
    // hex digit, so the text really holds e, FF, n.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"ui_lang\": \"e\xFFn\"}");
    // The JSON after the mark is valid, so only the three leading bytes make this file unusable.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"ui_lang\": \"en\"}");
    // The closing brace is missing; a member that was complete before the end must not be kept.
    QTest::newRow("truncated") << QByteArray(R"({"ui_lang": "en")");
    // This file exists with zero bytes, unlike the test without a file.
    QTest::newRow("empty") << QByteArray();
}

void TestSettings::unusable_file_reads_empty()
{
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QVERIFY(write_all(m_file, content));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QVERIFY(settings.empty());
    // The next write replaces it whole.
    settings.set("ui_lang", QStringLiteral("es"));
    QCOMPARE(save(settings), std::optional<bool>(true));
    // Only the new member is there: nothing of the unusable content is carried into the new file.
    QCOMPARE(read_all(m_file), QByteArray("{\n  \"ui_lang\": \"es\"\n}"));
}

void TestSettings::table_defaults_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("accent");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<double>("minutes");
    QTest::newRow("absent: every default") << QByteArray("{}") << "ja"
                                           << "#00b0ff" << false << 15.0;
    // Values are not converted: the text "5" does not become 5 minutes, and "yes" does not count
    // as consent.
    QTest::newRow("wrong types: every default")
        << QByteArray(R"({"ui_lang": 1, "accent_color": true, "vpanel_disclaimer_agreed": "yes",)"
                      R"( "auto_refresh_minutes": "5"})")
        << "ja"
        << "#00b0ff" << false << 15.0;
    // NaN does parse as a number, so a check of the type alone would let it through as an
    // interval; the default of 15 must replace it.
    QTest::newRow("not finite: the default minutes") << QByteArray(R"({"auto_refresh_minutes": NaN})") << "ja"
                                                     << "#00b0ff" << false << 15.0;
    // Zero minutes and true are stored values, not signs of absence, so 0 must come back as 0 and
    // not as 15.
    QTest::newRow("present: as stored") << QByteArray(
        R"({"ui_lang": "es", "accent_color": "#d500f9", "vpanel_disclaimer_agreed": true,)"
        R"( "auto_refresh_minutes": 0})")
                                        << "es"
                                        << "#d500f9" << true << 0.0;
}

void TestSettings::table_defaults()
{
    QFETCH(QByteArray, content);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QVERIFY(write_all(m_file, content));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // No fallback is passed here: the KEY_ constants bring their own defaults, unlike the plain
    // names used elsewhere. QTEST compares with the column named in its second argument.
    QTEST(settings.text(KEY_UI_LANG), "lang");
    QTEST(settings.text(KEY_ACCENT), "accent");
    QTEST(settings.flag(KEY_CONSENT), "consent");
    QTEST(settings.number(KEY_AUTO_REFRESH), "minutes");
    QCOMPARE(settings.text(KEY_API), QString());
}

void TestSettings::unknown_members_keep_their_order()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    // The names are out of alphabetical order at both levels ("zeta" before "alpha", "b" before
    // "a"), so a writer that sorts them would fail the comparison below.
    QVERIFY(write_all(m_file, R"({"zeta": [1, {"b": 2, "a": 1}], "ui_lang": "en", "alpha": null, "n": 1.5})"));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // Changing a member that exists keeps its place, here second. The two new ones go to the end
    // in the order they were set.
    settings.set("ui_lang", QStringLiteral("zh"));
    settings.set("accent_color", QStringLiteral("#ff6d00"));
    settings.set("vpanel_disclaimer_agreed", true);
    QCOMPARE(save(settings), std::optional<bool>(true));
    QCOMPARE(read_all(m_file),
             QByteArray("{\n"
                        "  \"zeta\": [\n"
                        "    1,\n"
                        "    {\n"
                        "      \"b\": 2,\n"
                        "      \"a\": 1\n"
                        "    }\n"
                        "  ],\n"
                        "  \"ui_lang\": \"zh\",\n"
                        "  \"alpha\": null,\n"
                        "  \"n\": 1.5,\n"
                        "  \"accent_color\": \"#ff6d00\",\n"
                        "  \"vpanel_disclaimer_agreed\": true\n"
                        "}"));
}

void TestSettings::non_ascii_written_as_itself()
{
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // Mixes scripts that need no escape with a quote, a backslash and a tab, which JSON requires
    // to be escaped.
    const QString text = QStringLiteral("日本語 中文 Español \"q\" \\ \t");
    settings.set("note", text);
    QCOMPARE(save(settings), std::optional<bool>(true));
    const QByteArray bytes = read_all(m_file);
    QVERIFY(bytes.contains("日本語 中文 Español \\\"q\\\" \\\\ \\t"));
    QVERIFY(!bytes.contains("\\u"));

    // A second object reads the file anew, so the text must survive the round trip and not just
    // remain in the first one's memory.
    SettingsStore again(m_file, store);
    again._load_settings();
    QCOMPARE(again.text("note"), text);
}

void TestSettings::exact_format_data()
{
    // Holds the file's content before loading; the test then saves without setting anything, so
    // the output shows formatting alone.
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray("{}") << QByteArray("{}");
    // Once both credentials are taken out nothing remains, and the result must be exactly {}, with
    // no line break between the braces.
    QTest::newRow("credentials only") << QByteArray(R"({"api_key": "k", "decrypt_key": "d"})") << QByteArray("{}");
    // Empty arrays and objects stay on one line, while a filled object gets a line for each
    // member, indented by two spaces.
    QTest::newRow("members") << QByteArray(R"({"ui_lang": "ja", "e": [], "o": {}, "b": false})")
                             << QByteArray("{\n  \"ui_lang\": \"ja\",\n  \"e\": [],\n  \"o\": {},\n  \"b\": false\n}");
    // In a raw string the backslash is literal, so the file holds the six-character escape. It is
    // read as one control character and must be escaped again, as JSON allows none raw inside a
    // text.
    QTest::newRow("control character") << QByteArray(R"({"c": "\u0001"})") << QByteArray("{\n  \"c\": \"\\u0001\"\n}");
}

void TestSettings::exact_format()
{
    QFETCH(QByteArray, map);
    QFETCH(QByteArray, expected);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QVERIFY(write_all(m_file, map));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QCOMPARE(save(settings), std::optional<bool>(true));
    QCOMPARE(read_all(m_file), expected);
    // No temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(m_file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.json")});
}

void TestSettings::credentials_move_out_of_the_file()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QVERIFY(write_all(m_file, R"({"api_key": "old-api", "ui_lang": "en", "decrypt_key": "old-fernet"})"));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // Before any save, credentials from an old file are readable as they are; the move happens on
    // saving.
    QCOMPARE(settings.text(KEY_API), QStringLiteral("old-api"));
    QCOMPARE(settings.text(KEY_DECRYPT), QStringLiteral("old-fernet"));

    settings.set("ui_lang", QStringLiteral("ja"));
    QCOMPARE(save(settings), std::optional<bool>(true));
    // Saving takes both credentials out of the file although only the language was set.
    QCOMPARE(read_all(m_file), QByteArray("{\n  \"ui_lang\": \"ja\"\n}"));
    QCOMPARE(store.values.value(QStringLiteral("api_key")), QStringLiteral("old-api"));
    QCOMPARE(store.values.value(QStringLiteral("decrypt_key")), QStringLiteral("old-fernet"));

    // The file no longer has the credentials, so a new object can get them only from the store.
    SettingsStore again(m_file, store);
    again._load_settings();
    QCOMPARE(again.text(KEY_API), QStringLiteral("old-api"));
    QCOMPARE(again.text(KEY_DECRYPT), QStringLiteral("old-fernet"));
}

void TestSettings::credentials_never_reach_the_file()
{
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // The shared prefix lets a single search for "SECRET" find any of the three values in the
    // file.
    const QStringList secrets{QStringLiteral("SECRET-A1"), QStringLiteral("SECRET-B2"), QStringLiteral("SECRET-C3")};
    // The three writes the program makes, in a few orders, then clearing the key.
    settings.set("ui_lang", QStringLiteral("en"));
    QCOMPARE(save(settings), std::optional<bool>(true));
    settings.set(KEY_API, secrets[0]);
    settings.set(KEY_DECRYPT, secrets[1]);
    settings.set("vpanel_disclaimer_agreed", true);
    QCOMPARE(save(settings), std::optional<bool>(true));
    QVERIFY(!read_all(m_file).contains("SECRET"));
    settings.set(KEY_API, secrets[2]);
    settings.set("accent_color", QStringLiteral("#d500f9"));
    QCOMPARE(save(settings), std::optional<bool>(true));
    QVERIFY(!read_all(m_file).contains("SECRET"));
    QVERIFY(!read_all(m_file).contains("api_key"));
    QCOMPARE(store.values.value(QStringLiteral("api_key")), secrets[2]);
    QCOMPARE(store.values.value(QStringLiteral("decrypt_key")), secrets[1]);
    // An empty key set after the store's answer is known is a real removal and must reach the
    // store. unknown_credential_never_removed() covers the opposite case, where the stored value
    // could not be read.
    settings.set(KEY_API, QString());
    QCOMPARE(save(settings), std::optional<bool>(true));
    // A missing entry and an empty one both read as an empty text here, so the store may clear the
    // key either way.
    QCOMPARE(store.values.value(QStringLiteral("api_key")), QString());
    // Consent comes before the colour because it was set first; setting credentials in between
    // leaves no gap and no member.
    QCOMPARE(read_all(m_file),
             QByteArray("{\n  \"ui_lang\": \"en\",\n  \"vpanel_disclaimer_agreed\": true,\n"
                        "  \"accent_color\": \"#d500f9\"\n}"));
    // The map still shows them to callers.
    QCOMPARE(settings.text(KEY_DECRYPT), secrets[1]);
}

void TestSettings::store_value_wins_over_file()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QVERIFY(write_all(m_file, R"({"api_key": "from-file", "decrypt_key": "file-only"})"));
    PromptStore store;
    // Only one of the two is stored, so the same load shows both rules: the store's value replaces
    // the file's, and the file's is used where the store has none.
    store.values.insert(QStringLiteral("api_key"), QStringLiteral("from-store"));
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QCOMPARE(settings.text(KEY_API), QStringLiteral("from-store"));
    QCOMPARE(settings.text(KEY_DECRYPT), QStringLiteral("file-only"));
}

// The file part goes through without the key; the map keeps the value; the next save asks the
// store again and reports what it did then.
void TestSettings::failed_store_write_reported()
{
    PromptStore store;
    // The store still answers, but refuses to keep what it is given.
    store.accept_writes = false;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    settings.set(KEY_API, QStringLiteral("SECRET"));
    settings.set("ui_lang", QStringLiteral("en"));
    QObject context;
    auto result = save_result(settings, &context);
    QVERIFY(result.has_value());
    // The two parts are reported apart, so a caller can tell that the language was saved while the
    // key was not.
    QVERIFY(result->file_ok);
    QVERIFY(!result->credentials_ok);
    QCOMPARE(read_all(m_file), QByteArray("{\n  \"ui_lang\": \"en\"\n}"));
    QCOMPARE(settings.text(KEY_API), QStringLiteral("SECRET"));

    store.accept_writes = true;
    // Nothing is set between the two saves, so the key must still count as unsaved after the first
    // refusal; otherwise the store would not be asked again.
    result = save_result(settings, &context);
    QVERIFY(result.has_value());
    QVERIFY(result->ok());
    QCOMPARE(store.values.value(QStringLiteral("api_key")), QStringLiteral("SECRET"));
}

void TestSettings::failed_write_keeps_file_folder_is_a_file()
{
    // A regular file sits where the settings folder should be, so the folder cannot be created,
    // whatever the user's rights are.
    const QString blocker = m_home->filePath(QStringLiteral(".vantrel"));
    QVERIFY(write_all(blocker, "not a folder"));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    settings.set("ui_lang", QStringLiteral("en"));
    QCOMPARE(save(settings), std::optional<bool>(false));
    QCOMPARE(read_all(blocker), QByteArray("not a folder"));
    // A failed save does not undo the change in memory, so the program goes on with the language
    // chosen.
    QCOMPARE(settings.text("ui_lang"), QStringLiteral("en"));
}

void TestSettings::failed_write_keeps_file_read_only_folder()
{
    if (::geteuid() == 0)
        QSKIP("permissions do not bind the superuser; the disk-full case covers this path");
    const QString folder = QFileInfo(m_file).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    const QByteArray old = "{\n  \"ui_lang\": \"zh\",\n  \"x\": 1\n}";
    QVERIFY(write_all(m_file, old));
    // Without write permission no new entry can be made in the folder, though the old file itself
    // stays writable. The save is expected to fail, not to fall back to overwriting that file in
    // place.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    settings.set("ui_lang", QStringLiteral("es"));
    const auto result = save(settings);
    // Permissions come back before the checks, because a failing QCOMPARE leaves the function at
    // once and the temporary folder could then not be emptied.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(result, std::optional<bool>(false));
    QCOMPARE(read_all(m_file), old);
}

// A file-size limit makes the new file's write fail part-way, even for the superuser.
void TestSettings::failed_write_keeps_file_disk_full()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    const QByteArray old = "{\n  \"ui_lang\": \"zh\"\n}";
    QVERIFY(write_all(m_file, old));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // With 4096 characters of padding the new content is well over the 1024-byte limit set below,
    // so the write must stop part-way.
    settings.set("padding", QString(4096, QLatin1Char('x')));

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Starts from the current limits and lowers only the soft one. The hard limit stays, so the
    // soft one can be raised again without special rights.
    rlimit small = saved;
    small.rlim_cur = 1024;
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write returns an error that the save can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored: a
    // failing check returns early and would leave the limit on for the tests that follow.
    const auto result = save(settings);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QCOMPARE(result, std::optional<bool>(false));
    QCOMPARE(read_all(m_file), old);
    // The part-written new file must be gone too, leaving only the old settings in the folder.
    QCOMPARE(QDir(QFileInfo(m_file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("settings.json")});
}

void TestSettings::every_save_answers_once_data()
{
    QTest::addColumn<QString>("context");  // none, live, gone (before the store answers)
    QTest::addColumn<bool>("store_late");
    QTest::addColumn<int>("calls");
    QTest::newRow("no context, store at once") << "none" << false << 1;
    QTest::newRow("no context, store later") << "none" << true << 1;
    QTest::newRow("live context, store at once") << "live" << false << 1;
    QTest::newRow("live context, store later") << "live" << true << 1;
    // Only this row expects no call: the save has started, but its context is destroyed while the
    // store's answer is still open.
    QTest::newRow("context gone before the store answers") << "gone" << true << 0;
}

// Every save's callback runs exactly once, with or without a context object; only a context that
// is gone silences it. The write itself happens in every case.
void TestSettings::every_save_answers_once()
{
    QFETCH(QString, context);
    QFETCH(bool, store_late);
    QFETCH(int, calls);
    LateStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // Answering here makes the stored credentials known before the save begins; in the late rows
    // the save starts while they are still pending.
    if (!store_late)
        store.answer_now();
    settings.set(KEY_API, QStringLiteral("k"));
    // Owned by pointer so that the "gone" row can destroy it in the middle of the test, not at the
    // end of a scope.
    auto owner = std::make_unique<QObject>();
    int called = 0;
    SaveResult result;
    settings._save_settings(context == QLatin1String("none") ? nullptr : owner.get(), [&](SaveResult r) {
        ++called;
        result = r;
    });
    // Must come after the save has begun and before the answer below, or the row would not show a
    // context dying in between.
    if (context == QLatin1String("gone"))
        owner.reset();
    store.answer_now();
    // Delivers calls that wait in the event loop, so that a late or second callback would be
    // counted as well.
    QCoreApplication::processEvents();
    QCOMPARE(called, calls);
    // Without a call `result` still has its initial value, which says nothing about the save.
    if (calls > 0)
        QVERIFY(result.ok());
    // The "gone" row is checked here too: losing the context silences the callback but does not
    // cancel the write to the store or to the file.
    QCOMPARE(store.values.value(QStringLiteral("api_key")), QStringLiteral("k"));
    QVERIFY(QFileInfo::exists(m_file));
}

void TestSettings::credentials_arrive_later()
{
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    // Each credential has one source: the API key is only in the file, the decryption key only in
    // the store. That makes both the early reading and the final merge visible.
    QVERIFY(write_all(m_file, R"({"ui_lang": "en", "api_key": "from-file"})"));
    LateStore store;
    store.values.insert(QStringLiteral("decrypt_key"), QStringLiteral("stored-fernet"));
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QCOMPARE(settings.text("ui_lang"), QStringLiteral("en"));
    // Loading asks for both credentials at once and returns without an answer to either.
    QCOMPARE(store.asked.size(), 2);
    QVERIFY(settings.credentials_pending());
    // Nothing waits: until the answer a credential reads as the file has it.
    QCOMPARE(settings.text(KEY_API), QStringLiteral("from-file"));
    // The file has no decryption key and the store has not answered, so it reads as empty for now.
    QCOMPARE(settings.text(KEY_DECRYPT), QString());

    QObject alive;
    int ready = 0, gone_ready = 0;
    settings.when_credentials_ready(&alive, [&] { ++ready; });
    {
        // Destroyed at the end of this block, before the store answers, so its waiter must not
        // run.
        QObject gone;
        settings.when_credentials_ready(&gone, [&] { ++gone_ready; });
    }
    QCOMPARE(ready, 0);

    // The answer comes through the event loop, which the QTRY_ check below keeps running until the
    // waiter has been called.
    store.answer_later();
    QTRY_COMPARE(ready, 1);
    QCOMPARE(gone_ready, 0);
    QVERIFY(!settings.credentials_pending());
    // The store's answer where it has one, the file's where it has none.
    QCOMPARE(settings.text(KEY_DECRYPT), QStringLiteral("stored-fernet"));
    QCOMPARE(settings.text(KEY_API), QStringLiteral("from-file"));
    // Once known, a waiter runs at once.
    settings.when_credentials_ready(&alive, [&] { ++ready; });
    // No event loop runs between the call and this check, so the waiter must have run inside
    // when_credentials_ready() itself.
    QCOMPARE(ready, 2);
}

void TestSettings::credential_set_before_the_answer_wins()
{
    LateStore store;
    // An older key that the store will deliver after the user has already signed in with a new
    // one.
    store.values.insert(QStringLiteral("api_key"), QStringLiteral("old-stored"));
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QCOMPARE(store.asked.size(), 2);
    // A sign-in sets both before the store has answered.
    settings.set(KEY_API, QStringLiteral("signed-in"));
    // Pending is kept for each credential: setting the API key settles that one only, and setting
    // the second ends the wait as a whole without any answer from the store.
    QVERIFY(settings.credentials_pending());
    settings.set(KEY_DECRYPT, QStringLiteral("new-fernet"));
    QVERIFY(!settings.credentials_pending());
    store.answer_later();
    // Waits until both answers are in. Checking the values earlier would prove nothing, as a late
    // answer could still replace them.
    QTRY_COMPARE(store.answered, 2);
    QCOMPARE(settings.text(KEY_API), QStringLiteral("signed-in"));
    QCOMPARE(settings.text(KEY_DECRYPT), QStringLiteral("new-fernet"));
}

// The login dialog needs the API key only: its waiter runs on that answer, before the other's.
void TestSettings::one_credential_can_be_awaited_alone()
{
    LateStore store;
    store.values.insert(QStringLiteral("api_key"), QStringLiteral("stored-key"));
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QObject context;
    int api_ready = 0, both_ready = 0;
    settings.when_credential_ready(KEY_API, &context, [&] { ++api_ready; });
    settings.when_credentials_ready(&context, [&] { ++both_ready; });
    QVERIFY(settings.credential_pending(KEY_API));
    // Releases only the decryption key's answer, which must not wake the waiter for the API key.
    store.answer_now(QStringLiteral("decrypt_key"));
    QCOMPARE(api_ready, 0);
    QVERIFY(settings.credential_pending(KEY_API));
    QVERIFY(!settings.credential_pending(KEY_DECRYPT));
    store.answer_now(QStringLiteral("api_key"));
    QCOMPARE(api_ready, 1);
    // The API key's answer was the last one open, so the same answer also runs the waiter for
    // both.
    QCOMPARE(both_ready, 1);
    QCOMPARE(settings.text(KEY_API), QStringLiteral("stored-key"));

    // And the other way round: the key's waiter does not wait for the decryption key.
    SettingsStore again(m_file, store);
    again._load_settings();
    int again_ready = 0;
    again.when_credential_ready(KEY_API, &context, [&] { ++again_ready; });
    // The counter goes on from 1: it stays at 1 after the API key's answer alone and reaches 2
    // with the decryption key's.
    again.when_credentials_ready(&context, [&] { ++both_ready; });
    store.answer_now(QStringLiteral("api_key"));
    QCOMPARE(again_ready, 1);
    QCOMPARE(both_ready, 1);
    store.answer_now(QStringLiteral("decrypt_key"));
    QCOMPARE(both_ready, 2);
}

// A save before the store has answered writes the file at once and settles the store's part once
// its answer is in; the stored key is not replaced by the file's empty one.
void TestSettings::save_does_not_wait_for_the_store()
{
    LateStore store;
    store.values.insert(QStringLiteral("api_key"), QStringLiteral("stored-key"));
    SettingsStore settings(m_file, store);
    settings._load_settings();
    settings.set("ui_lang", QStringLiteral("es"));
    QObject context;
    // Declared here and not through save_result(), because the callback runs only once the event
    // loop delivers the store's answer.
    std::optional<SaveResult> result;
    settings._save_settings(&context, [&result](SaveResult r) { result = r; });
    // No answer yet, although the file below is already complete: the callback waits for the
    // store's part as well.
    QVERIFY(!result.has_value());
    QCOMPARE(read_all(m_file), QByteArray("{\n  \"ui_lang\": \"es\"\n}"));
    QVERIFY(store.written.isEmpty());

    store.answer_later();
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->ok());
    // No credential was set, so there is nothing to write. Sending the map's empty key would have
    // wiped "stored-key".
    QVERIFY(store.written.isEmpty());
    QCOMPARE(settings.text(KEY_API), QStringLiteral("stored-key"));
}

// Unknown is not empty: after a refused (or timed-out) read a save never removes what the store
// holds; only a key given during the run, or one still in an old file, is written.
void TestSettings::unknown_credential_never_removed_data()
{
    QTest::addColumn<QByteArray>("file");
    // A null QString means the key is not set at all, while an empty one means it is set to an
    // empty text; the rows need both.
    QTest::addColumn<QString>("typed_key");  // set on the map before the save (null: not set)
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<bool>("credentials_ok");
    QTest::newRow("language change") << QByteArray() << QString() << QStringList() << true;
    // Saving an empty field over a key that could not be read must not count as a removal, so no
    // write is expected.
    QTest::newRow("empty key field saved") << QByteArray() << QStringLiteral("") << QStringList() << true;
    QTest::newRow("new key") << QByteArray() << QStringLiteral("typed") << QStringList{QStringLiteral("api_key=typed")}
                             << true;
    // Nobody sets the key in this row; it comes from the old file and still has to move to the
    // store before it leaves the file.
    QTest::newRow("key from an old file")
        << QByteArray(R"({"api_key": "old"})") << QString() << QStringList{QStringLiteral("api_key=old")} << true;
}

void TestSettings::unknown_credential_never_removed()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, typed_key);
    QFETCH(QStringList, writes);
    QFETCH(bool, credentials_ok);
    if (!file.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
        QVERIFY(write_all(m_file, file));
    }
    LateStore store;
    store.values.insert(QStringLiteral("api_key"), QStringLiteral("kept"));
    store.values.insert(QStringLiteral("decrypt_key"), QStringLiteral("kept-fernet"));
    // Both reads are refused although the store does hold values, which is the case where
    // "unknown" could be mistaken for "empty".
    store.refused = {QStringLiteral("api_key"), QStringLiteral("decrypt_key")};
    SettingsStore settings(m_file, store);
    settings._load_settings();
    store.answer_now();
    // A refusal is an answer too: it ends the wait, so the save below can finish at once.
    QVERIFY(!settings.credentials_pending());

    settings.set("ui_lang", QStringLiteral("en"));
    if (!typed_key.isNull())
        settings.set(KEY_API, typed_key);
    QObject context;
    const auto result = save_result(settings, &context);
    QVERIFY(result.has_value());
    QVERIFY(result->file_ok);
    QCOMPARE(result->credentials_ok, credentials_ok);
    // The record lists writes as name=value in order, so an unwanted removal or an extra write
    // would show up here.
    QCOMPARE(store.written, writes);
    // The decryption key is not set in any row and must keep its stored value throughout.
    QCOMPARE(store.values.value(QStringLiteral("decrypt_key")), QStringLiteral("kept-fernet"));
    QVERIFY(!read_all(m_file).contains("api_key"));
}

// Anything but a regular file of at most 1 MiB reads as empty, at once: a FIFO must not block and
// a link to an endless device must not be read.
void TestSettings::odd_files_read_empty_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("over 1 MiB") << QStringLiteral("large");
}

void TestSettings::odd_files_read_empty()
{
    QFETCH(QString, kind);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    const QByteArray path = QFile::encodeName(m_file);
    if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading normally waits for a writer. None exists here, so a plain
        // open would hang the test.
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == QLatin1String("zero")) {
        // The link belongs to the user running the test, so what must rule it out is the device
        // behind it, which never reaches an end of file.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), m_file));
    } else if (kind == QLatin1String("folder")) {
        // Makes a folder at the settings file's own path, not the folder that holds it.
        QVERIFY(QDir().mkpath(m_file));
    } else {
        // Valid JSON just past the limit.
        QByteArray big = "{\"ui_lang\": \"en\", \"pad\": \"";
        // Pads to one byte under the limit; the two closing characters then bring it to one byte
        // over. The opening text is 26 bytes, so with a limit of 1048576 the padding is 1048549
        // and the total 1048577.
        big += QByteArray(static_cast<qsizetype>(SETTINGS_MAX_BYTES) - big.size() - 1, 'x');
        big += "\"}";
        QCOMPARE(big.size(), SETTINGS_MAX_BYTES + 1);
        QVERIFY(write_all(m_file, big));
    }
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QVERIFY(settings.empty());
}

void TestSettings::new_folder_and_file_are_private()
{
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    settings.set("ui_lang", QStringLiteral("en"));
    QCOMPARE(save(settings), std::optional<bool>(true));
    // The word struct is needed because stat is also the name of the function called below.
    struct stat folder
    {
    }, file{};
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(m_file).absolutePath()).constData(), &folder), 0);
    QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &file), 0);
    // The mask drops the file type and keeps the permission bits with the set-id and sticky bits,
    // so an extra special bit would fail the check as well. Only the owner may enter the folder or
    // read the file.
    QCOMPARE(folder.st_mode & 07777, mode_t(0700));
    QCOMPARE(file.st_mode & 07777, mode_t(0600));
}

void TestSettings::unknown_members_written_back_as_read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");
    QFile python(QStringLiteral(VANTREL_SOURCE_DIR "/tests/data/settings/python_written.json"));
    // The row's data comes from this file, so a failed open ends the data function before any row
    // is added.
    QVERIFY(python.open(QIODevice::ReadOnly));
    const QByteArray written = python.readAll();
    // The same bytes serve as input and expectation: number formats, spacing and order written by
    // Python must come back unchanged.
    QTest::newRow("written by Python") << written << written;
    QFile lone(QStringLiteral(VANTREL_SOURCE_DIR "/tests/data/settings/python_lone_surrogate.json"));
    QVERIFY(lone.open(QIODevice::ReadOnly));
    const QByteArray lone_written = lone.readAll();
    QTest::newRow("lone surrogates written by Python") << lone_written << lone_written;
    // A double ends near 1.8e308, so 1e400 is read as infinity. It is written back as Infinity,
    // with the sign kept, which the loader also accepts.
    QTest::newRow("overflowing numbers") << QByteArray(R"({"ui_lang": "en", "a": 1e400, "b": [-1e400]})")
                                         << QByteArray("{\n  \"ui_lang\": \"en\",\n  \"a\": Infinity,\n"
                                                       "  \"b\": [\n    -Infinity\n  ]\n}");
}

void TestSettings::unknown_members_written_back_as_read()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QVERIFY(QDir().mkpath(QFileInfo(m_file).absolutePath()));
    QVERIFY(write_all(m_file, content));
    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    QCOMPARE(settings.text("ui_lang"), QStringLiteral("en"));
    // Sets the value the member already has, so the expected output differs from the input in no
    // member; both sample files must therefore hold "en".
    settings.set("ui_lang", QStringLiteral("en"));
    QCOMPARE(save(settings), std::optional<bool>(true));
    QCOMPARE(read_all(m_file), expected);
}

// Symbolic links on the way to the settings file are followed only when the link and the folder
// holding it belong to the user the program runs as; otherwise nothing is read and nothing changes.
void TestSettings::links_followed_only_when_own_data()
{
    // file: the settings file is a link; folder: its folder is; chain: the file is a link to a link
    // beside the target
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("dangling");  // the link points to nothing yet
    // Of another user: "" nothing, "link" the link, "folder" the folder holding it, "hop" the second
    // link of a chain
    QTest::addColumn<QString>("foreign");
    QTest::newRow("own file link into own folder") << QStringLiteral("file") << false << QString();
    // The link is valid but its target does not exist yet; loading finds nothing, and saving is
    // expected to create the target.
    QTest::newRow("own dangling file link") << QStringLiteral("file") << true << QString();
    QTest::newRow("own folder link") << QStringLiteral("folder") << false << QString();
    QTest::newRow("file link of another user") << QStringLiteral("file") << false << QStringLiteral("link");
    QTest::newRow("dangling link of another user") << QStringLiteral("file") << true << QStringLiteral("link");
    QTest::newRow("folder link of another user") << QStringLiteral("folder") << false << QStringLiteral("link");
    // Here the link itself is the user's own and only the folder around it is foreign, which is
    // enough to refuse it.
    QTest::newRow("own link in a folder of another user")
        << QStringLiteral("file") << false << QStringLiteral("folder");
    QTest::newRow("own chain of links") << QStringLiteral("chain") << false << QString();
    // The first link passes the ownership rule and the second does not, so each step of a chain
    // has to be checked, not just the first.
    QTest::newRow("own link to a link of another user") << QStringLiteral("chain") << false << QStringLiteral("hop");
}

void TestSettings::links_followed_only_when_own()
{
    QFETCH(QString, link);
    QFETCH(bool, dangling);
    QFETCH(QString, foreign);
    // Rows with a foreign owner run only as user 0, so this id differs from the program's own.
    constexpr uid_t OTHER = 4242;
    if (!foreign.isEmpty() && ::geteuid() != 0)
        QSKIP("giving a link or folder to another user needs the superuser");
    // One foreign link or folder on the way rules out the whole path, for reading and for saving
    // alike.
    const bool followed = foreign.isEmpty();

    const QString folder = QFileInfo(m_file).absolutePath();
    const QString dotfiles = m_home->filePath(QStringLiteral("dotfiles"));
    const QString target = dotfiles + QStringLiteral("/settings.json");
    const QByteArray original = "{\"ui_lang\": \"ja\", \"kept\": 1}";
    QVERIFY(QDir().mkpath(dotfiles));
    if (!dangling)
        QVERIFY(write_all(target, original));
    // A chain also starts with a link at the settings file's own path, so it is set up like
    // "file".
    const bool file_link = link != QLatin1String("folder");
    const QString link_path = file_link ? m_file : folder;
    // A file link needs a real folder to stand in. For a folder link the folder must not exist, as
    // symlink() fails when the name is taken.
    if (file_link)
        QVERIFY(QDir().mkpath(folder));
    const QString hop = dotfiles + QStringLiteral("/hop.json");
    // "chain" points to the second link, "file" straight to the target, and "folder" to the folder
    // holding the target.
    const QString link_target = link == QLatin1String("chain") ? hop : file_link ? target : dotfiles;
    QCOMPARE(::symlink(QFile::encodeName(link_target).constData(), QFile::encodeName(link_path).constData()), 0);
    if (link == QLatin1String("chain"))
        QCOMPARE(::symlink("settings.json", QFile::encodeName(hop).constData()), 0);  // relative to its folder
    // lchown() changes the link itself, where chown() would follow it and change the target's
    // owner.
    if (foreign == QLatin1String("hop"))
        QCOMPARE(::lchown(QFile::encodeName(hop).constData(), OTHER, OTHER), 0);
    if (foreign == QLatin1String("link"))
        QCOMPARE(::lchown(QFile::encodeName(link_path).constData(), OTHER, OTHER), 0);
    // Here the folder is a real one and not a link, so plain chown() is right.
    if (foreign == QLatin1String("folder"))
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), OTHER, OTHER), 0);

    PromptStore store;
    SettingsStore settings(m_file, store);
    settings._load_settings();
    // The plain name has no default, so an empty text shows that nothing was read: the link was
    // refused, or its target does not exist yet.
    QCOMPARE(settings.text("ui_lang"), followed && !dangling ? QStringLiteral("ja") : QString());
    settings.set("ui_lang", QStringLiteral("en"));
    QObject context;
    const auto result = save_result(settings, &context);
    QVERIFY(result);
    // A refused link is reported as a failed file write. For an own dangling link the save
    // succeeds by creating the target.
    QCOMPARE(result->file_ok, followed);

    // The link stays a link to the same place either way.
    QCOMPARE(QFileInfo(link_path).symLinkTarget(), link_target);
    if (followed) {
        const QByteArray written = read_all(target);
        QVERIFY2(written.contains("\"ui_lang\": \"en\""), written.constData());
        // "kept" was in the target before, so it survives the save; with a dangling link there was
        // nothing to keep.
        QCOMPARE(written.contains("\"kept\": 1"), !dangling);
    } else {
        // Existence is checked apart from the content, since read_all() gives empty bytes for a
        // missing file too. The count below then allows only what the test made: the target unless
        // dangling, plus the second link of a chain, so 1 + 1 = 2 for the "hop" row.
        QCOMPARE(QFileInfo::exists(target), !dangling);
        QCOMPARE(read_all(target), dangling ? QByteArray() : original);
        // Nothing new beside the link or its target either.
        QCOMPARE(QDir(dotfiles).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden).size(),
                 (dangling ? 0 : 1) + (link == QLatin1String("chain") ? 1 : 0));
        // With a folder link this folder is the target's own, already counted above. With a file
        // link it must hold nothing but that link.
        if (file_link)
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{QStringLiteral("settings.json")});
    }
}

// Sets up a core application without a display, which provides the event loop that processEvents()
// and the QTRY_ checks rely on.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
