#include "login_dialog.h"

#include "core/i18n.h"
#include "core/settings.h"
#include "core/shown_text.h"
#include "kit/screen_fit.h"
#include "kit/styles.h"
#include "kit/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace vantrel {

namespace {

constexpr int DIALOG_WIDTH = 520;
constexpr int DISCLAIMER_HEIGHT = 160;
constexpr int MARGIN = 24;
constexpr int LEAST_MARGIN = 10;  // above and below, on a screen too low for the dialog

QString t(const char *key)
{
    return vantrel::tr(QString::fromLatin1(key));
}

}  // namespace

namespace {

QString conn_error(const Reason &reason)
{
    return vantrel::tr(QStringLiteral("vpanel_err_conn"), {{QStringLiteral("msg"), reason.text()}});
}

}  // namespace

LoginDialog::LoginDialog(SettingsStore &settings, QString server_url, QWidget *parent)
    : LoginDialog(settings, std::move(server_url), AuthFunction(), parent)
{
    m_auth = [this](const QString &key, const QString &url, QObject *context, AuthDone done) {
        _do_auth(key, url, m_address_problem, context, std::move(done));
    };
}

LoginDialog::LoginDialog(SettingsStore &settings, QString server_url, AuthFunction auth, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_server_url(std::move(server_url))
    , m_auth(std::move(auth))
{
    connect(this, &LoginDialog::_auth_ok, this, &LoginDialog::_on_auth_ok);
    connect(this, &LoginDialog::_auth_err, this, &LoginDialog::_set_error);

    setFixedWidth(DIALOG_WIDTH);
    setStyleSheet(dialog_style());
    build();
    // Where the screen is too low for the dialog with its frame, the disclaimer, which scrolls,
    // gives up height.
    fit_to_screen(this, QSize(), [this](QSize room) { fit_height(room.height()); });

    // Connected only now, so that setting the initial values writes nothing and starts nothing.
    connect(_lang_combo, &QComboBox::currentIndexChanged, this, &LoginDialog::_on_lang_change);
    connect(_agree_cb, &QCheckBox::stateChanged, this, &LoginDialog::_on_agree_change);
    connect(btn, &QPushButton::clicked, this, &LoginDialog::_authenticate);
    connect(key_edit, &QLineEdit::returnPressed, this, &LoginDialog::_authenticate);
}

void LoginDialog::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN, MARGIN, MARGIN, MARGIN);
    layout->setSpacing(10);
    // 520 wide, and as high as the rows need: the dialog cannot be stretched or maximized, which
    // would only spread its rows apart.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addStrut(DIALOG_WIDTH - 2 * MARGIN);

    _lang_combo = new QComboBox;
    _lang_combo->setStyleSheet(language_combo_style());
    dark_popup(_lang_combo);
    auto *lang_row = new QHBoxLayout;
    lang_row->addStretch();
    lang_row->addWidget(_lang_combo);
    layout->addLayout(lang_row);
    // Filled once in its place: each change of parent or style before that would lay out the
    // pop-up's rows again, fonts for every script included.
    // No visible caption: screen readers get the translated word for "language" (retranslate).
    const QString current = current_lang();
    int current_index = 0;
    for (const LangName &lang : LANG_NAMES()) {
        if (lang.code == current)
            current_index = _lang_combo->count();
        _lang_combo->addItem(lang.name, lang.code);
    }
    _lang_combo->setCurrentIndex(current_index);

    _title_lbl = lbl(QStringLiteral("Vantrel AI Dashboard"), 16, true, theme().C_BLUE);
    layout->addWidget(_title_lbl);

    _api_lbl = lbl(QString(), 10, false, theme().C_DIM);
    layout->addWidget(_api_lbl);
    layout->addSpacing(4);

    key_edit = new QLineEdit;
    key_edit->setEchoMode(QLineEdit::Password);
    key_edit->setStyleSheet(theme().INPUT_STYLE);
    // The stored key may still be on its way from the credential store; it fills the field on
    // arrival unless something has been typed by then.
    m_settings.when_credential_ready(KEY_API, this, [this] { fill_stored_key(); });
    _api_lbl->setBuddy(key_edit);
    layout->addWidget(key_edit);

    _disc_title = lbl(QString(), 10, true, theme().C_TEXT);
    layout->addWidget(_disc_title);

    _disc_text = new QPlainTextEdit;
    _disc_text->setReadOnly(true);
    _disc_text->setTabChangesFocus(true);
    _disc_text->setFixedHeight(DISCLAIMER_HEIGHT);
    _disc_text->setStyleSheet(disclaimer_style());
    _disc_title->setBuddy(_disc_text);
    layout->addWidget(_disc_text);

    const bool consent = consent_recorded();
    _agree_cb = new QCheckBox;
    _agree_cb->setStyleSheet(agree_style());
    _agree_cb->setChecked(consent);
    layout->addWidget(_agree_cb);

    status_lbl = lbl(QString(), 9, false, theme().C_RED);
    // A long failure text wraps instead of being cut, within room kept for three lines whether or
    // not a message shows, so the dialog keeps its size when one appears.
    status_lbl->setWordWrap(true);
    status_lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status_lbl->setFixedHeight(3 * status_lbl->fontMetrics().lineSpacing() + 2);
    layout->addWidget(status_lbl);

    open_kept_btn = new QPushButton;
    open_kept_btn->setObjectName(QStringLiteral("open_kept"));
    open_kept_btn->setAccessibleName(QStringLiteral("Open the last analysis"));
    open_kept_btn->setStyleSheet(theme().BTN_STYLE);
    open_kept_btn->setAutoDefault(false);
    open_kept_btn->hide();
    connect(open_kept_btn, &QPushButton::clicked, this, [this] { done(OPEN_KEPT); });
    layout->addWidget(open_kept_btn);

    btn = new QPushButton;
    btn->setStyleSheet(theme().BTN_STYLE);
    btn->setEnabled(consent);
    // Return in the key field signs in through returnPressed; a default button would be a second path.
    btn->setAutoDefault(false);
    btn->setDefault(false);
    layout->addWidget(btn);

    setTabOrder(_lang_combo, key_edit);
    setTabOrder(key_edit, _disc_text);
    setTabOrder(_disc_text, _agree_cb);
    setTabOrder(_agree_cb, btn);
    retranslate();
    // The key is what the dialog asks for; the first arrow key must not switch (and store) the language.
    key_edit->setFocus();
}

void LoginDialog::fit_height(int room)
{
    // The height the dialog needs at its full size; what does not fit comes out of the
    // disclaimer, down to two of its lines, then out of the margins above and below.
    const QMargins margins = layout()->contentsMargins();
    const int full = layout()->totalSizeHint().height() - _disc_text->maximumHeight() + DISCLAIMER_HEIGHT
        - margins.top() - margins.bottom() + 2 * MARGIN;
    const int least = std::min(DISCLAIMER_HEIGHT, 2 * _disc_text->fontMetrics().lineSpacing() + 16);
    const int overflow = std::max(0, full - room);
    const int height = std::max(least, DISCLAIMER_HEIGHT - overflow);
    const int margin = std::max(LEAST_MARGIN, MARGIN - (overflow - (DISCLAIMER_HEIGHT - height) + 1) / 2);
    if (height == _disc_text->maximumHeight() && margin == margins.top())
        return;
    _disc_text->setFixedHeight(height);
    layout()->setContentsMargins(MARGIN, margin, MARGIN, margin);
    // At once, so that a dialog about to be shown reaches the screen at its new height.
    layout()->activate();
}

void LoginDialog::fill_stored_key()
{
    if (key_edit->text().isEmpty() && !key_edit->isModified())
        key_edit->setText(m_settings.text(KEY_API));
}

void LoginDialog::set_server_url(const QString &server_url, const Reason &address_problem)
{
    m_server_url = server_url;
    m_address_problem = address_problem;
}

bool LoginDialog::consent_recorded() const
{
    return m_settings.flag(KEY_CONSENT, false);
}

QString LoginDialog::agree_label() const
{
    return consent_recorded() ? t("agree_short") : t("agree_text");
}

void LoginDialog::_update_title()
{
    setWindowTitle(t("vpanel_login_title"));
}

void LoginDialog::_authenticate()
{
    // One exchange at a time: Return, or the button re-enabled by toggling the box, waits for the
    // outcome of the one under way.
    if (m_exchanging)
        return;
    if (!_agree_cb->isChecked())
        return;
    const QString key = key_edit->text().trimmed();
    if (key.isEmpty() && m_settings.credential_pending(KEY_API)) {
        // The stored key is still on its way: sign in with it once it is here (or is known absent).
        if (!m_sign_in_deferred) {
            m_sign_in_deferred = true;
            status_lbl->setText(t("vpanel_authenticating"));
            status_lbl->setStyleSheet(text_color_style(theme().C_DIM));
            m_settings.when_credential_ready(KEY_API, this, [this] {
                m_sign_in_deferred = false;
                fill_stored_key();
                _authenticate();
            });
        }
        return;
    }
    if (key.isEmpty()) {
        status_lbl->setText(t("vpanel_err_no_key"));
        return;
    }
    btn->setEnabled(false);
    status_lbl->setText(t("vpanel_authenticating"));
    status_lbl->setStyleSheet(text_color_style(theme().C_DIM));
    open_kept_btn->hide();
    start_exchange(key);
}

void LoginDialog::start_exchange(const QString &key)
{
    m_exchanging = true;
    // The dialog is the context: once it is gone, the outcome reaches nothing.
    try {
        m_auth(key, m_server_url, this, [this, key](const AuthOutcome &outcome) {
            if (outcome.ok) {
                Q_EMIT _auth_ok(key, outcome.decrypt_key);
            } else {
                Q_EMIT _auth_err(outcome.error);
                on_auth_failed(outcome);
            }
        });
    } catch (const std::bad_alloc &) {
        // The attempt fails like a lost connection.
        _set_error(conn_error(Reason(QStringLiteral("vpanel_reason_no_memory"))));
    } catch (const std::exception &) {
        _set_error(conn_error(Reason(QStringLiteral("vpanel_reason_request_failed"))));
    }
}

void LoginDialog::set_kept_available(bool available)
{
    m_kept_available = available;
}

void LoginDialog::on_auth_failed(const AuthOutcome &outcome)
{
    // Any answer from the server, a refusal above all, may mean the key was revoked: no offer then.
    const bool offer = outcome.unreachable && m_kept_available && !m_settings.text(KEY_DECRYPT).isEmpty();
    open_kept_btn->setVisible(offer);
}

void LoginDialog::_on_agree_change(int /*state*/)
{
    btn->setEnabled(_agree_cb->isChecked());
    _agree_cb->setText(agree_label());
}

void LoginDialog::_on_lang_change(int /*index*/)
{
    const QString code = _lang_combo->currentData().toString();
    set_lang(code);
    m_settings.set(KEY_UI_LANG, code);
    // The file is written at once; the credential store is not waited for.
    m_settings._save_settings();
    retranslate();
}

void LoginDialog::retranslate()
{
    _lang_combo->setAccessibleName(t("vpanel_lang_label"));
    _api_lbl->setText(t("vpanel_api_label"));
    key_edit->setPlaceholderText(t("vpanel_api_ph"));
    _disc_title->setText(t("disclaimer_title"));
    _disc_text->setPlainText(t("vpanel_disclaimer_text"));
    _agree_cb->setText(agree_label());
    btn->setText(t("vpanel_auth_btn"));
    open_kept_btn->setText(t("vpanel_open_kept"));
    _update_title();
}

void LoginDialog::_on_auth_ok(const QString &key, const QString &decrypt_key)
{
    m_exchanging = false;
    m_settings.set(KEY_API, key);
    m_settings.set(KEY_DECRYPT, decrypt_key);
    m_settings.set(KEY_CONSENT, true);
    m_settings._save_settings();
    api_key = key;
    accept();
}

void LoginDialog::_set_error(const QString &message)
{
    m_exchanging = false;
    // The reason may quote the server or the address file.
    status_lbl->setText(shown_plain(message));
    status_lbl->setStyleSheet(text_color_style(theme().C_RED));
    btn->setEnabled(_agree_cb->isChecked());
}

}  // namespace vantrel
