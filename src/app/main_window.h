#pragma once

#include "core/json.h"
#include "pages/help_window.h"
#include "service/feed.h"
#include "service/feed_channel.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QLabel;
class QPushButton;
class QTabWidget;

namespace vantrel {

class AnalysisTab;
class BackgroundCheck;
class DataAgeLabel;
class DesktopNotifier;

class HistoryTab;
class SettingsStore;
class SettingsTab;
class StateFile;

// Where the window's downloads come from: the feed fetchers, unless a test puts in its own.
struct FeedSources
{
    FeedStarter latest = latest_feed_starter();
    FeedStarter history = history_feed_starter();
    // Where the tokens are kept after each download and opened from; empty: nothing is kept.
    QString kept_folder;
    // Show the kept record and history (marked offline) before the downloads bring fresh ones.
    bool open_kept = false;
};

// The least size of the main window: every figure of both info bars is whole at any size from
// there up, the bars wrapping onto more lines as the window narrows. It fits a 1366 x 768 screen
// at twice the scale (683 x 384 logical pixels) with a taskbar and the window's frame.
inline constexpr QSize MAIN_WINDOW_MIN{660, 344};

class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(SettingsStore &settings, FeedSources sources = {});
    ~MainWindow() override;

    // Everything about the latest record: what is shown, its downloads and checks.
    FeedChannel *latest_channel() const { return m_latest; }

    void _fetch_latest();
    void _on_data(const vantrel::JsonRef &rec);
    void _on_error(const QString &msg);
    // Opens the help window, or brings it forward when it is open.
    void show_help();
    HelpWindow *help_window() const { return m_help; }

Q_SIGNALS:
    // The window was closed (its close event accepted): the program's end.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *status_lbl = nullptr;
    QLabel *export_note = nullptr;  // how the last chart export went
    DataAgeLabel *age_lbl = nullptr;
    QPushButton *btn_refresh = nullptr;
    QPushButton *btn_help = nullptr;
    QTabWidget *tabs = nullptr;
    AnalysisTab *tab_analysis = nullptr;
    HistoryTab *tab_history = nullptr;
    SettingsTab *tab_settings = nullptr;
    BackgroundCheck *background_check = nullptr;

    void show_new_record(const vantrel::JsonRef &rec);
    void on_latest(vantrel::FeedChannel::Outcome outcome, vantrel::FeedChannel::Entry entry,
                   const vantrel::JsonRef &rec, const QString &error);
    void show_status(const vantrel::JsonRef &rec);
    void update_age();
    void open_kept();
    void _apply_style();
    QWidget *build_status_strip();
    void build_tabs();
    void restore_state();
    void remember_export_folder(const QString &folder);
    void show_export_note(const QString &text, bool failed);

    SettingsStore &m_settings;
    FeedSources m_sources;
    FeedChannel *m_latest = nullptr;
    // The latest record's refreshes end here (the channel's own Bridge).
    BridgeHandle _bridge;
    DesktopNotifier *m_notifier = nullptr;
    QString m_shown_date;  // of the record on the analysis tab; empty before the first
    bool m_outage_noticed = false;  // the strip says the latest download failed; said once per outage
    std::unique_ptr<StateFile> m_state;
    QPointer<HelpWindow> m_help;
};

}  // namespace vantrel
