#include "settings_tab.h"

#include "core/i18n.h"
#include "core/settings.h"
#include "kit/dark_dialogs.h"
#include "kit/styles.h"
#include "kit/theme.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The fields hold a key of a few dozen characters and a colour name: stretched across a wide
// window they would only push the eye from the label to the field's far end.
constexpr int FIELD_MAX_WIDTH = 420;
constexpr int SWATCH = 12;

// A small square of the accent colour for its row in the list, drawn for normal and doubled
// pixel ratios so that it stays sharp on either.
QIcon swatch(const QString &color)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(SWATCH, SWATCH) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(theme().C_BORDER), 1.0));
        painter.setBrush(QColor(color));
        painter.drawRoundedRect(QRectF(0.5, 0.5, SWATCH - 1, SWATCH - 1), 2, 2);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The accent colour of the row shown under `name`, or the default when no row has that name.
QString accent_for_name(const QString &name)
{
    for (const AccentColor &row : theme().ACCENT_COLORS) {
        if (row.name == name)
            return row.color;
    }
    return DEFAULT_ACCENT;
}

}  // namespace

SettingsTab::SettingsTab(SettingsStore &settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
}

void SettingsTab::ensure_built()
{
    if (key_edit != nullptr)
        return;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    QLabel *api_lbl = lbl(vantrel::tr(QStringLiteral("vpanel_settings_api")), 10, true, theme().C_BLUE);
    layout->addWidget(api_lbl);
    key_edit = new QLineEdit;
    key_edit->setObjectName(QStringLiteral("key_edit"));
    // The stored key, once the credential store has given it (at once, but for a store that is
    // slow just after start-up), unless something has been typed by then.
    m_settings.when_credentials_ready(this, [this] {
        if (key_edit->text().isEmpty() && !key_edit->isModified())
            key_edit->setText(m_settings.text(KEY_API));
    });
    key_edit->setEchoMode(QLineEdit::Password);
    key_edit->setStyleSheet(theme().INPUT_STYLE);
    key_edit->setMaximumWidth(FIELD_MAX_WIDTH);
    api_lbl->setBuddy(key_edit);
    layout->addWidget(key_edit);
    layout->addSpacing(8);

    QLabel *accent_lbl = lbl(vantrel::tr(QStringLiteral("vpanel_settings_accent")), 10, true, theme().C_BLUE);
    layout->addWidget(accent_lbl);
    layout->addWidget(lbl(vantrel::tr(QStringLiteral("vpanel_settings_hint")), 9, false, theme().C_DIM));
    color_combo = new QComboBox;
    color_combo->setObjectName(QStringLiteral("accent"));
    color_combo->setStyleSheet(accent_combo_style());
    color_combo->setMaximumWidth(FIELD_MAX_WIDTH);
    color_combo->setIconSize(QSize(SWATCH, SWATCH));
    dark_popup(color_combo);
    accent_lbl->setBuddy(color_combo);
    color_combo->setAccessibleName(accent_lbl->text());
    fill_combo();
    layout->addWidget(color_combo);
    layout->addSpacing(16);

    save_btn = new QPushButton(vantrel::tr(QStringLiteral("vpanel_settings_save")));
    save_btn->setObjectName(QStringLiteral("save"));
    save_btn->setFixedWidth(100);
    save_btn->setStyleSheet(theme().BTN_STYLE);
    connect(save_btn, &QPushButton::clicked, this, &SettingsTab::_save);
    // Return saves, from the key field and from the focused button, as Space on the button does.
    save_btn->setAutoDefault(true);
    connect(key_edit, &QLineEdit::returnPressed, this, &SettingsTab::_save);
    layout->addWidget(save_btn);

    save_error_lbl = lbl(QString(), 9, false, theme().C_RED);
    save_error_lbl->setObjectName(QStringLiteral("save_error"));
    save_error_lbl->hide();
    layout->addWidget(save_error_lbl);
    layout->addStretch();
}

void SettingsTab::setVisible(bool visible)
{
    // Before showing, so the new widgets are shown along with the page.
    if (visible)
        ensure_built();
    QWidget::setVisible(visible);
}

void SettingsTab::fill_combo()
{
    const QString current = m_settings.text(KEY_ACCENT);
    for (const AccentColor &row : theme().ACCENT_COLORS) {
        color_combo->addItem(swatch(row.color), row.name);
        // Exact text comparison: a colour differing only in letter case is not preselected.
        if (row.color == current)
            color_combo->setCurrentIndex(color_combo->count() - 1);
    }
}

void SettingsTab::_save()
{
    ensure_built();
    m_settings.set(KEY_API, key_edit->text().trimmed());
    m_settings.set(KEY_ACCENT, accent_for_name(color_combo->currentText()));
    m_settings._save_settings(this, [this](SaveResult result) { on_saved(result); });
}

void SettingsTab::on_saved(SaveResult result)
{
    if (!result.ok()) {
        // Not a dialog: failures are one line of text. The values stay in force for this run.
        const char *key = result.file_ok ? "vpanel_key_not_stored" : "vpanel_save_failed";
        save_error_lbl->setText(vantrel::tr(QString::fromLatin1(key)));
        save_error_lbl->show();
        return;
    }
    save_error_lbl->hide();
    save_error_lbl->clear();
    // Modal as before, but shown rather than exec'd: the program runs one event loop only.
    auto *box = new QMessageBox(QMessageBox::Information, vantrel::tr(QStringLiteral("vpanel_saved_title")),
                                vantrel::tr(QStringLiteral("vpanel_saved_msg")), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    dark_message_box(box);
    box->show();
}

}  // namespace vantrel
