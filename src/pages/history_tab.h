#pragma once

#include "core/json.h"
#include "core/track_record.h"
#include "service/feed.h"
#include "service/feed_channel.h"

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QScrollArea;

namespace vantrel {

class StepCoverage;
class InfoBar;
class SettingsStore;
class VantrelChart;

// The chart's least height on the page, below which the page scrolls instead.
inline constexpr int CHART_LEAST_HEIGHT = 170;

// The history document's dates, newest first, and the record of the date last clicked.
class HistoryTab final : public QWidget
{
    Q_OBJECT
public:
    // `start_fetch` starts each download of the history document (a HistoryFetcher's by default).
    explicit HistoryTab(SettingsStore &settings, FeedStarter start_fetch = history_feed_starter(),
                        QWidget *parent = nullptr);

    // The page's widgets are made on first need (shown, or a download outcome to display), so a
    // window that opens on another page does not wait for them. Safe to call more than once.
    void ensure_built();
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // Starts the first download of the run; its outcome arrives through _bridge_hist.
    void load_history();
    // Everything about the history document: what is shown, its downloads and checks.
    FeedChannel *channel() const { return m_channel; }
    // Asks for the document again, conditionally and without a loading text, once a newer record
    // has arrived; a new document rebuilds the list, keeping the selected date where it is still
    // listed. Nothing changes on screen when the document is unchanged or the download fails.
    void renew_history();

    void _on_history_loaded(const vantrel::JsonRef &document);
    void _on_err(const QString &message);
    void _on_item_click(QListWidgetItem *item);
    void _on_date_selected(const vantrel::JsonRef &record);

    JsonRef _history;
    BridgeHandle _bridge_hist;  // the channel's: its first download ends here

    // Where the chart's save dialog opens (its chart is made only when the tab is first shown).
    void set_export_folder(const QString &folder);

Q_SIGNALS:
    // An export from the chart could not be written; the text is for the window's status.
    void export_failed(const QString &message);
    // A chart export was saved into `folder` through the save dialog.
    void exported_to(const QString &folder);
    // A chart export was written: the file's name.
    void exported(const QString &file_name);

private:
    QListWidget *date_list = nullptr;
    InfoBar *hist_info = nullptr;
    VantrelChart *hist_chart = nullptr;
    QLabel *_status = nullptr;
    // The track record of the whole history, its verdict per band, its picture by forecast step,
    // and the chosen day's own figures.
    QLabel *track_line = nullptr;
    QLabel *track_verdict = nullptr;
    StepCoverage *track_steps = nullptr;
    QLabel *check_line = nullptr;

    void set_status(const QString &text);
    // What the empty chart says: choose a date, or that there is no data.
    void set_chart_hint(const QString &text);
    void on_renewed(const vantrel::JsonRef &document);
    void on_outcome(vantrel::FeedChannel::Outcome outcome, vantrel::FeedChannel::Entry entry,
                    const vantrel::JsonRef &document, const QString &error);
    // The right pane's least height at its width, the wrapped info bar's lines included.
    void fit_right_pane();
    void show_track_record(const vantrel::JsonRef &document, const std::vector<std::string> &dates);

    track::Reference m_reference{{}};  // the newest record's closes
    const JsonNode *m_newest = nullptr;  // the newest record, within _history

    QScrollArea *m_scroll = nullptr;
    QWidget *m_right = nullptr;
    FeedChannel *m_channel = nullptr;
    QString m_status_text;  // kept while the page is not built yet
    QString m_chart_hint;
    QString m_export_folder;
    bool m_date_chosen = false;
};

}  // namespace vantrel
