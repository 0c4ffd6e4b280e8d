#pragma once

#include "core/json.h"
#include "service/feed.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace vantrel {

class InfoBar;
class SettingsStore;
class VantrelChart;

// The history document's dates, newest first, and the record of the date last clicked.
class HistoryTab final : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryTab(SettingsStore &settings, QWidget *parent = nullptr);

    // The page's widgets are made on first need (shown, or a download outcome to display), so a
    // window that opens on another page does not wait for them. Safe to call more than once.
    void ensure_built();
    void setVisible(bool visible) override;

    // Starts the one download of the run; its outcome arrives through _bridge_hist.
    void load_history();

    void _on_history_loaded(const vantrel::JsonRef &document);
    void _on_err(const QString &message);
    void _on_item_click(QListWidgetItem *item);
    void _on_date_selected(const vantrel::JsonRef &record);

    // How load_history starts its download; a HistoryFetcher unless replaced (tests).
    using FetchStarter = std::function<void(BridgeHandle bridge, const QString &decrypt_key)>;
    void set_fetch_starter(FetchStarter starter) { m_start_fetch = std::move(starter); }

    JsonRef _history;
    BridgeHandle _bridge_hist = make_bridge();
    QListWidget *date_list = nullptr;
    InfoBar *hist_info = nullptr;
    VantrelChart *hist_chart = nullptr;
    QLabel *_status = nullptr;

private:
    void set_status(const QString &text);

    SettingsStore &m_settings;
    FetchStarter m_start_fetch;
    QString m_status_text;  // kept while the page is not built yet
};

}  // namespace vantrel
