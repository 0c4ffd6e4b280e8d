#pragma once

// Shared set-up of the page tests: a small catalogue, the theme, a settings store on a private
// folder with credentials in memory, and a catcher for modal message boxes.

#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "core/theme.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace vantrel::testing {

inline Catalogue test_catalogue()
{
    Catalogue c;
    c[QStringLiteral("ja")] = {
        {QStringLiteral("vpanel_login_title"), QStringLiteral("ログイン")},
        {QStringLiteral("vpanel_api_label"), QStringLiteral("APIキー")},
        {QStringLiteral("vpanel_api_ph"), QStringLiteral("キーを入力")},
        {QStringLiteral("disclaimer_title"), QStringLiteral("免責事項")},
        {QStringLiteral("vpanel_disclaimer_text"), QStringLiteral("投資判断はご自身で。")},
        {QStringLiteral("agree_text"), QStringLiteral("上記の免責事項に同意します")},
        {QStringLiteral("agree_short"), QStringLiteral("同意済み")},
        {QStringLiteral("vpanel_auth_btn"), QStringLiteral("認証")},
        {QStringLiteral("vpanel_err_no_key"), QStringLiteral("APIキーを入力してください")},
        {QStringLiteral("vpanel_authenticating"), QStringLiteral("認証中...")},
        {QStringLiteral("vpanel_history_nav"), QStringLiteral("履歴")},
        {QStringLiteral("vpanel_history_wip"), QStringLiteral("準備中")},
        {QStringLiteral("vpanel_settings_api"), QStringLiteral("APIキー設定")},
        {QStringLiteral("vpanel_settings_accent"), QStringLiteral("アクセントカラー")},
        {QStringLiteral("vpanel_settings_hint"), QStringLiteral("次回起動時に反映")},
        {QStringLiteral("vpanel_settings_save"), QStringLiteral("保存")},
        {QStringLiteral("vpanel_saved_title"), QStringLiteral("保存完了")},
        {QStringLiteral("vpanel_saved_msg"), QStringLiteral("設定を保存しました")},
        {QStringLiteral("vpanel_save_failed"), QStringLiteral("設定を保存できませんでした")},
        {QStringLiteral("vpanel_key_not_stored"), QStringLiteral("API キーを保存できませんでした")},
        {QStringLiteral("color_neon_blue"), QStringLiteral("ネオンブルー")},
        {QStringLiteral("color_emerald_green"), QStringLiteral("エメラルドグリーン")},
        {QStringLiteral("color_cyber_purple"), QStringLiteral("サイバーパープル")},
        {QStringLiteral("color_solar_orange"), QStringLiteral("ソーラーオレンジ")},
        {QStringLiteral("color_hot_pink"), QStringLiteral("ホットピンク")},
        {QStringLiteral("color_ice_cyan"), QStringLiteral("アイスシアン")},
        {QStringLiteral("color_gold"), QStringLiteral("ゴールド")},
        {QStringLiteral("color_titanium_silver"), QStringLiteral("チタンシルバー")},
    };
    c[QStringLiteral("en")] = {
        {QStringLiteral("vpanel_login_title"), QStringLiteral("Sign in")},
        {QStringLiteral("vpanel_api_label"), QStringLiteral("API key")},
        {QStringLiteral("vpanel_api_ph"), QStringLiteral("Enter your key")},
        {QStringLiteral("disclaimer_title"), QStringLiteral("Disclaimer")},
        {QStringLiteral("vpanel_disclaimer_text"), QStringLiteral("Invest at your own risk.")},
        {QStringLiteral("agree_text"), QStringLiteral("I agree to the disclaimer above")},
        {QStringLiteral("agree_short"), QStringLiteral("Agreed")},
        {QStringLiteral("vpanel_auth_btn"), QStringLiteral("Sign in")},
        {QStringLiteral("vpanel_err_no_key"), QStringLiteral("Please enter an API key")},
        {QStringLiteral("vpanel_authenticating"), QStringLiteral("Signing in...")},
    };
    return c;
}

// The environment every page test starts from: Japanese, default accent.
inline void init_page_env()
{
    set_locales(test_catalogue());
    set_lang(QStringLiteral("ja"));
    init_theme(DEFAULT_ACCENT);
}

// A settings store on a fresh private folder; the file does not exist until the first write.
struct SettingsEnv
{
    QTemporaryDir dir;
    std::unique_ptr<CredentialStore> credentials = make_memory_store();
    QString file = dir.path() + QStringLiteral("/.vantrel/settings.json");
    SettingsStore settings{file, *credentials};

    QJsonObject file_object() const
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QByteArray file_bytes() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Closes every modal message box that opens and remembers what it said.
class BoxCatcher final : public QObject
{
public:
    struct Seen
    {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    BoxCatcher()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            seen.append({box->icon(), box->windowTitle(), box->text()});
            box->done(QMessageBox::Ok);
        });
        m_timer.start();
    }

    QList<Seen> seen;

private:
    QTimer m_timer;
};

// Whether any label inside `w` shows exactly `text`.
inline bool shows_label(const QWidget *w, const QString &text)
{
    const QList<QLabel *> labels = w->findChildren<QLabel *>();
    for (const QLabel *l : labels) {
        if (l->text() == text)
            return true;
    }
    return false;
}

}  // namespace vantrel::testing
