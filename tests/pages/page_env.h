#pragma once

// Shared set-up of the page tests: a small catalogue, the theme, a settings store on a private
// folder with credentials in memory, and a catcher for modal message boxes.

#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "kit/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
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
        QColor corner;  // the box's ground as painted, just inside its edge
    };

    BoxCatcher()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            seen.append({box->icon(), box->windowTitle(), box->text(), box->grab().toImage().pixelColor(2, 2)});
            box->done(QMessageBox::Ok);
        });
        m_timer.start();
    }

    QList<Seen> seen;

private:
    QTimer m_timer;
};

// Whether a message box is showing: the pages show theirs in the same step as the outcome they report.
inline bool message_box_open()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [](QWidget *window) { return qobject_cast<QMessageBox *>(window) && window->isVisible(); });
}

// The open pop-up of a shown `combo` as painted, with `row` the current (highlighted) row, and
// where that row lies in the image.
struct PopupShot
{
    QImage image;
    QRect row;
    QRect other_row;
};

inline PopupShot shoot_popup(QComboBox *combo, int row)
{
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    QWidget *popup = view->window();
    if (!QTest::qWaitForWindowExposed(popup))
        return {};
    view->setCurrentIndex(combo->model()->index(row, 0));
    const int other = row == 0 ? 1 : 0;
    const auto in_popup = [&](int r) {
        const QRect rect = view->visualRect(combo->model()->index(r, 0));
        return QRect(view->viewport()->mapTo(popup, rect.topLeft()), rect.size());
    };
    PopupShot shot{popup->grab().toImage(), in_popup(row), in_popup(other)};
    combo->hidePopup();
    return shot;
}

// Image lines (rows of pixels) that are mostly light: strips of a light palette. Text never
// covers half a line.
inline int light_lines(const QImage &image)
{
    int lines = 0;
    for (int y = 0; y < image.height(); ++y) {
        int light = 0;
        for (int x = 0; x < image.width(); ++x)
            light += QColor(image.pixel(x, y)).lightness() > 160;
        lines += light * 2 > image.width();
    }
    return lines;
}

// A pixel that shows the accent colour's tint over the dark list, not a near-neutral grey.
inline bool accent_tinted(QRgb pixel)
{
    const QColor c(pixel);
    return c.blue() - c.red() >= 40 && c.green() - c.red() >= 25;
}

// Pixels of a shown combo's outer edge (three pixels deep, corners aside) that differ from their
// mirror image across the middle: a frame drawn around the drop-down button that sticks out of the combo's
// rounded border at the right. The text and the arrow lie further in.
inline int lopsided_edge_pixels(QComboBox *combo)
{
    const QImage image = combo->grab().toImage();
    const int w = image.width();
    const int h = image.height();
    int count = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            // Qt's anti-aliased round corners are not exact mirror images: they are left out.
            const bool corner = x < 4 && (y < 4 || y >= h - 4);
            if (!corner && (x < 3 || y < 3 || y >= h - 3))
                count += image.pixel(x, y) != image.pixel(w - 1 - x, y);
        }
    }
    return count;
}

// Pixels of the text colour at the right end of a shown combo, where its arrow is.
inline int arrow_pixels(QComboBox *combo)
{
    const QImage image = combo->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = image.width() - 20; x < image.width(); ++x)
            count += QColor(image.pixel(x, y)) == QColor(theme().C_TEXT);
    }
    return count;
}

// A shown combo's arrow and frame, and its open pop-up with `row` current: the arrow shows, its
// button adds no frame, the pop-up is dark edge to edge and the current row is in the accent's tint.
inline void check_dark_combo(QComboBox *combo, int row)
{
    QCOMPARE(lopsided_edge_pixels(combo), 0);
    QVERIFY(arrow_pixels(combo) >= 4);
    const PopupShot shot = shoot_popup(combo, row);
    QVERIFY(!shot.image.isNull());
    QCOMPARE(light_lines(shot.image), 0);
    const QPoint inside(shot.row.right() - 3, shot.row.center().y());
    QVERIFY2(accent_tinted(shot.image.pixel(inside)), qPrintable(QColor(shot.image.pixel(inside)).name()));
    const QPoint elsewhere(shot.other_row.right() - 3, shot.other_row.center().y());
    QCOMPARE(QColor(shot.image.pixel(elsewhere)), QColor(theme().C_PANEL));
}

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
