#pragma once

#include "core/json.h"
#include "core/track_record.h"
#include "service/feed.h"
#include "service/feed_channel.h"

#include <QString>
#include <QWidget>

#include <memory>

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
    // Shows what `feed` holds of the history document, following each change of it.
    explicit HistoryTab(FeedChannel &feed, QWidget *parent = nullptr);

    // The page's widgets are made on first need (shown, or a download outcome to display), so a
    // window that opens on another page does not wait for them. Safe to call more than once.
    void ensure_built();
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    // Downloads the document: the loading text, then the list and its count, or why it failed.
    void load_history();

    void _on_item_click(QListWidgetItem *item);
    void _on_date_selected(const vantrel::JsonRef &record);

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

    // The page drawn from the feed's state: its status, and the list, the record and the chosen
    // day's figures whenever the document was replaced.
    void show_state(const vantrel::FeedState &state);
    void show_document(const vantrel::JsonRef &document);
    void set_status(const QString &text);
    // What the empty chart says: choose a date, or that there is no data.
    void set_chart_hint(const QString &text);
    // The right pane's least height at its width, the wrapped info bar's lines included.
    void fit_right_pane();
    void show_track_record(const track::Figures &figures, std::vector<track::StepFigures> steps);
    struct DatePlan;
    static std::shared_ptr<DatePlan> plan_dates(const JsonRef &document);
    static std::shared_ptr<DatePlan> plan_dates_safely(const JsonRef &document) noexcept;
    void show_plan(std::shared_ptr<DatePlan> plan, quint64 revision);
    void add_rows(std::shared_ptr<DatePlan> plan, qsizetype from, quint64 revision);

    track::Reference m_reference{{}};  // the newest record's closes
    const JsonNode *m_newest = nullptr;  // the newest record, within the document shown
    quint64 m_plans = 0;  // documents planned so far; only the newest plan is shown

    QScrollArea *m_scroll = nullptr;
    QWidget *m_right = nullptr;
    FeedChannel &m_feed;
    quint64 m_revision = 0;  // of the document the list shows
    QString m_status_text;  // kept while the page is not built yet
    QString m_chart_hint;
    QString m_export_folder;
    QString m_chosen;  // the date whose record is shown; empty before the first choice
};

}  // namespace vantrel
