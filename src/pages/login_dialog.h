#pragma once

#include "service/signin.h"

#include <QDialog>
#include <QSize>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpacerItem;

namespace vantrel {

class SettingsStore;

// First window of every run: API key, consent to the disclaimer, interface language, sign-in.
class LoginDialog final : public QDialog
{
    Q_OBJECT
public:
    // Starts the sign-in exchange; `done` runs later on the GUI thread unless `context` is gone.
    // _do_auth unless replaced (tests).
    using AuthFunction =
        std::function<void(const QString &api_key, const QString &server_url, QObject *context, AuthDone done)>;

    LoginDialog(SettingsStore &settings, QString server_url, QWidget *parent = nullptr);
    LoginDialog(SettingsStore &settings, QString server_url, AuthFunction auth, QWidget *parent = nullptr);

    void _update_title();
    void _authenticate();
    void _on_agree_change(int state);
    void _on_lang_change(int index);
    void _on_auth_ok(const QString &key, const QString &decrypt_key);
    void _set_error(const QString &message);
    // Where the sign-in goes; known only once the address read has ended, before the dialog shows.
    // With no address, `address_problem` says why, for the sign-in's failure text.
    void set_server_url(const QString &server_url, const Reason &address_problem = {});

    // Whether an analysis from an earlier run is kept. When it is, a decryption key is stored and a
    // sign-in fails for want of a connection (never for a refusal), the dialog offers to open it.
    void set_kept_available(bool available);
    // The dialog's result when the user took that offer.
    static constexpr int OPEN_KEPT = 2;

    // True from the start of an exchange until its outcome arrives; attempts meanwhile are ignored.
    bool exchanging() const { return m_exchanging; }

    // The key of the last sign-in that worked: the dialog's result.
    QString api_key;

protected:
    void keyPressEvent(QKeyEvent *event) override;

Q_SIGNALS:
    void _auth_ok(const QString &key, const QString &decrypt_key);
    void _auth_err(const QString &message);

private:
    QComboBox *_lang_combo = nullptr;
    QLabel *_title_lbl = nullptr;
    QLabel *_api_lbl = nullptr;
    QLineEdit *key_edit = nullptr;
    QLabel *_disc_title = nullptr;
    QPlainTextEdit *_disc_text = nullptr;
    QCheckBox *_agree_cb = nullptr;
    QLabel *status_lbl = nullptr;
    QPushButton *btn = nullptr;
    QPushButton *open_kept_btn = nullptr;  // "Open the last analysis", below the status line

    bool consent_recorded() const;
    QString agree_label() const;
    void build();
    // Sets every translated text in the current language: when built and on a language change.
    void retranslate();
    // The stored key into the empty, untouched key field.
    void fill_stored_key();
    void start_exchange(const QString &key);
    void on_auth_failed(const AuthOutcome &outcome);
    // Makes the dialog fit `room` where its rows allow it.
    void fit_to(QSize room);
    // fit_to the room there is now, and back inside the screen, when shown.
    void refit();
    // The disclaimer box's height for `lines` lines, or (0) for its whole text in any language at
    // the box's `width`.
    // The box's height with the longest language's text whole at `width`; its frame; one line of
    // the text shown now.
    int disclaimer_height(int width) const;
    int disclaimer_frame() const;
    int disclaimer_line() const;
    double laid_out_height(const QString &text, double width, double *first_line = nullptr) const;
    // The title on the language row, left of the combo, on a screen too low for a row of each.
    void place_title(bool beside_language);
    // A status text of the dialog's own; like every message it stays as worded when the language
    // changes, until the next one replaces it.
    void show_status(const QString &text);
    void fail_with(const Reason &reason);

    SettingsStore &m_settings;
    QString m_server_url;
    Reason m_address_problem;
    AuthFunction m_auth;
    bool m_exchanging = false;
    bool m_sign_in_deferred = false;  // Return pressed before the stored key was known
    bool m_kept_available = false;
    QSpacerItem *m_strut = nullptr;  // holds the dialog's width
    QHBoxLayout *m_lang_row = nullptr;
};

}  // namespace vantrel
