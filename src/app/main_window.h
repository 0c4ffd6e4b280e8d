#pragma once

#include "core/json.h"
#include "service/feed.h"

#include <QMainWindow>

class QLabel;
class QPushButton;
class QTabWidget;

namespace vantrel {

class AnalysisTab;
class HistoryTab;
class SettingsStore;
class SettingsTab;

class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(SettingsStore &settings);

    QLabel *status_lbl = nullptr;
    QPushButton *btn_refresh = nullptr;
    QTabWidget *tabs = nullptr;
    AnalysisTab *tab_analysis = nullptr;
    HistoryTab *tab_history = nullptr;
    SettingsTab *tab_settings = nullptr;

    void _fetch_latest();
    void _on_data(const vantrel::JsonRef &rec);
    void _on_error(const QString &msg);

private:
    void _apply_style();
    QWidget *build_status_strip();
    void build_tabs();

    SettingsStore &m_settings;
    BridgeHandle _bridge = make_bridge();
};

}  // namespace vantrel
