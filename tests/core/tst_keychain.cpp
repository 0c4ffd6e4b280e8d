// Runs against a real Secret Service: registered through run_with_keyring.sh (label "keyring").
#include "core/credentials.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;

namespace {

// What the Secret Service itself holds for an entry, read with the desktop's own tool.
std::optional<QString> lookup(const QString &name)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QString::fromLatin1(KEYCHAIN_SERVICE),
                QStringLiteral("user"), name});
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

std::optional<bool> write_and_wait(CredentialStore &store, const QString &name, const QString &value)
{
    QObject context;
    std::optional<bool> result;
    store.write(name, value, &context, [&result](bool ok) { result = ok; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 10000))
        return std::nullopt;
    return result;
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestKeychain final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void values_land_in_the_store();
    void empty_value_removes_the_entry();
    void wait_idle_lets_a_write_finish();
    void settings_keep_credentials_in_the_store();
};

void TestKeychain::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"),
             "needs a Secret Service: run through tests/core/run_with_keyring.sh");
}

// Each case starts from an empty keyring.
void TestKeychain::init()
{
    auto store = make_keychain_store();
    for (const char *key : {KEY_API, KEY_DECRYPT})
        QCOMPARE(write_and_wait(*store, QString::fromLatin1(key), QString()), std::optional<bool>(true));
    QCOMPARE(lookup(QStringLiteral("api_key")), std::nullopt);
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::nullopt);
}

void TestKeychain::values_land_in_the_store()
{
    auto store = make_keychain_store();
    QCOMPARE(store->read(QStringLiteral("api_key")), std::nullopt);
    QVERIFY(!store->memory_only());
    const QString secret = QStringLiteral("key-日本-🔑");
    QCOMPARE(write_and_wait(*store, QStringLiteral("api_key"), secret), std::optional<bool>(true));
    QCOMPARE(write_and_wait(*store, QStringLiteral("decrypt_key"), QStringLiteral("fernet-1")),
             std::optional<bool>(true));
    QVERIFY(!store->memory_only());
    QCOMPARE(lookup(QStringLiteral("api_key")), std::optional<QString>(secret));
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("fernet-1")));

    auto second = make_keychain_store();
    QCOMPARE(second->read(QStringLiteral("api_key")), std::optional<QString>(secret));
    QCOMPARE(second->read(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("fernet-1")));
}

void TestKeychain::empty_value_removes_the_entry()
{
    auto store = make_keychain_store();
    QCOMPARE(write_and_wait(*store, QStringLiteral("api_key"), QStringLiteral("to-remove")), std::optional<bool>(true));
    QVERIFY(lookup(QStringLiteral("api_key")).has_value());
    QCOMPARE(write_and_wait(*store, QStringLiteral("api_key"), QString()), std::optional<bool>(true));
    QCOMPARE(lookup(QStringLiteral("api_key")), std::nullopt);
    // Removing what is not there counts as done.
    auto fresh = make_keychain_store();
    QCOMPARE(fresh->read(QStringLiteral("api_key")), std::nullopt);
    QCOMPARE(write_and_wait(*fresh, QStringLiteral("api_key"), QString()), std::optional<bool>(true));
    QVERIFY(!fresh->memory_only());
}

// The exit path: a write still under way is given a bounded time to finish.
void TestKeychain::wait_idle_lets_a_write_finish()
{
    auto store = make_keychain_store();
    store->write(QStringLiteral("decrypt_key"), QStringLiteral("at-exit"), nullptr, {});
    store->wait_idle(10000);
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("at-exit")));
}

void TestKeychain::settings_keep_credentials_in_the_store()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString file = home.filePath(QStringLiteral(".vantrel/settings.json"));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(R"({"api_key": "MIGRATED-API", "ui_lang": "en", "decrypt_key": "MIGRATED-FERNET"})");
    }
    {
        auto store = make_keychain_store();
        SettingsStore settings(file, *store);
        settings._load_settings();
        QCOMPARE(settings.text(KEY_API), QStringLiteral("MIGRATED-API"));
        QObject context;
        std::optional<bool> result;
        settings._save_settings(&context, [&result](bool ok) { result = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(*result, true);
        QCOMPARE(read_all(file), QByteArray("{\n  \"ui_lang\": \"en\"\n}"));

        settings.set(KEY_API, QStringLiteral("NEW-API"));
        result.reset();
        settings._save_settings(&context, [&result](bool ok) { result = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QCOMPARE(*result, true);
        QVERIFY(!read_all(file).contains("API"));
        QVERIFY(!read_all(file).contains("FERNET"));
    }
    QCOMPARE(lookup(QStringLiteral("api_key")), std::optional<QString>(QStringLiteral("NEW-API")));
    QCOMPARE(lookup(QStringLiteral("decrypt_key")), std::optional<QString>(QStringLiteral("MIGRATED-FERNET")));

    auto store = make_keychain_store();
    SettingsStore again(file, *store);
    again._load_settings();
    QCOMPARE(again.text(KEY_API), QStringLiteral("NEW-API"));
    QCOMPARE(again.text(KEY_DECRYPT), QStringLiteral("MIGRATED-FERNET"));
    QCOMPARE(again.text("ui_lang"), QStringLiteral("en"));
}

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
