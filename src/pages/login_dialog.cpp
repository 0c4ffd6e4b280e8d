#include "login_dialog.h"

#include "core/i18n.h"
#include "core/settings.h"
#include "core/shown_text.h"
#include "kit/screen_fit.h"
#include "kit/styles.h"
#include "kit/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace vantrel {

namespace {

constexpr int DIALOG_WIDTH = 520;
constexpr int WIDEST_DIALOG = 760;  // on a low screen, where a wider disclaimer needs fewer lines
constexpr int DISCLAIMER_HEIGHT = 160;
constexpr int MARGIN = 24;
constexpr int SPACING = 10;
constexpr int LEAST_MARGIN = 10;  // on a screen too low for the dialog
constexpr int LEAST_SPACING = 5;

// A text with a letter of each script the dialog shows, so that a row is as high in every language.
const QString ALL_SCRIPTS = QStringLiteral(u"Ág日本語中文");

// Makes a text widget as high as the tallest of the scripts would make it, so that switching the
// language never changes the dialog's height.
template <typename Widget>
void hold_height(Widget *widget)
{
    const QString text = widget->text();
    widget->setText(ALL_SCRIPTS);
    widget->ensurePolished();
    const int height = widget->sizeHint().height();
    widget->setText(text);
    widget->setMinimumHeight(height);
}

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
    fit_to_screen(this, QSize(), [this](QSize room) { fit_to(room); });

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
    layout->setSpacing(SPACING);
    // 520 wide, and as high as the rows need: the dialog cannot be stretched or maximized, which
    // would only spread its rows apart. The strut holds the width; a low screen may widen it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_strut = new QSpacerItem(DIALOG_WIDTH - 2 * MARGIN, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addSpacerItem(m_strut);

    _lang_combo = new QComboBox;
    _lang_combo->setObjectName(QStringLiteral("language"));
    _lang_combo->setStyleSheet(language_combo_style());
    dark_popup(_lang_combo);
    m_lang_row = new QHBoxLayout;
    m_lang_row->addStretch();
    m_lang_row->addWidget(_lang_combo);
    layout->addLayout(m_lang_row);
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
    _title_lbl->setObjectName(QStringLiteral("title"));
    layout->addWidget(_title_lbl);

    _api_lbl = lbl(QString(), 10, false, theme().C_DIM);
    _api_lbl->setObjectName(QStringLiteral("key_label"));
    layout->addWidget(_api_lbl);
    layout->addSpacing(4);

    key_edit = new QLineEdit;
    key_edit->setObjectName(QStringLiteral("key_edit"));
    key_edit->setEchoMode(QLineEdit::Password);
    key_edit->setStyleSheet(theme().INPUT_STYLE);
    // The stored key may still be on its way from the credential store; it fills the field on
    // arrival unless something has been typed by then.
    m_settings.when_credential_ready(KEY_API, this, [this] { fill_stored_key(); });
    _api_lbl->setBuddy(key_edit);
    layout->addWidget(key_edit);

    _disc_title = lbl(QString(), 10, true, theme().C_TEXT);
    _disc_title->setObjectName(QStringLiteral("disclaimer_title"));
    layout->addWidget(_disc_title);

    _disc_text = new QPlainTextEdit;
    _disc_text->setObjectName(QStringLiteral("disclaimer"));
    _disc_text->setReadOnly(true);
    _disc_text->setTabChangesFocus(true);
    _disc_text->setFixedHeight(DISCLAIMER_HEIGHT);
    _disc_text->setStyleSheet(disclaimer_style());
    _disc_title->setBuddy(_disc_text);
    layout->addWidget(_disc_text);

    const bool consent = consent_recorded();
    _agree_cb = new QCheckBox;
    _agree_cb->setObjectName(QStringLiteral("agree"));
    _agree_cb->setStyleSheet(agree_style());
    _agree_cb->setChecked(consent);
    layout->addWidget(_agree_cb);

    status_lbl = lbl(QString(), 9, false, theme().C_RED);
    status_lbl->setObjectName(QStringLiteral("status_line"));
    // One line is kept for messages, so that the dialog keeps its height when a short one appears;
    // a long failure text wraps rather than being cut, and the dialog grows to show it whole.
    status_lbl->setWordWrap(true);
    status_lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
    btn->setObjectName(QStringLiteral("sign_in"));
    btn->setStyleSheet(theme().BTN_STYLE);
    btn->setEnabled(consent);
    // Return in the key field signs in through returnPressed; a default button would be a second path.
    btn->setAutoDefault(false);
    btn->setDefault(false);
    layout->addWidget(btn);

    for (QLabel *label : {_api_lbl, _disc_title, status_lbl})
        hold_height(label);
    hold_height(_agree_cb);
    hold_height(btn);

    setTabOrder(_lang_combo, key_edit);
    setTabOrder(key_edit, _disc_text);
    setTabOrder(_disc_text, _agree_cb);
    // The offer, when shown, is drawn between the box and Sign In, and is reached there.
    setTabOrder(_agree_cb, open_kept_btn);
    setTabOrder(open_kept_btn, btn);
    retranslate();
    // The key is what the dialog asks for; the first arrow key must not switch (and store) the language.
    key_edit->setFocus();
}

// The height of `text` as the disclaimer box lays it out `width` pixels wide (its viewport's
// width): block by block and line by line as the box's plain-text layout does, each line as tall as
// the fonts it draws from (a fallback font for Japanese or Chinese is taller), leading included.
// `first_line` gets the first line's height.
double LoginDialog::laid_out_height(const QString &text, double width, double *first_line) const
{
    const double margin = _disc_text->document()->documentMargin();
    const QTextOption option = _disc_text->document()->defaultTextOption();
    double height = 0;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, _disc_text->font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(std::max(1.0, width - 2 * margin));
            if (first_line != nullptr && height == 0)
                *first_line = line.height();
            height += line.height();
            if (line.leading() < 0)
                height += std::ceil(line.leading());
        }
        layout.endLayout();
    }
    return height;
}

int LoginDialog::disclaimer_frame() const
{
    // The box's frame and padding (its contents margins), and the document's margin above the text
    // and below it, where the box also keeps a pixel clear before it counts a line as shown.
    const QMargins around = _disc_text->contentsMargins();
    return around.top() + around.bottom() + 2 * qCeil(_disc_text->document()->documentMargin()) + 1;
}

int LoginDialog::disclaimer_line() const
{
    double line = 0;
    laid_out_height(_disc_text->toPlainText(), 1 << 20, &line);
    return std::max(qCeil(line), QFontMetrics(_disc_text->font()).lineSpacing());
}

int LoginDialog::disclaimer_height(int width) const
{
    // Whole in the language that needs the most room, so that no language scrolls and the height
    // stays the same across a change.
    const QMargins around = _disc_text->contentsMargins();
    const int text_width = width - around.left() - around.right();
    double text_height = 0;
    for (const LangName &lang : LANG_NAMES()) {
        const QString text = tr_in(lang.code, QStringLiteral("vpanel_disclaimer_text"));
        text_height = std::max(text_height, laid_out_height(text, text_width));
    }
    return disclaimer_frame() + qCeil(text_height);
}

void LoginDialog::fit_to(QSize room)
{
    // Full size first: 520 wide with its margins and spacing. Where the screen is too low for it,
    // the margins and the spacing give way first, then the dialog widens so that the disclaimer
    // takes fewer lines, and only then does the disclaimer scroll, a whole number of lines high.
    _disc_text->ensurePolished();
    auto *box = static_cast<QVBoxLayout *>(layout());
    const auto height_with = [this, box](int width, int margin, int spacing, int disclaimer) {
        box->setContentsMargins(MARGIN, margin, MARGIN, margin);
        box->setSpacing(spacing);
        m_strut->changeSize(width - 2 * MARGIN, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        _disc_text->setFixedHeight(disclaimer);
        box->invalidate();
        return box->totalSizeHint().height();
    };
    const int room_width = std::min(room.width(), WIDEST_DIALOG);
    int width = DIALOG_WIDTH;
    int margin = MARGIN;
    int spacing = SPACING;
    int disclaimer = std::max(DISCLAIMER_HEIGHT, disclaimer_height(width - 2 * MARGIN));
    place_title(false);
    if (height_with(width, margin, spacing, disclaimer) > room.height()) {
        margin = LEAST_MARGIN;
        spacing = LEAST_SPACING;
        place_title(true);
        disclaimer = disclaimer_height(width - 2 * MARGIN);
        while (height_with(width, margin, spacing, disclaimer) > room.height() && width < room_width) {
            width = std::min(room_width, width + 40);
            disclaimer = disclaimer_height(width - 2 * MARGIN);
        }
        const int over = height_with(width, margin, spacing, disclaimer) - room.height();
        if (over > 0) {
            // A whole number of the lines shown now below the document's top margin, so that none
            // is cut through the middle and no sliver of the next shows at the foot.
            const QMargins around = _disc_text->contentsMargins();
            const int frame = around.top() + around.bottom() + qCeil(_disc_text->document()->documentMargin());
            const int line = disclaimer_line();
            disclaimer = frame + line * std::max(2, (disclaimer - over - frame) / line);
        }
    }
    height_with(width, margin, spacing, disclaimer);
    setFixedWidth(width);
    // At once, so that a dialog about to be shown reaches the screen at its new height.
    box->activate();
}

void LoginDialog::place_title(bool beside_language)
{
    auto *box = static_cast<QVBoxLayout *>(layout());
    const bool beside = m_lang_row->indexOf(_title_lbl) >= 0;
    if (beside == beside_language)
        return;
    if (beside_language) {
        box->removeWidget(_title_lbl);
        m_lang_row->insertWidget(0, _title_lbl);
    } else {
        m_lang_row->removeWidget(_title_lbl);
        box->insertWidget(box->indexOf(m_lang_row) + 1, _title_lbl);
    }
}

void LoginDialog::keyPressEvent(QKeyEvent *event)
{
    // Return signs in from the ticked box and from the focused button as well as from the key
    // field, as a dialog's default action does; without the consent it does nothing.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier && (_agree_cb->hasFocus() || btn->hasFocus())) {
        _authenticate();
        return;
    }
    // The offer is a button like any other: Return on it does what Space does.
    if (enter && modifiers == Qt::NoModifier && open_kept_btn->hasFocus()) {
        open_kept_btn->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LoginDialog::show_status(const QString &text)
{
    status_lbl->setText(text);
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
    return m_settings.flag(KEY_CONSENT);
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
            show_status(t("vpanel_authenticating"));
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
        show_status(t("vpanel_err_no_key"));
        return;
    }
    btn->setEnabled(false);
    show_status(t("vpanel_authenticating"));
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
                return;
            }
            Q_EMIT _auth_err(outcome.error);
            on_auth_failed(outcome);
        });
    } catch (const std::bad_alloc &) {
        // The attempt fails like a lost connection.
        fail_with(Reason(QStringLiteral("vpanel_reason_no_memory")));
    } catch (const std::exception &) {
        fail_with(Reason(QStringLiteral("vpanel_reason_request_failed")));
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
    // The offer adds a row: the disclaimer gives way to it too.
    refit();
}

void LoginDialog::fail_with(const Reason &reason)
{
    _set_error(conn_error(reason));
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
    // The status line keeps its message as it was worded, until the next one replaces it.
    _update_title();
    refit();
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
    // The key is what is most often wrong: back to it, selected, so typing replaces it (never to
    // the language list, where an arrow key would switch the language).
    if (isVisible()) {
        key_edit->setFocus(Qt::OtherFocusReason);
        key_edit->selectAll();
    }
    // A long message makes the dialog higher: it must still fit the screen.
    refit();
}

void LoginDialog::refit()
{
    if (!isVisible())
        return;
    fit_to(room_for(this));
    // Grown at its foot, it may now reach past the screen's edge: back inside, frame and all.
    const QRect area = available_area(this);
    if (area.isEmpty())
        return;
    const QMargins frame = known_frame_margins();
    const QRect outer(pos(), size().grownBy(frame));
    const QRect placed = place_on_screens(outer, {area});
    if (placed.topLeft() != outer.topLeft())
        move(placed.topLeft());
}

}  // namespace vantrel
