// Without a session bus the keychain store must fall back to memory at once, never hang.
#include "core/credentials.h"
#include "core/settings.h"
#include "support/credential_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace vantrel;
using vantrel::testing::read_and_wait;
using vantrel::testing::stored_value;

class TestCredentialsFallback final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void memory_fallback_without_a_bus();
    void settings_still_keep_credentials_out_of_the_file();
    void memory_store();
    void no_bus_is_never_started();

private:
    QTemporaryDir m_runtime;
};

void TestCredentialsFallback::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // No address, no display to autolaunch a bus from, and a runtime folder without a bus socket.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

void TestCredentialsFallback::memory_fallback_without_a_bus()
{
    auto store = make_keychain_store();
    const auto answer = read_and_wait(*store, QStringLiteral("api_key"));
    QVERIFY(answer.has_value());
    QCOMPARE(answer->state, CredentialAnswer::State::Absent);
    QVERIFY(store->memory_only());

    // Kept for the run, and said not to be stored.
    QObject context;
    std::optional<bool> result;
    store->write(QStringLiteral("api_key"), QStringLiteral("in-memory"), &context, [&result](bool ok) { result = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QCOMPARE(*result, false);
    QCOMPARE(stored_value(*store, QStringLiteral("api_key")), std::optional<QString>(QStringLiteral("in-memory")));
    // Nothing under way: the exit path is not held up.
    bool idle = false;
    store->when_idle(nullptr, 1000, [&idle] { idle = true; });
    QVERIFY(idle);
}

void TestCredentialsFallback::settings_still_keep_credentials_out_of_the_file()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString file = home.filePath(QStringLiteral(".vantrel/settings.json"));
    auto store = make_keychain_store();
    SettingsStore settings(file, *store);
    settings._load_settings();
    QTRY_VERIFY_WITH_TIMEOUT(!settings.credentials_pending(), 10000);
    settings.set(KEY_API, QStringLiteral("SECRET-API"));
    settings.set(KEY_DECRYPT, QStringLiteral("SECRET-FERNET"));
    settings.set("ui_lang", QStringLiteral("en"));
    QObject context;
    std::optional<SaveResult> result;
    settings._save_settings(&context, [&result](SaveResult r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    // The file is written; the keys are not stored anywhere lasting, and the save says so.
    QVERIFY(result->file_ok);
    QVERIFY(!result->credentials_ok);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("{\n  \"ui_lang\": \"en\"\n}"));
    QCOMPARE(settings.text(KEY_API), QStringLiteral("SECRET-API"));
    QCOMPARE(stored_value(*store, QStringLiteral("decrypt_key")),
             std::optional<QString>(QStringLiteral("SECRET-FERNET")));

    // Every later save says it again.
    result.reset();
    settings.set(KEY_API, QStringLiteral("SECRET-API-2"));
    settings._save_settings(&context, [&result](SaveResult r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    QVERIFY(!result->credentials_ok);
}

void TestCredentialsFallback::memory_store()
{
    auto store = make_memory_store();
    QVERIFY(!store->memory_only());
    QCOMPARE(stored_value(*store, QStringLiteral("api_key")), std::nullopt);
    QObject context;
    std::optional<bool> result;
    store->write(QStringLiteral("api_key"), QStringLiteral("v"), &context, [&result](bool ok) { result = ok; });
    QCOMPARE(result, std::optional<bool>(true));
    QCOMPARE(stored_value(*store, QStringLiteral("api_key")), std::optional<QString>(QStringLiteral("v")));
    store->write(QStringLiteral("api_key"), QString(), nullptr, {});
    QCOMPARE(read_and_wait(*store, QStringLiteral("api_key"))->state, CredentialAnswer::State::Absent);
}

// Outside a desktop session (no bus address, no bus in the runtime folder, but a display named, as
// over SSH with X forwarding) the store is known absent from the start: nothing asks libdbus, which
// would otherwise autolaunch a bus and a keyring that outlive the program.
void TestCredentialsFallback::no_bus_is_never_started()
{
    // Whatever this process starts inherits the mark.
    const QByteArray mark = "VANTREL_TEST_MARK=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const qsizetype eq = mark.indexOf('=');
    qputenv(mark.left(eq).constData(), mark.mid(eq + 1));
    qputenv("DISPLAY", ":97");
    auto store = make_keychain_store();
    QVERIFY(store->memory_only());
    const auto answer = read_and_wait(*store, QStringLiteral("api_key"));
    QVERIFY(answer.has_value());
    QCOMPARE(answer->state, CredentialAnswer::State::Absent);
    // Nothing marks a bus not started; one autolaunched by the read would be running within this while.
    QTest::qWait(500);
    qunsetenv("DISPLAY");

    const QString self = QString::number(QCoreApplication::applicationPid());
    QStringList marked;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile env_file(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid == self || !env_file.open(QIODevice::ReadOnly))
            continue;
        if (env_file.readAll().split('\0').contains(mark))
            marked << pid;
    }
    QVERIFY2(marked.isEmpty(), qPrintable(marked.join(QLatin1Char(' '))));
}
QTEST_GUILESS_MAIN(TestCredentialsFallback)
#include "tst_credentials_fallback.moc"
