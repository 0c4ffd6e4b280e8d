#include "history_tab.h"

#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "core/record.h"
#include "core/shown_text.h"
#include "kit/styles.h"
#include "kit/theme.h"
#include "pages/infobar.h"
#include "pages/track_view.h"

#include "core/async.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

namespace {

// The date keys in descending code-point order. The keys are valid UTF-8, whose byte order is the
// code-point order; QString's own comparison would order by UTF-16 units and put characters outside
// the Basic Multilingual Plane below U+E000..U+FFFF.
std::vector<std::string> dates_newest_first(const JsonRef &document)
{
    std::vector<std::string> keys;
    if (!document.isObject())
        return keys;
    keys.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i)
        keys.emplace_back(document.memberName(i));
    std::sort(keys.begin(), keys.end(), std::greater<>());
    return keys;
}

// A history with more dates than this is worked out on the pool and listed a slice per turn of
// the event loop, so the window goes on answering; a usual one (30 dates) is shown at once.
constexpr std::size_t DATES_SHOWN_AT_ONCE = 2000;
constexpr int ROWS_PER_TURN = 4096;

}  // namespace

// What a document puts on the page: its dates as the list shows them, the whole key of each date
// the list shows cut, and the track record. Reads the document only, so it may run on the pool.
struct HistoryTab::DatePlan
{
    struct Cut
    {
        int row;
        QString key;
        QString tip;
    };
    QStringList shown;
    std::vector<Cut> cut;
    track::Reference reference{{}};
    const JsonNode *newest = nullptr;
    track::Figures figures;
    std::vector<track::StepFigures> steps;
};

std::shared_ptr<HistoryTab::DatePlan> HistoryTab::plan_dates(const JsonRef &document)
{
    auto plan = std::make_shared<DatePlan>();
    const std::vector<std::string> dates = dates_newest_first(document);
    plan->shown.reserve(static_cast<qsizetype>(dates.size()));
    for (const std::string &date : dates) {
        const QString key = QString::fromUtf8(date.data(), static_cast<qsizetype>(date.size()));
        const ShownText shown = shown_text(key, SHOWN_DATE_MAX);
        if (shown.text != key)
            plan->cut.push_back({static_cast<int>(plan->shown.size()), key, shown.tip});
        plan->shown.append(shown.text);
    }
    std::vector<track::DayCheck> checks;
    if (!dates.empty()) {
        const JsonRef newest = document[dates.front()];
        plan->newest = newest.raw();
        plan->reference = track::Reference(record::closes(newest));
        checks.reserve(dates.size());
        for (const std::string &date : dates) {
            const JsonRef rec = document[date];
            checks.push_back(track::check_day(plan->reference, track::read_day(rec), rec.raw() == plan->newest));
        }
    }
    plan->figures = track::sum_up(checks);
    plan->steps = track::by_step(checks);
    return plan;
}

HistoryTab::HistoryTab(FeedChannel &feed, QWidget *parent)
    : QWidget(parent)
    , m_feed(feed)
    , m_status_text(vantrel::tr(QStringLiteral("vpanel_history_wip")))
    , m_chart_hint(vantrel::tr(QStringLiteral("vpanel_chart_pick_date")))
{
    connect(&m_feed, &FeedChannel::changed, this, &HistoryTab::show_state);
}

void HistoryTab::ensure_built()
{
    if (date_list != nullptr)
        return;
    // Where the window is too short for the record, the day's figures and a readable chart (a
    // small screen at twice the scale), the page scrolls rather than squeeze or cut any of them.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("history_scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a stop of its own on the way through the page with Tab; it follows the focus inside.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setStyleSheet(scroll_page_style());
    outer->addWidget(m_scroll);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("history_page"));
    auto *root = new QVBoxLayout(page);
    root->setContentsMargins(0, 0, 0, 0);

    // The track record sits above both panes; hidden until a history has arrived.
    auto *track_row = new QHBoxLayout;
    track_row->setContentsMargins(0, 0, 0, 0);
    track_line = lbl(QString(), 9, false, theme().C_TEXT);
    track_line->setObjectName(QStringLiteral("track_line"));
    track_line->setWordWrap(true);
    // As tall as its text, never more: the panes below take the height.
    track_line->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    track_line->setAccessibleName(QStringLiteral("Forecast record"));
    track_line->setToolTip(vantrel::tr(QStringLiteral("vpanel_track_tip")));
    track_line->hide();
    track_verdict = lbl(QString(), 9, false, theme().C_TEXT);
    track_verdict->setObjectName(QStringLiteral("track_verdict"));
    track_verdict->setWordWrap(true);
    track_verdict->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    track_verdict->setToolTip(track_line->toolTip());
    track_verdict->hide();
    track_steps = new StepCoverage;
    track_steps->setObjectName(QStringLiteral("track_steps"));
    track_steps->hide();
    // On a narrow window the picture gives way as much as the sentence does, instead of
    // squeezing it into a column that cuts its words.
    track_steps->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *track_text = new QVBoxLayout;
    track_text->setContentsMargins(0, 0, 0, 0);
    track_text->addWidget(track_line);
    track_text->addWidget(track_verdict);
    track_text->addStretch(1);
    track_row->addLayout(track_text, 1);
    track_row->addWidget(track_steps, 1);
    root->addLayout(track_row);

    auto *splitter = new QSplitter(Qt::Horizontal);
    root->addWidget(splitter);
    root->setStretchFactor(splitter, 1);

    auto *left = new QFrame;
    left->setFixedWidth(160);
    left->setStyleSheet(panel_style());
    auto *left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(6, 6, 6, 6);
    const QString title = vantrel::tr(QStringLiteral("vpanel_history_nav"));
    left_layout->addWidget(lbl(title, 10, true, theme().C_BLUE));
    left_layout->addWidget(hr());
    date_list = new QListWidget;
    date_list->setObjectName(QStringLiteral("date_list"));
    date_list->setStyleSheet(date_list_style());
    date_list->setAccessibleName(title);
    // Every row is one line of the same font: the view need not measure each of a long history.
    date_list->setUniformItemSizes(true);
    left_layout->addWidget(date_list, 1);

    auto *right = new QWidget;
    auto *right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(4);
    _status = lbl(m_status_text, 9, false, theme().C_DIM);
    _status->setObjectName(QStringLiteral("history_status"));
    hist_info = new InfoBar;
    hist_info->setObjectName(QStringLiteral("history_info_bar"));
    hist_chart = new VantrelChart;
    hist_chart->setObjectName(QStringLiteral("history_chart"));
    hist_chart->set_empty_text(m_chart_hint);
    hist_chart->set_export_folder(m_export_folder);
    check_line = lbl(QString(), 9, false, theme().C_TEXT);
    check_line->setObjectName(QStringLiteral("check_line"));
    check_line->setAccessibleName(QStringLiteral("Forecast check"));
    check_line->hide();
    right_layout->addWidget(_status);
    right_layout->addWidget(hist_info);
    right_layout->addWidget(check_line);
    right_layout->addWidget(hist_chart, 1);
    // The chart keeps a height its axes can be read at; below it the page scrolls.
    hist_chart->setMinimumHeight(CHART_LEAST_HEIGHT);
    // The splitter does not pass on the height the wrapped info bar needs at a width: the pane
    // asks for it itself whenever its width changes.
    m_right = right;
    right->installEventFilter(this);
    connect(hist_chart, &VantrelChart::export_failed, this, &HistoryTab::export_failed);
    connect(hist_chart, &VantrelChart::exported_to, this, &HistoryTab::exported_to);
    connect(hist_chart, &VantrelChart::exported, this, &HistoryTab::exported);

    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    // The list pane has a fixed width, so there is nothing to drag: the handle stays as the gap
    // between the panes, without a grip or a resize pointer.
    splitter->setStyleSheet(splitter_style());
    splitter->handle(1)->setEnabled(false);
    splitter->handle(1)->setCursor(Qt::ArrowCursor);
    // Without starting sizes the splitter gives the fixed-width pane a wider slot than the pane
    // itself, leaving an empty strip between the two panes.
    splitter->setSizes({160, 1000});
    // A few dates stay in view however short the window.
    date_list->setMinimumHeight(3 * date_list->fontMetrics().height() + 24);
    m_scroll->setWidget(page);

    // A mouse click shows a date; from the keyboard Return or Space does (eventFilter), while the
    // arrow keys move the highlight alone.
    connect(date_list, &QListWidget::itemClicked, this, &HistoryTab::_on_item_click);
    date_list->installEventFilter(this);
}

bool HistoryTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_right && event->type() == QEvent::Resize)
        fit_right_pane();
    // Tabbing into the list lands on a row, so that Return or Space has one to show at once.
    if (watched == date_list && event->type() == QEvent::FocusIn && date_list->currentItem() == nullptr
        && date_list->count() > 0)
        date_list->setCurrentRow(0);
    if (watched == date_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool opens = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        if (opens && modifiers == Qt::NoModifier) {
            // The highlighted row only: a current row without the highlight shows nothing to open.
            QListWidgetItem *item = date_list->currentItem();
            if (item != nullptr && item->isSelected())
                _on_item_click(item);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryTab::fit_right_pane()
{
    QLayout *layout = m_right->layout();
    const int least =
        layout->hasHeightForWidth() ? layout->minimumHeightForWidth(m_right->width()) : layout->minimumSize().height();
    if (least != m_right->minimumHeight())
        m_right->setMinimumHeight(least);
}

void HistoryTab::set_export_folder(const QString &folder)
{
    m_export_folder = folder;
    if (hist_chart != nullptr)
        hist_chart->set_export_folder(folder);
}

void HistoryTab::setVisible(bool visible)
{
    // Before showing, so the new widgets are shown along with the page.
    if (visible)
        ensure_built();
    QWidget::setVisible(visible);
}

void HistoryTab::set_status(const QString &text)
{
    m_status_text = text;
    if (_status != nullptr)
        _status->setText(text);
}

void HistoryTab::load_history()
{
    m_feed.refresh();
}

void HistoryTab::show_state(const FeedState &state)
{
    // Only a document makes the page before it is first shown: the loading text and a failure wait
    // in the status text, so the window's start-up builds nothing it does not show.
    if (state.revision != m_revision) {
        m_revision = state.revision;
        ensure_built();
        show_document(state.record);
    }
    const auto dates = static_cast<qsizetype>(state.record.size());
    QString status;
    switch (state.said) {
    case FeedState::Said::Nothing:
        break;
    case FeedState::Said::Loading:
        status = QStringLiteral("履歴を読み込み中...");
        break;
    case FeedState::Said::Record:
        status = QString::number(dates) + QStringLiteral("日分の履歴を読み込みました");
        break;
    case FeedState::Said::Failure:
        status = QStringLiteral("取得失敗: ") + shown_plain(state.said_reason, SHOWN_MESSAGE_MAX);
        break;
    }
    // The kept copy says so, whatever happened to the download since.
    if (!status.isEmpty() && state.offline && state.record.present())
        status += QStringLiteral(" \u00b7 ")
            + vantrel::tr(QStringLiteral("vpanel_age_offline"),
                          {{QStringLiteral("down"),
                            state.downloaded.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}});
    if (!status.isEmpty())
        set_status(status);
    // With dates to choose from the chart asks for a choice; only without any is there no data.
    if (dates == 0)
        set_chart_hint(vantrel::tr(QStringLiteral("vpanel_chart_empty")));
    else if (m_chosen.isEmpty())
        set_chart_hint(vantrel::tr(QStringLiteral("vpanel_chart_pick_date")));
}

void HistoryTab::show_document(const JsonRef &document)
{
    // A plan still on its way belongs to an older document: it is dropped when it comes.
    const quint64 revision = ++m_plans;
    if (document.size() <= DATES_SHOWN_AT_ONCE) {
        show_plan(plan_dates(document), revision);
        return;
    }
    // The old list stays until the new one is ready to go in.
    run_then(
        this, [document]() noexcept { return plan_dates_safely(document); },
        [this, revision](std::shared_ptr<DatePlan> plan) {
            if (plan != nullptr)
                show_plan(std::move(plan), revision);
        });
}

std::shared_ptr<HistoryTab::DatePlan> HistoryTab::plan_dates_safely(const JsonRef &document) noexcept
{
    try {
        return plan_dates(document);
    } catch (...) {
        return nullptr;  // out of memory: the list stays empty, the count still says what came
    }
}

void HistoryTab::show_plan(std::shared_ptr<DatePlan> plan, quint64 revision)
{
    if (revision != m_plans)
        return;
    // A long list goes a slice per turn too: deleting a million rows at once holds the loop.
    const int rows = date_list->count();
    if (rows > ROWS_PER_TURN) {
        date_list->model()->removeRows(rows - ROWS_PER_TURN, ROWS_PER_TURN);
        QTimer::singleShot(
            0, this, [this, plan = std::move(plan), revision]() mutable { show_plan(std::move(plan), revision); });
        return;
    }
    date_list->clear();
    m_reference = std::move(plan->reference);
    m_newest = plan->newest;
    show_track_record(plan->figures, std::move(plan->steps));
    add_rows(std::move(plan), 0, revision);
}

void HistoryTab::add_rows(std::shared_ptr<DatePlan> plan, qsizetype from, quint64 revision)
{
    if (revision != m_plans)
        return;
    const qsizetype count = std::min<qsizetype>(ROWS_PER_TURN, plan->shown.size() - from);
    // All rows of a slice in one insertion: added one by one, 60,000 dates held the GUI thread
    // for a second. Large lists go in a slice per turn of the event loop.
    date_list->addItems(plan->shown.mid(from, count));
    if (from + count < plan->shown.size()) {
        QTimer::singleShot(0, this, [this, plan = std::move(plan), next = from + count, revision]() mutable {
            add_rows(std::move(plan), next, revision);
        });
        return;
    }
    // The whole key rides along only with a date the list shows cut; one shown whole is its key.
    int chosen_row = -1;
    for (const DatePlan::Cut &date : plan->cut) {
        QListWidgetItem *item = date_list->item(date.row);
        item->setData(Qt::UserRole, date.key);
        item->setToolTip(date.tip);
        if (date.key == m_chosen)
            chosen_row = date.row;
    }
    if (chosen_row < 0 && !m_chosen.isEmpty()) {
        const QList<QListWidgetItem *> found = date_list->findItems(m_chosen, Qt::MatchExactly);
        for (QListWidgetItem *item : found) {
            if (!item->data(Qt::UserRole).isValid())
                chosen_row = date_list->row(item);
        }
    }
    // The chosen day stays chosen, shown again with the new document's figures.
    if (chosen_row >= 0) {
        QListWidgetItem *chosen = date_list->item(chosen_row);
        date_list->setCurrentItem(chosen);
        _on_item_click(chosen);
    }
}

void HistoryTab::set_chart_hint(const QString &text)
{
    m_chart_hint = text;
    if (hist_chart != nullptr)
        hist_chart->set_empty_text(text);
}

void HistoryTab::_on_item_click(QListWidgetItem *item)
{
    if (item == nullptr)
        return;
    // A date shown whole is its own key; a cut one carries its key.
    const QVariant whole = item->data(Qt::UserRole);
    const QString key = whole.isValid() ? whole.toString() : item->text();
    const QByteArray date = key.toUtf8();
    const JsonRef record =
        m_feed.state().record[std::string_view(date.constData(), static_cast<std::size_t>(date.size()))];
    // Absent, null, empty or not an object: nothing to show, and nothing is said.
    if (!record.isObject() || record.size() == 0)
        return;
    m_chosen = key;
    _on_date_selected(record);
}

void HistoryTab::_on_date_selected(const JsonRef &record)
{
    ensure_built();
    // A date is chosen: a record without closes has nothing to draw.
    set_chart_hint(vantrel::tr(QStringLiteral("vpanel_chart_empty")));
    hist_info->update_data(record);
    const track::DayCheck check =
        track::check_day(m_reference, track::read_day(record), m_newest != nullptr && record.raw() == m_newest);
    hist_chart->load(record, check.realized);
    check_line->setText(track_day_text(check));
    check_line->setAccessibleDescription(track_day_description(check));
    check_line->show();
}

void HistoryTab::show_track_record(const track::Figures &figures, std::vector<track::StepFigures> steps)
{
    track_line->setText(track_record_text(figures));
    track_line->setAccessibleDescription(track_record_description(figures));
    track_line->show();
    const bool judged = figures.days >= track::MIN_DAYS && figures.steps > 0;
    track_verdict->setText(track_verdict_text(track::judge_band(steps, 90), 90) + QLatin1Char('\n')
                           + track_verdict_text(track::judge_band(steps, 50), 50));
    track_verdict->setVisible(judged);
    track_steps->set_record(figures, std::move(steps));
    track_steps->setVisible(track_steps->has_figures());
}

}  // namespace vantrel
