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
class ElidedLabel;

class HistoryTab;
class SettingsStore;
class SettingsTab;
class StateFile;

// Where the window's downloads come from: the feed host, unless a test puts in its own.
struct FeedSources
{
    FeedFetch latest = latest_feed();
    FeedFetch history = history_feed();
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

    // The two feeds: what is shown, their downloads and checks.
    FeedChannel *latest_channel() const { return m_latest; }
    FeedChannel *history_channel() const { return m_history; }

    void _fetch_latest();
    // Opens the help window, or brings it forward when it is open.
    void show_help();
    HelpWindow *help_window() const { return m_help; }

Q_SIGNALS:
    // The window was closed (its close event accepted): the program's end.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ElidedLabel *status_lbl = nullptr;
    QLabel *export_note = nullptr;  // how the last chart export went
    DataAgeLabel *age_lbl = nullptr;
    QPushButton *btn_refresh = nullptr;
    QPushButton *btn_help = nullptr;
    QTabWidget *tabs = nullptr;
    AnalysisTab *tab_analysis = nullptr;
    HistoryTab *tab_history = nullptr;
    SettingsTab *tab_settings = nullptr;
    BackgroundCheck *background_check = nullptr;

    // The window's views of the latest record, drawn from its feed's state.
    void show_latest(const vantrel::FeedState &state);
    void show_status_line(const vantrel::FeedState &state);
    void notify_new_day(const vantrel::JsonRef &rec);
    // A history that failed or came from the kept copy is asked for again once the servers answer.
    void renew_history_if_behind();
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
    FeedChannel *m_history = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    std::unique_ptr<StateFile> m_state;
    QPointer<HelpWindow> m_help;
};

}  // namespace vantrel
