#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantrel {

class SettingsStore;
struct SaveResult;

// Changes the stored API key and accent colour; both take effect at the next start.
class SettingsTab final : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsTab(SettingsStore &settings, QWidget *parent = nullptr);

    // The page's widgets are made when it is first shown, so a window that opens on another page
    // does not wait for them; the key and colour shown are the ones in force then. Safe to call
    // more than once.
    void ensure_built();
    void setVisible(bool visible) override;

    void _save();

private:
    // Built from the accent colour on first use, which comes after the theme is fixed at start-up.
    QLineEdit *key_edit = nullptr;
    QComboBox *color_combo = nullptr;
    QPushButton *save_btn = nullptr;
    // One line under the button, shown only while the last save could not be written.
    QLabel *save_error_lbl = nullptr;

    void fill_combo();
    void on_saved(SaveResult result);

    SettingsStore &m_settings;
};

}  // namespace vantrel
