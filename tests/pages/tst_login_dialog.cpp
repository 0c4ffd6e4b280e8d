#include "core/shown_text.h"
#include "page_env.h"
#include "pages/login_dialog.h"
#include "support/late_store.h"
#include "support/page_widgets.h"
#include "support/shipped_catalogue.h"
#include "support/test_screens.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

Q_DECLARE_METATYPE(vantrel::AuthOutcome)

namespace {

QString t(const char *key)
{
    return vantrel::tr(QString::fromLatin1(key));
}

// Stands in for the sign-in server: records the keys it is given and, when held, blocks its worker
// thread until released.
struct AuthProbe
{
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false;
    QStringList keys;
    QStringList urls;
    AuthOutcome outcome;
    std::atomic<int> returned{0};
    // On the GUI thread: exchanges the dialog asked for, and outcomes that came back to it (also
    // those the dialog was gone for).
    int asked = 0;
    int delivered = 0;

    int calls()
    {
        std::lock_guard lock(mutex);
        return static_cast<int>(keys.size());
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        cv.notify_all();
    }
};

// A blocking exchange run as a server's answer would arrive: away from the GUI thread, its outcome
// back through the event loop to the context, if that still exists.
LoginDialog::AuthFunction on_thread(std::function<AuthOutcome(const QString &key, const QString &url)> exchange,
                                    std::function<void()> came_back = {})
{
    return [exchange, came_back](const QString &key, const QString &url, QObject *context, AuthDone done) {
        QPointer<QObject> guard(context);
        std::thread([exchange, came_back, key, url, guard, done] {
            const AuthOutcome out = exchange(key, url);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [came_back, guard, done, out] {
                    if (came_back)
                        came_back();
                    if (guard)
                        done(out);
                },
                Qt::QueuedConnection);
        }).detach();
    };
}

LoginDialog::AuthFunction seam(const std::shared_ptr<AuthProbe> &probe)
{
    LoginDialog::AuthFunction exchange = on_thread(
        [probe](const QString &key, const QString &url) {
            std::unique_lock lock(probe->mutex);
            probe->keys.append(key);
            probe->urls.append(url);
            probe->cv.wait(lock, [&] { return !probe->held; });
            AuthOutcome out = probe->outcome;
            lock.unlock();
            ++probe->returned;
            return out;
        },
        [probe] { ++probe->delivered; });
    return [probe, exchange](const QString &key, const QString &url, QObject *context, AuthDone done) {
        ++probe->asked;
        exchange(key, url, context, std::move(done));
    };
}

AuthOutcome success(const QString &decrypt_key)
{
    AuthOutcome out;
    out.ok = true;
    out.decrypt_key = decrypt_key;
    return out;
}

AuthOutcome failure(const QString &message)
{
    AuthOutcome out;
    out.error = message;
    return out;
}

const QString SERVER = QStringLiteral("http://127.0.0.1:8080");

// How many pixels of a widget, as drawn now, have exactly the colour `color`.
int pixels_of(QWidget *widget, const QString &color, QRect part = {})
{
    const QImage image = widget->grab().toImage();
    if (part.isNull())
        part = image.rect();
    const QRgb wanted = QColor(color).rgb();
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x)
            count += image.pixel(x, y) == wanted;
    }
    return count;
}

// The four interface languages as rows of a "lang" column.
void add_language_rows()
{
    QTest::addColumn<QString>("lang");
    for (const char *lang : {"ja", "en", "zh", "es"})
        QTest::newRow(lang) << QString::fromLatin1(lang);
}

}  // namespace

class TestLoginDialog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { init_page_env(); }
    void init() { set_lang(QStringLiteral("ja")); }

    void first_start_waits_for_consent();
    void recorded_consent_signs_in_on_return();
    void toggling_follows_the_box_and_keeps_the_text_data();
    void toggling_follows_the_box_and_keeps_the_text();
    void blank_key_starts_nothing();
    void refused_key_data();
    void refused_key();
    void offer_of_the_kept_analysis_data();
    void offer_of_the_kept_analysis();
    void success_stores_and_accepts();
    void unticking_during_a_successful_exchange_still_accepts();
    void attempts_during_an_exchange_are_ignored();
    void outcome_after_the_dialog_is_gone_reaches_nothing();
    void language_change_relabels_and_stores();
    void slow_store_holds_nothing_up();
    void return_before_the_stored_key_signs_in_with_it();
    void throwing_exchange_reports_a_connection_failure();
    void unknown_stored_language_keeps_first_item();
    void inputs_are_named_and_tab_order_is_visual();
    void stored_key_arriving_later_data();
    void stored_key_arriving_later();
    void states_show_on_screen();
    void long_error_wraps_whole();
    void language_popup_data();
    void language_popup();
    void opens_with_the_key_field_focused();
    void return_on_the_box_and_the_button_data();
    void return_on_the_box_and_the_button();
    void sign_in_failure_stays_as_worded_data();
    void sign_in_failure_stays_as_worded();
    void one_height_and_the_whole_disclaimer_in_every_language_data();
    void one_height_and_the_whole_disclaimer_in_every_language();
    void low_screen_long_error_scrolls_whole_lines_data();
    void low_screen_long_error_scrolls_whole_lines();
    void longest_failure_and_offer_fit_data();
    void longest_failure_and_offer_fit();
};

void TestLoginDialog::first_start_waits_for_consent()
{
    SettingsEnv env;
    env.settings._load_settings();
    auto probe = std::make_shared<AuthProbe>();
    LoginDialog dlg(env.settings, SERVER, seam(probe));

    QCOMPARE(ui::language(dlg)->currentText(), QStringLiteral("日本語"));
    QCOMPARE(ui::language(dlg)->count(), 4);
    QCOMPARE(ui::language(dlg)->itemData(1).toString(), QStringLiteral("en"));
    QVERIFY(ui::key_edit(dlg)->text().isEmpty());
    QCOMPARE(ui::key_edit(dlg)->echoMode(), QLineEdit::Password);
    QVERIFY(!ui::agree(dlg)->isChecked());
    QCOMPARE(ui::agree(dlg)->text(), t("agree_text"));
    QVERIFY(!ui::sign_in(dlg)->isEnabled());
    QCOMPARE(dlg.windowTitle(), t("vpanel_login_title"));
    QCOMPARE(ui::title(dlg)->text(), QStringLiteral("Vantrel AI Dashboard"));
    QCOMPARE(dlg.width(), 520);

    // Without consent even a typed key goes nowhere.
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral("abc"));
    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    // The dialog asks for an exchange while it handles the key: none was asked.
    QCOMPARE(probe->asked, 0);
    QVERIFY(ui::status_line(dlg)->text().isEmpty());
    // Opening wrote nothing.
    QVERIFY(!QFile::exists(env.file));
}

void TestLoginDialog::recorded_consent_signs_in_on_return()
{
    SettingsEnv env;
    env.settings.set("vpanel_disclaimer_agreed", true);
    env.settings.set(KEY_API, QStringLiteral("stored-key"));
    auto probe = std::make_shared<AuthProbe>();
    probe->held = true;
    LoginDialog dlg(env.settings, SERVER, seam(probe));

    QVERIFY(ui::agree(dlg)->isChecked());
    QCOMPARE(ui::agree(dlg)->text(), t("agree_short"));
    QVERIFY(ui::sign_in(dlg)->isEnabled());
    QCOMPARE(ui::key_edit(dlg)->text(), QStringLiteral("stored-key"));

    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    QTRY_COMPARE(probe->calls(), 1);
    QCOMPARE(probe->keys.value(0), QStringLiteral("stored-key"));
    QCOMPARE(probe->urls.value(0), SERVER);
    QVERIFY(!ui::sign_in(dlg)->isEnabled());
    QCOMPARE(ui::status_line(dlg)->text(), t("vpanel_authenticating"));
    QVERIFY(ui::status_line(dlg)->styleSheet().contains(theme().C_DIM));
    QVERIFY(dlg.exchanging());

    probe->outcome = failure(QStringLiteral("x"));
    probe->release();
    QTRY_VERIFY(!dlg.exchanging());
}

void TestLoginDialog::toggling_follows_the_box_and_keeps_the_text_data()
{
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("text_key");
    QTest::newRow("no consent recorded") << false << QStringLiteral("agree_text");
    QTest::newRow("consent recorded") << true << QStringLiteral("agree_short");
}

void TestLoginDialog::toggling_follows_the_box_and_keeps_the_text()
{
    QFETCH(bool, consent);
    QFETCH(QString, text_key);
    SettingsEnv env;
    env.settings.set("vpanel_disclaimer_agreed", consent);
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));

    for (int i = 0; i < 2; ++i) {
        ui::agree(dlg)->click();
        QCOMPARE(ui::sign_in(dlg)->isEnabled(), ui::agree(dlg)->isChecked());
        QCOMPARE(ui::agree(dlg)->text(), vantrel::tr(text_key));
    }
    QCOMPARE(ui::agree(dlg)->isChecked(), consent);
    QVERIFY(!QFile::exists(env.file));
}

void TestLoginDialog::blank_key_starts_nothing()
{
    SettingsEnv env;
    auto probe = std::make_shared<AuthProbe>();
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    ui::agree(dlg)->click();
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral(" \t  "));

    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    ui::sign_in(dlg)->click();

    QCOMPARE(probe->asked, 0);
    QCOMPARE(ui::status_line(dlg)->text(), t("vpanel_err_no_key"));
    QVERIFY(ui::status_line(dlg)->styleSheet().contains(theme().C_RED));
    QVERIFY(ui::sign_in(dlg)->isEnabled());
    QVERIFY(!dlg.exchanging());
}

void TestLoginDialog::refused_key_data()
{
    QTest::addColumn<bool>("untick_meanwhile");
    QTest::newRow("box stays ticked") << false;
    QTest::newRow("box unticked during the exchange") << true;
}

void TestLoginDialog::refused_key()
{
    QFETCH(bool, untick_meanwhile);
    SettingsEnv env;
    auto probe = std::make_shared<AuthProbe>();
    probe->held = true;
    probe->outcome = failure(QStringLiteral("Authentication failed (401)"));
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    ui::agree(dlg)->click();
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral("  wrong-key  "));
    ui::sign_in(dlg)->click();
    QTRY_COMPARE(probe->calls(), 1);
    QCOMPARE(probe->keys.value(0), QStringLiteral("wrong-key"));
    if (untick_meanwhile)
        ui::agree(dlg)->click();

    probe->release();
    QTRY_VERIFY(!dlg.exchanging());
    QCOMPARE(ui::status_line(dlg)->text(), QStringLiteral("Authentication failed (401)"));
    QVERIFY(ui::status_line(dlg)->styleSheet().contains(theme().C_RED));
    QCOMPARE(ui::sign_in(dlg)->isEnabled(), !untick_meanwhile);
    QCOMPARE(ui::key_edit(dlg)->text(), QStringLiteral("  wrong-key  "));
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(dlg.api_key.isEmpty());
    QVERIFY(!QFile::exists(env.file));

    // A further attempt is possible once the outcome is in.
    if (untick_meanwhile)
        ui::agree(dlg)->click();
    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    QTRY_COMPARE(probe->calls(), 2);
    QTRY_VERIFY(!dlg.exchanging());
}

void TestLoginDialog::offer_of_the_kept_analysis_data()
{
    QTest::addColumn<bool>("unreachable");  // no HTTP answer at all, against a refusal
    QTest::addColumn<bool>("key_stored");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("offered");
    QTest::newRow("no connection, key, kept copy") << true << true << true << true;
    QTest::newRow("no connection, no key") << true << false << true << false;
    QTest::newRow("no connection, nothing kept") << true << true << false << false;
    QTest::newRow("refused (401), key, kept copy") << false << true << true << false;
    QTest::newRow("refused, no key, nothing kept") << false << false << false << false;
}

void TestLoginDialog::offer_of_the_kept_analysis()
{
    QFETCH(bool, unreachable);
    QFETCH(bool, key_stored);
    QFETCH(bool, kept);
    QFETCH(bool, offered);
    SettingsEnv env;
    if (key_stored)
        env.settings.set(KEY_DECRYPT, QStringLiteral("the-decrypt-key"));
    auto probe = std::make_shared<AuthProbe>();
    probe->outcome = failure(QStringLiteral("no answer"));
    probe->outcome.unreachable = unreachable;
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    dlg.set_kept_available(kept);
    dlg.show();
    ui::agree(dlg)->click();
    QVERIFY(!ui::open_kept(dlg)->isVisible());
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral("a-key"));
    ui::sign_in(dlg)->click();
    QTRY_VERIFY(!dlg.exchanging());
    // The failure's message stays as it is, with or without the offer.
    QCOMPARE(ui::status_line(dlg)->text(), QStringLiteral("no answer"));
    QCOMPARE(ui::open_kept(dlg)->isVisible(), offered);
    // Focus is back on the key, all of it selected, so typing replaces it.
    QCOMPARE(dlg.focusWidget(), ui::key_edit(dlg));
    QCOMPARE(ui::key_edit(dlg)->selectionStart(), 0);
    QCOMPARE(ui::key_edit(dlg)->selectionLength(), ui::key_edit(dlg)->text().size());
    if (!offered)
        return;
    QCOMPARE(ui::open_kept(dlg)->accessibleName(), QStringLiteral("Open the last analysis"));
    QVERIFY(ui::open_kept(dlg)->y() > ui::status_line(dlg)->y());
    // Reached by Tab where it is drawn: after the box, before Sign In.
    ui::agree(dlg)->setFocus();
    QTest::keyClick(ui::agree(dlg), Qt::Key_Tab);
    QCOMPARE(dlg.focusWidget(), static_cast<QWidget *>(ui::open_kept(dlg)));
    QTest::keyClick(ui::open_kept(dlg), Qt::Key_Tab);
    QCOMPARE(dlg.focusWidget(), static_cast<QWidget *>(ui::sign_in(dlg)));
    // Another attempt hides it until its own outcome.
    probe->held = true;
    ui::sign_in(dlg)->click();
    QVERIFY(!ui::open_kept(dlg)->isVisible());
    probe->release();
    QTRY_VERIFY(!dlg.exchanging());
    QVERIFY(ui::open_kept(dlg)->isVisible());
    // Return on the focused offer takes it, as Space does.
    ui::open_kept(dlg)->setFocus();
    QTest::keyClick(ui::open_kept(dlg), Qt::Key_Return);
    QCOMPARE(dlg.result(), LoginDialog::OPEN_KEPT);
    QVERIFY(!dlg.isVisible());
}

void TestLoginDialog::success_stores_and_accepts()
{
    SettingsEnv env;
    auto probe = std::make_shared<AuthProbe>();
    probe->outcome = success(QStringLiteral("decrypt-secret"));
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    ui::agree(dlg)->click();
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral("\t sign-in-key "));
    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);

    QTRY_COMPARE(accepted.count(), 1);
    QCOMPARE(probe->calls(), 1);
    QCOMPARE(probe->keys.value(0), QStringLiteral("sign-in-key"));
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.api_key, QStringLiteral("sign-in-key"));
    QCOMPARE(env.settings.text(KEY_API), QStringLiteral("sign-in-key"));
    QCOMPARE(env.settings.text(KEY_DECRYPT), QStringLiteral("decrypt-secret"));
    QVERIFY(env.settings.flag("vpanel_disclaimer_agreed"));

    // One write: the consent in the file, the credentials only in the credential store.
    QTRY_VERIFY(QFile::exists(env.file));
    const QByteArray bytes = env.file_bytes();
    QCOMPARE(env.file_object().value(QStringLiteral("vpanel_disclaimer_agreed")).toBool(false), true);
    QVERIFY(!bytes.contains("sign-in-key"));
    QVERIFY(!bytes.contains("decrypt-secret"));
    QVERIFY(!bytes.contains("api_key"));
    QVERIFY(!bytes.contains("decrypt_key"));

    SettingsStore reread(env.file, *env.credentials);
    reread._load_settings();
    QCOMPARE(reread.text(KEY_API), QStringLiteral("sign-in-key"));
    QCOMPARE(reread.text(KEY_DECRYPT), QStringLiteral("decrypt-secret"));
}

void TestLoginDialog::unticking_during_a_successful_exchange_still_accepts()
{
    SettingsEnv env;
    auto probe = std::make_shared<AuthProbe>();
    probe->held = true;
    probe->outcome = success(QString());  // an empty decryption key is still a success
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    ui::agree(dlg)->click();
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral("k"));
    ui::sign_in(dlg)->click();
    QTRY_COMPARE(probe->calls(), 1);
    ui::agree(dlg)->click();
    QVERIFY(!ui::agree(dlg)->isChecked());

    probe->release();
    QTRY_COMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(env.settings.flag("vpanel_disclaimer_agreed"));
    QCOMPARE(env.settings.text(KEY_DECRYPT), QString());
}

void TestLoginDialog::attempts_during_an_exchange_are_ignored()
{
    SettingsEnv env;
    auto probe = std::make_shared<AuthProbe>();
    probe->held = true;
    probe->outcome = success(QStringLiteral("dk"));
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    QSignalSpy accepted(&dlg, &QDialog::accepted);
    ui::agree(dlg)->click();
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral("first"));
    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    QTRY_COMPARE(probe->calls(), 1);

    // Re-enable the button by toggling the box, then try both ways again.
    ui::agree(dlg)->click();
    ui::agree(dlg)->click();
    QVERIFY(ui::sign_in(dlg)->isEnabled());
    ui::key_edit(dlg)->setText(QStringLiteral("second"));
    ui::sign_in(dlg)->click();
    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    QCOMPARE(probe->asked, 1);
    QCOMPARE(ui::status_line(dlg)->text(), t("vpanel_authenticating"));

    probe->release();
    QTRY_COMPARE(accepted.count(), 1);
    QCOMPARE(dlg.api_key, QStringLiteral("first"));
    // Every outcome asked for has come back: nothing can accept the dialog again.
    QCOMPARE(probe->delivered, probe->asked);
    QCOMPARE(accepted.count(), 1);
}

void TestLoginDialog::outcome_after_the_dialog_is_gone_reaches_nothing()
{
    SettingsEnv env;
    auto probe = std::make_shared<AuthProbe>();
    probe->held = true;
    probe->outcome = success(QStringLiteral("late-dk"));
    auto *dlg = new LoginDialog(env.settings, SERVER, seam(probe));
    ui::agree(*dlg)->click();
    QTest::keyClicks(ui::key_edit(*dlg), QStringLiteral("late"));
    ui::sign_in(*dlg)->click();
    QTRY_COMPARE(probe->calls(), 1);

    delete dlg;
    probe->release();
    // The outcome came back with the dialog gone; then the deferred deletions run.
    QTRY_COMPARE(probe->delivered, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(env.settings.text(KEY_API).isEmpty());
    QVERIFY(!env.settings.flag("vpanel_disclaimer_agreed"));
    QVERIFY(!QFile::exists(env.file));
}

void TestLoginDialog::language_change_relabels_and_stores()
{
    SettingsEnv env;
    env.settings._load_settings();
    auto probe = std::make_shared<AuthProbe>();
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    ui::agree(dlg)->click();
    ui::sign_in(dlg)->click();  // blank key: leaves a Japanese message in the status line
    const QString message = t("vpanel_err_no_key");
    QCOMPARE(ui::status_line(dlg)->text(), message);
    ui::key_edit(dlg)->setText(QStringLiteral("typed"));

    ui::language(dlg)->setCurrentIndex(ui::language(dlg)->findText(QStringLiteral("English")));

    QCOMPARE(current_lang(), QStringLiteral("en"));
    QCOMPARE(ui::key_label(dlg)->text(), QStringLiteral("API key"));
    QCOMPARE(ui::key_edit(dlg)->placeholderText(), QStringLiteral("Enter your key"));
    QCOMPARE(ui::disclaimer_title(dlg)->text(), QStringLiteral("Disclaimer"));
    QCOMPARE(ui::disclaimer(dlg)->toPlainText(), QStringLiteral("Invest at your own risk."));
    QCOMPARE(ui::agree(dlg)->text(), QStringLiteral("I agree to the disclaimer above"));
    QCOMPARE(ui::sign_in(dlg)->text(), QStringLiteral("Sign in"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Sign in"));
    QCOMPARE(ui::title(dlg)->text(), QStringLiteral("Vantrel AI Dashboard"));
    // A message already in the status line stays as it was worded.
    QCOMPARE(ui::status_line(dlg)->text(), message);
    QCOMPARE(ui::key_edit(dlg)->text(), QStringLiteral("typed"));

    // Stored at once, with nothing else.
    QTRY_COMPARE(env.file_object().value(QStringLiteral("ui_lang")).toString(), QStringLiteral("en"));
    QCOMPARE(env.settings.text("ui_lang"), QStringLiteral("en"));
    QCOMPARE(probe->calls(), 0);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));

    // A language without its own texts falls back to English key by key.
    ui::language(dlg)->setCurrentIndex(ui::language(dlg)->findText(QStringLiteral("Español")));
    QCOMPARE(current_lang(), QStringLiteral("es"));
    QCOMPARE(ui::key_label(dlg)->text(), QStringLiteral("API key"));
    // Qt's own texts (message boxes, the file dialog) switch with it.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    QTRY_COMPARE(env.file_object().value(QStringLiteral("ui_lang")).toString(), QStringLiteral("es"));
}

void TestLoginDialog::unknown_stored_language_keeps_first_item()
{
    SettingsEnv env;
    set_lang(QStringLiteral("fr"));
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));

    QCOMPARE(ui::language(dlg)->currentIndex(), 0);
    QCOMPARE(ui::language(dlg)->currentText(), QStringLiteral("日本語"));
    QCOMPARE(ui::key_label(dlg)->text(), QStringLiteral("API key"));  // French is not in the catalogue

    // Choosing the item already current changes nothing and writes nothing.
    ui::language(dlg)->setCurrentIndex(0);
    // Nothing marks a save not made; one made would have written the file within this while.
    QTest::qWait(50);
    QCOMPARE(current_lang(), QStringLiteral("fr"));
    QVERIFY(!QFile::exists(env.file));

    ui::language(dlg)->setCurrentIndex(2);
    QCOMPARE(current_lang(), QStringLiteral("zh"));
    QTRY_COMPARE(env.file_object().value(QStringLiteral("ui_lang")).toString(), QStringLiteral("zh"));
}

void TestLoginDialog::inputs_are_named_and_tab_order_is_visual()
{
    SettingsEnv env;
    env.settings.set("vpanel_disclaimer_agreed", true);
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));

    QCOMPARE(ui::key_label(dlg)->buddy(), ui::key_edit(dlg));
    QAccessibleInterface *key_iface = QAccessible::queryAccessibleInterface(ui::key_edit(dlg));
    QVERIFY(key_iface != nullptr);
    QCOMPARE(key_iface->text(QAccessible::Name), t("vpanel_api_label"));
    QVERIFY(!ui::language(dlg)->accessibleName().isEmpty());
    QAccessibleInterface *box_iface = QAccessible::queryAccessibleInterface(ui::agree(dlg));
    QVERIFY(box_iface != nullptr);
    QCOMPARE(box_iface->text(QAccessible::Name), t("agree_short"));

    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    ui::language(dlg)->setFocus();
    const QList<QWidget *> order = {ui::key_edit(dlg), ui::disclaimer(dlg), ui::agree(dlg), ui::sign_in(dlg),
                                    ui::language(dlg)};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestLoginDialog::stored_key_arriving_later_data()
{
    QTest::addColumn<QString>("typed");  // before the store answers; empty: nothing typed
    QTest::addColumn<QString>("shown");
    QTest::newRow("untouched field is filled") << QString() << QStringLiteral("stored-key");
    QTest::newRow("typed key is kept") << QStringLiteral("typed") << QStringLiteral("typed");
}

void TestLoginDialog::stored_key_arriving_later()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    LateStore store;
    store.values.insert(QString::fromLatin1(KEY_API.name), QStringLiteral("stored-key"));
    QTemporaryDir dir;
    SettingsStore settings(dir.path() + QStringLiteral("/settings.json"), store);
    settings._load_settings();
    QCOMPARE(store.waiting.size(), std::size_t(2));
    auto probe = std::make_shared<AuthProbe>();
    LoginDialog dlg(settings, SERVER, seam(probe));
    QVERIFY(ui::key_edit(dlg)->text().isEmpty());

    if (!typed.isEmpty())
        QTest::keyClicks(ui::key_edit(dlg), typed);
    store.answer_now();
    QCOMPARE(ui::key_edit(dlg)->text(), shown);
}

// A store that has not answered (locked keyring, prompt) holds nothing up: each language change
// relabels at once and writes the file, nothing is removed from the store, Escape still ends the
// dialog, and the store's late answer still fills the field.
void TestLoginDialog::slow_store_holds_nothing_up()
{
    LateStore store;
    store.values.insert(QString::fromLatin1(KEY_API.name), QStringLiteral("stored-key"));
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/settings.json");
    SettingsStore settings(file, store);
    settings._load_settings();
    auto probe = std::make_shared<AuthProbe>();
    LoginDialog dlg(settings, SERVER, seam(probe));
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    for (const QString &name : {QStringLiteral("English"), QStringLiteral("Español")}) {
        ui::language(dlg)->setCurrentIndex(ui::language(dlg)->findText(name));
        QCOMPARE(dlg.windowTitle(), t("vpanel_login_title"));
        QCOMPARE(ui::sign_in(dlg)->text(), t("vpanel_auth_btn"));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains(current_lang().toUtf8()));
    }
    QCOMPARE(current_lang(), QStringLiteral("es"));
    QCOMPARE(store.waiting.size(), std::size_t(2));
    QVERIFY(store.written.isEmpty());

    store.answer_later(50);
    QTRY_COMPARE(ui::key_edit(dlg)->text(), QStringLiteral("stored-key"));
    QVERIFY(store.written.isEmpty());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
    QCOMPARE(probe->calls(), 0);
}

// Return on the empty field before the stored key has arrived waits for it and signs in with it,
// rather than asking for a key that is stored.
void TestLoginDialog::return_before_the_stored_key_signs_in_with_it()
{
    LateStore store;
    store.values.insert(QString::fromLatin1(KEY_API.name), QStringLiteral("stored-key"));
    QTemporaryDir dir;
    QFile consent(dir.path() + QStringLiteral("/settings.json"));
    QVERIFY(consent.open(QIODevice::WriteOnly));
    consent.write(R"({"vpanel_disclaimer_agreed": true})");
    consent.close();
    SettingsStore settings(consent.fileName(), store);
    settings._load_settings();
    auto probe = std::make_shared<AuthProbe>();
    probe->outcome = failure(QStringLiteral("refused"));
    LoginDialog dlg(settings, SERVER, seam(probe));
    QVERIFY(ui::key_edit(dlg)->text().isEmpty());

    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    QTest::keyClick(ui::key_edit(dlg), Qt::Key_Return);
    QVERIFY(ui::status_line(dlg)->text() != t("vpanel_err_no_key"));
    QCOMPARE(probe->calls(), 0);
    store.answer_now();
    QTRY_COMPARE(probe->calls(), 1);
    QCOMPARE(probe->keys.at(0), QStringLiteral("stored-key"));
    QTRY_COMPARE(ui::status_line(dlg)->text(), QStringLiteral("refused"));

    // With nothing stored, the same Return asks for a key once the store has said so.
    LateStore empty;
    SettingsStore nothing(dir.path() + QStringLiteral("/other.json"), empty);
    nothing._load_settings();
    nothing.set(KEY_CONSENT, true);
    LoginDialog second(nothing, SERVER, seam(probe));
    QTest::keyClick(ui::key_edit(second), Qt::Key_Return);
    empty.answer_now();
    QCOMPARE(ui::status_line(second)->text(), t("vpanel_err_no_key"));
    QCOMPARE(probe->calls(), 1);
}

// An exchange that throws (out of memory in the worker) is a failed sign-in, not the end of the program.
void TestLoginDialog::throwing_exchange_reports_a_connection_failure()
{
    SettingsEnv env;
    env.settings._load_settings();
    LoginDialog dlg(env.settings, SERVER,
                    [](const QString &, const QString &, QObject *, AuthDone) { throw std::bad_alloc(); });
    ui::agree(dlg)->click();
    ui::key_edit(dlg)->setText(QStringLiteral("k"));
    ui::sign_in(dlg)->click();
    QTRY_VERIFY(!dlg.exchanging());
    QVERIFY(ui::status_line(dlg)->text().startsWith(
        vantrel::tr(QStringLiteral("vpanel_err_conn"), {{QStringLiteral("msg"), QString()}})));
    QVERIFY(ui::sign_in(dlg)->isEnabled());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
}

void TestLoginDialog::states_show_on_screen()
{
    SettingsEnv env;
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));

    // The empty consent box is outlined against the dialog; ticked, the accent fills it.
    const QRect box(0, 0, 18, ui::agree(dlg)->height());
    QVERIFY(pixels_of(ui::agree(dlg), theme().C_DIM, box) > 0);
    QCOMPARE(pixels_of(ui::agree(dlg), theme().C_BLUE, box), 0);
    const QImage disabled = ui::sign_in(dlg)->grab().toImage();
    ui::agree(dlg)->setChecked(true);
    QVERIFY(pixels_of(ui::agree(dlg), theme().C_BLUE, box) >= 12 * 12);

    // Ticked, the box shows a mark: dark strokes inside the accent fill, at any pixel ratio.
    QStyleOptionButton option;
    option.initFrom(ui::agree(dlg));
    option.text = ui::agree(dlg)->text();
    // Inside the box's 1 px border.
    const QRect indicator = ui::agree(dlg)
                                ->style()
                                ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, ui::agree(dlg))
                                .adjusted(1, 1, -1, -1);
    QVERIFY(!indicator.isEmpty());
    const auto dark_in_box = [&dlg, &indicator] {
        const QImage image = ui::agree(dlg)->grab().toImage();
        int count = 0;
        const QRect device(indicator.topLeft() * image.devicePixelRatio(), indicator.size() * image.devicePixelRatio());
        for (int y = device.top(); y <= device.bottom(); ++y) {
            for (int x = device.left(); x <= device.right(); ++x)
                count += QColor(image.pixel(x, y)).lightness() < 30;
        }
        return count;
    };
    QVERIFY2(dark_in_box() >= 12, qPrintable(QString::number(dark_in_box())));
    ui::agree(dlg)->setChecked(false);
    ui::agree(dlg)->setFocus();
    QTRY_VERIFY(ui::agree(dlg)->hasFocus());
    // Unticked with focus: the outline in the accent, no mark.
    QCOMPARE(dark_in_box(), 0);
    ui::agree(dlg)->setChecked(true);
    QVERIFY(dark_in_box() >= 12);

    // A button that cannot be pressed does not wear the accent.
    QVERIFY(ui::sign_in(dlg)->isEnabled());
    const QImage enabled = ui::sign_in(dlg)->grab().toImage();
    QVERIFY(disabled != enabled);
    const QPoint middle(disabled.width() / 2, 2);
    QCOMPARE(QColor(disabled.pixel(middle)), QColor(theme().C_GRAY));
    QCOMPARE(QColor(enabled.pixel(middle)), QColor(theme().C_BLUE));

    // Focus rings the key field and the language combo in the accent; without it they have none.
    ui::agree(dlg)->setFocus();
    QTRY_VERIFY(ui::agree(dlg)->hasFocus());
    QCOMPARE(pixels_of(ui::key_edit(dlg), theme().C_BLUE), 0);
    QCOMPARE(pixels_of(ui::language(dlg), theme().C_BLUE), 0);
    for (QWidget *input : {static_cast<QWidget *>(ui::key_edit(dlg)), static_cast<QWidget *>(ui::language(dlg))}) {
        input->setFocus();
        QTRY_VERIFY(input->hasFocus());
        QVERIFY2(pixels_of(input, theme().C_BLUE) >= input->width(), input->metaObject()->className());
    }
}

void TestLoginDialog::long_error_wraps_whole()
{
    SettingsEnv env;
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QSize before = dlg.size();
    const int line = ui::status_line(dlg)->fontMetrics().lineSpacing();
    QVERIFY(ui::status_line(dlg)->wordWrap());

    // A short message takes the one line kept for it: the dialog keeps its size.
    dlg._set_error(QStringLiteral("short"));
    QCoreApplication::processEvents();
    QCOMPARE(dlg.size(), before);

    // About two and a half lines' worth: wrapped, all of it shown, the dialog higher for it.
    QString message;
    while (ui::status_line(dlg)->fontMetrics().horizontalAdvance(message) < 5 * ui::status_line(dlg)->width() / 2)
        message += QStringLiteral("connection refused by host ");
    dlg._set_error(message);
    QCoreApplication::processEvents();
    QCOMPARE(ui::status_line(dlg)->text(), message);
    QCOMPARE(dlg.width(), before.width());
    const int needed = ui::status_line(dlg)->heightForWidth(ui::status_line(dlg)->width());
    QVERIFY2(needed > 2 * line, qPrintable(QString::number(needed)));
    QTRY_VERIFY2(needed <= ui::status_line(dlg)->height(),
                 qPrintable(QStringLiteral("%1 > %2").arg(needed).arg(ui::status_line(dlg)->height())));

    dlg._set_error(QStringLiteral("short"));
    QTRY_COMPARE(dlg.size(), before);
}

void TestLoginDialog::language_popup_data()
{
    QTest::addColumn<int>("row");
    QTest::newRow("first") << 0;
    QTest::newRow("inner") << 2;
    QTest::newRow("last") << 3;
}

void TestLoginDialog::language_popup()
{
    QFETCH(int, row);
    SettingsEnv env;
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    check_dark_combo(ui::language(dlg), row);
}

// The key is what the dialog asks for first: typing goes there, and an arrow key does not switch
// (and store) the language.
void TestLoginDialog::opens_with_the_key_field_focused()
{
    SettingsEnv env;
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ui::key_edit(dlg)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(ui::language(dlg)->currentIndex(), 0);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
    QCOMPARE(ui::key_edit(dlg)->text(), QStringLiteral("abc"));
    QVERIFY(!QFile::exists(env.file));
}

#include "tst_login_dialog.moc"

void TestLoginDialog::return_on_the_box_and_the_button_data()
{
    QTest::addColumn<bool>("consent");  // recorded, so the box starts ticked
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("exchanges");
    QTest::newRow("ticked box, Return") << true << "box" << int(Qt::Key_Return) << 1;
    QTest::newRow("ticked box, Enter") << true << "box" << int(Qt::Key_Enter) << 1;
    QTest::newRow("button, Return") << true << "button" << int(Qt::Key_Return) << 1;
    QTest::newRow("button, Enter") << true << "button" << int(Qt::Key_Enter) << 1;
    QTest::newRow("button, Space as before") << true << "button" << int(Qt::Key_Space) << 1;
    QTest::newRow("first start: unticked box, Return") << false << "box" << int(Qt::Key_Return) << 0;
    QTest::newRow("first start: key field, Return") << false << "field" << int(Qt::Key_Return) << 0;
    QTest::newRow("disclaimer, Return: no sign-in") << true << "disclaimer" << int(Qt::Key_Return) << 0;
}

// Return signs in wherever a user expects it to: the key field, the ticked box, the focused button;
// without the consent it does nothing anywhere.
void TestLoginDialog::return_on_the_box_and_the_button()
{
    QFETCH(bool, consent);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, exchanges);
    SettingsEnv env;
    env.settings.set(KEY_CONSENT, consent);
    env.settings.set(KEY_API, QStringLiteral("stored-key"));
    auto probe = std::make_shared<AuthProbe>();
    probe->held = true;
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(ui::agree(dlg)->isChecked(), consent);
    QWidget *target = focus == QLatin1String("box") ? static_cast<QWidget *>(ui::agree(dlg))
        : focus == QLatin1String("button")          ? static_cast<QWidget *>(ui::sign_in(dlg))
        : focus == QLatin1String("disclaimer")      ? static_cast<QWidget *>(ui::disclaimer(dlg))
                                                    : static_cast<QWidget *>(ui::key_edit(dlg));
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key));
    if (exchanges > 0) {
        QTRY_COMPARE(probe->calls(), exchanges);
        QCOMPARE(probe->keys.value(0), QStringLiteral("stored-key"));
    }
    QCOMPARE(probe->asked, exchanges);
    QCOMPARE(ui::agree(dlg)->isChecked(), consent);  // Return does not toggle the box
    QVERIFY(dlg.isVisible());
    probe->outcome = failure(QStringLiteral("x"));
    probe->release();
    if (exchanges > 0)
        QTRY_VERIFY(!dlg.exchanging());
}

void TestLoginDialog::sign_in_failure_stays_as_worded_data()
{
    QTest::addColumn<AuthOutcome>("outcome");
    QTest::addColumn<QString>("japanese");
    QTest::addColumn<QString>("english");
    AuthOutcome refused;
    refused.refused_status = 401;
    refused.error = QStringLiteral("refused");
    QTest::newRow("refused") << refused << QStringLiteral("認証に失敗しました (401)")
                             << QStringLiteral("Authentication failed (401)");
    AuthOutcome lost;
    lost.cause = Reason(QStringLiteral("vpanel_reason_refused"),
                        {{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), 8080LL}});
    QTest::newRow("connection") << lost << QStringLiteral("接続エラー: 127.0.0.1:8080 拒否")
                                << QStringLiteral("Connection error: 127.0.0.1:8080 refused");
}

// A failure shown in the dialog stays as it was worded when the language changes; the next one
// reads in the new language.
void TestLoginDialog::sign_in_failure_stays_as_worded()
{
    QFETCH(AuthOutcome, outcome);
    QFETCH(QString, japanese);
    QFETCH(QString, english);
    Catalogue catalogue = test_catalogue();
    catalogue[QStringLiteral("ja")].insert(QStringLiteral("vpanel_err_auth"),
                                           QStringLiteral("認証に失敗しました ({code})"));
    catalogue[QStringLiteral("en")].insert(QStringLiteral("vpanel_err_auth"),
                                           QStringLiteral("Authentication failed ({code})"));
    catalogue[QStringLiteral("ja")].insert(QStringLiteral("vpanel_err_conn"), QStringLiteral("接続エラー: {msg}"));
    catalogue[QStringLiteral("en")].insert(QStringLiteral("vpanel_err_conn"),
                                           QStringLiteral("Connection error: {msg}"));
    catalogue[QStringLiteral("ja")].insert(QStringLiteral("vpanel_reason_refused"),
                                           QStringLiteral("{host}:{port} 拒否"));
    catalogue[QStringLiteral("en")].insert(QStringLiteral("vpanel_reason_refused"),
                                           QStringLiteral("{host}:{port} refused"));
    set_locales(catalogue);
    const auto restore = qScopeGuard([] { init_page_env(); });
    set_lang(QStringLiteral("ja"));
    SettingsEnv env;
    env.settings.set(KEY_CONSENT, true);
    auto probe = std::make_shared<AuthProbe>();
    // Worded as it arrives, as the sign-in exchange does.
    outcome.error = auth_failure_text(outcome);
    probe->outcome = outcome;
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    ui::key_edit(dlg)->setText(QStringLiteral("key"));
    ui::sign_in(dlg)->click();
    QTRY_VERIFY(!dlg.exchanging());
    QCOMPARE(ui::status_line(dlg)->text(), japanese);

    ui::language(dlg)->setCurrentIndex(ui::language(dlg)->findText(QStringLiteral("English")));
    QCOMPARE(ui::status_line(dlg)->text(), japanese);
    QVERIFY(ui::status_line(dlg)->styleSheet().contains(theme().C_RED));

    outcome.error = auth_failure_text(outcome);
    probe->outcome = outcome;
    ui::sign_in(dlg)->click();
    QTRY_VERIFY(!dlg.exchanging());
    QCOMPARE(ui::status_line(dlg)->text(), english);
}

void TestLoginDialog::one_height_and_the_whole_disclaimer_in_every_language_data()
{
    QTest::addColumn<QString>("screen_name");
    QTest::newRow("large screen") << QStringLiteral("big");
    QTest::newRow("1366 x 768 at twice the scale") << QStringLiteral("small");
    QTest::newRow("the same less a taskbar and a title bar") << QStringLiteral("small_framed");
}

// With the catalogue as shipped: the same height in all four languages, the disclaimer shown whole
// in each (nothing to scroll) down to a 1366 x 768 screen at twice the scale under a window
// manager, no more room below the box than one status line, and the whole dialog on the screen.
void TestLoginDialog::one_height_and_the_whole_disclaimer_in_every_language()
{
    QFETCH(QString, screen_name);
    QScreen *screen = test_screen(screen_name);
    if (screen == nullptr)
        QSKIP("needs the offscreen platform's test screens");
    set_locales(vantrel::test::shipped_catalogue());
    const auto restore = qScopeGuard([] { init_page_env(); });
    set_lang(QStringLiteral("ja"));
    SettingsEnv env;
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));
    dlg.setScreen(screen);
    dlg.move(screen->availableGeometry().topLeft());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTRY_VERIFY(screen->availableGeometry().contains(dlg.frameGeometry()));

    const int height = dlg.height();
    const int line = ui::disclaimer(dlg)->fontMetrics().lineSpacing();
    for (int i = 0; i < ui::language(dlg)->count(); ++i) {
        ui::language(dlg)->setCurrentIndex(i);
        QCoreApplication::processEvents();
        const QString lang = ui::language(dlg)->currentData().toString();
        QCOMPARE(dlg.height(), height);
        QVERIFY2(screen->availableGeometry().contains(dlg.frameGeometry()), qPrintable(lang));
        QScrollBar *bar = ui::disclaimer(dlg)->verticalScrollBar();
        QVERIFY2(bar->maximum() == 0, qPrintable(lang + QStringLiteral(": %1 to scroll").arg(bar->maximum())));
        // On a low screen the title shares the language's row: whole, and clear of the combo.
        QLabel *title = ui::title(dlg);
        QVERIFY(!title->geometry().intersects(ui::language(dlg)->geometry()));
        QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));
        // Below the box only the status line and the spacing around it, then the button.
        const int below = ui::sign_in(dlg)->geometry().top() - ui::agree(dlg)->geometry().bottom();
        QVERIFY2(below <= 2 * ui::status_line(dlg)->fontMetrics().lineSpacing() + 2 * 10,
                 qPrintable(lang + QStringLiteral(": %1 px below the box").arg(below)));
    }
    QVERIFY(line > 0);
}

void TestLoginDialog::low_screen_long_error_scrolls_whole_lines_data()
{
    add_language_rows();
}

// Where a long failure leaves the disclaimer less room than its text on a low screen, the box
// scrolls and shows a whole number of its lines as it lays them out in that language below the
// document's top margin, no line cut at its foot (Japanese and Chinese lines are taller than the
// box font's own).
void TestLoginDialog::low_screen_long_error_scrolls_whole_lines()
{
    QFETCH(QString, lang);
    QScreen *screen = test_screen(QStringLiteral("small_framed"));
    if (screen == nullptr)
        QSKIP("needs the offscreen platform's test screens");
    set_locales(vantrel::test::shipped_catalogue());
    const auto restore = qScopeGuard([] { init_page_env(); });
    set_lang(lang);
    SettingsEnv env;
    LoginDialog dlg(env.settings, SERVER, seam(std::make_shared<AuthProbe>()));
    dlg.setScreen(screen);
    dlg.move(screen->availableGeometry().topLeft());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QString message;
    while (ui::status_line(dlg)->fontMetrics().horizontalAdvance(message) < 3 * ui::status_line(dlg)->width())
        message += vantrel::tr(QStringLiteral("vpanel_fetch_fail"), {{QStringLiteral("msg"), QStringLiteral("x")}});
    dlg._set_error(message);
    QPlainTextEdit *box = ui::disclaimer(dlg);
    QTRY_VERIFY(box->verticalScrollBar()->maximum() > 0);
    QTRY_VERIFY(screen->availableGeometry().contains(dlg.frameGeometry()));

    const QTextLayout *laid = box->document()->firstBlock().layout();
    QVERIFY(laid != nullptr && laid->lineCount() > 0);
    const double line = laid->lineAt(0).height();
    const double text = box->viewport()->height() - box->document()->documentMargin();
    const double lines = text / line;
    QVERIFY2(lines >= 2 && std::abs(lines - std::round(lines)) < 0.05,
             qPrintable(QStringLiteral("%1 px of text, lines of %2 px").arg(text).arg(line)));
}

void TestLoginDialog::longest_failure_and_offer_fit_data()
{
    add_language_rows();
}

// On 1366 x 768 at twice the scale under a window manager, the longest failure the catalogue can
// word (a connection failure around its longest reason, naming a 63-character host) with the offer
// showing: Sign In and the offer stay on the screen, whole; the disclaimer gives way first.
void TestLoginDialog::longest_failure_and_offer_fit()
{
    QFETCH(QString, lang);
    QScreen *screen = test_screen(QStringLiteral("small_framed"));
    if (screen == nullptr)
        QSKIP("needs the offscreen platform's test screens");
    const auto restore = qScopeGuard([] { init_page_env(); });
    const Catalogue shipped = vantrel::test::shipped_catalogue();
    set_locales(shipped);
    set_lang(lang);
    const QString host = QString(63, QLatin1Char('h'));
    QString longest;
    for (const auto &[key, text] : shipped.value(lang).asKeyValueRange()) {
        if (!key.startsWith(QLatin1String("vpanel_reason_")))
            continue;
        QString filled = text;
        for (const char *field : {"{host}", "{file}", "{why}", "{member}", "{scheme}"})
            filled.replace(QLatin1String(field), host);
        if (filled.size() > longest.size())
            longest = filled;
    }
    QVERIFY(!longest.isEmpty());

    SettingsEnv env;
    env.settings.set(KEY_DECRYPT, QStringLiteral("the-decrypt-key"));
    auto probe = std::make_shared<AuthProbe>();
    probe->outcome = failure(vantrel::tr(QStringLiteral("vpanel_err_conn"), {{QStringLiteral("msg"), longest}}));
    probe->outcome.unreachable = true;
    LoginDialog dlg(env.settings, SERVER, seam(probe));
    dlg.set_kept_available(true);
    dlg.setScreen(screen);
    dlg.move(screen->availableGeometry().topLeft());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const int full_box = ui::disclaimer(dlg)->height();
    // Past the first moments after showing, in which the screen fitting still follows every
    // resize: from then on only the dialog itself keeps to the screen, as a person meets it.
    QTest::qWait(2000);
    ui::agree(dlg)->click();
    QTest::keyClicks(ui::key_edit(dlg), QStringLiteral("a-key"));
    ui::sign_in(dlg)->click();
    QTRY_VERIFY(!dlg.exchanging());
    QVERIFY(ui::open_kept(dlg)->isVisible());
    // Whatever the offer's row asks of the layout has been done.
    dlg.layout()->activate();
    QCoreApplication::processEvents();
    QTRY_VERIFY2(screen->availableGeometry().contains(dlg.frameGeometry()),
                 qPrintable(QStringLiteral("%1: dialog %2 px high").arg(lang).arg(dlg.frameGeometry().height())));
    for (QWidget *button : {static_cast<QWidget *>(ui::open_kept(dlg)), static_cast<QWidget *>(ui::sign_in(dlg))}) {
        const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(screen->availableGeometry().contains(on_screen),
                 qPrintable(lang + QLatin1Char(' ') + button->objectName()));
        QVERIFY(button->height() >= button->sizeHint().height());
    }
    // The whole message is shown, and the disclaimer is what gave way.
    QCOMPARE(ui::status_line(dlg)->text(), shown_plain(probe->outcome.error));
    QVERIFY2(ui::disclaimer(dlg)->height() < full_box, qPrintable(lang));
}

int main(int argc, char **argv)
{
    QTemporaryFile config;
    use_test_screens(config);
    QApplication app(argc, argv);
    TestLoginDialog test;
    return QTest::qExec(&test, argc, argv);
}
