#include "history_tab.h"

#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "core/record.h"
#include "core/shown_text.h"
#include "kit/styles.h"
#include "kit/theme.h"
#include "pages/infobar.h"
#include "pages/track_view.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

namespace {

JsonRef empty_object()
{
    return parse_json(std::string("{}")).value_or(JsonRef{});
}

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

}  // namespace

HistoryTab::HistoryTab(SettingsStore &settings, FeedStarter start_fetch, QWidget *parent)
    : QWidget(parent)
    , _history(empty_object())
    , m_channel(new FeedChannel(settings, std::move(start_fetch), UNBOUNDED_REFRESHES, this))
    , m_status_text(vantrel::tr(QStringLiteral("vpanel_history_wip")))
    , m_chart_hint(vantrel::tr(QStringLiteral("vpanel_chart_pick_date")))
{
    _bridge_hist = m_channel->refresh_bridge();
    connect(m_channel, &FeedChannel::outcome, this, &HistoryTab::on_outcome);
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
    set_status(QStringLiteral("履歴を読み込み中..."));
    m_channel->refresh();
}

void HistoryTab::renew_history()
{
    // Not while the first download is out: its outcome is still to come and will be as new.
    m_channel->check();
}

void HistoryTab::on_outcome(FeedChannel::Outcome outcome, FeedChannel::Entry entry, const JsonRef &document,
                            const QString &error)
{
    if (entry == FeedChannel::Entry::Check) {
        // A renewal changes the screen only with a document whose content is new.
        if (outcome == FeedChannel::Outcome::Changed)
            on_renewed(document);
        return;
    }
    if (outcome == FeedChannel::Outcome::Failed)
        _on_err(error);
    else
        _on_history_loaded(document);
}

void HistoryTab::on_renewed(const JsonRef &document)
{
    QString selected;
    if (date_list != nullptr) {
        const QList<QListWidgetItem *> items = date_list->selectedItems();
        if (!items.isEmpty())
            selected = items.first()->data(Qt::UserRole).toString();
    }
    _on_history_loaded(document);
    if (selected.isEmpty())
        return;
    for (int i = 0; i < date_list->count(); ++i) {
        if (date_list->item(i)->data(Qt::UserRole).toString() == selected) {
            date_list->setCurrentItem(date_list->item(i));
            break;
        }
    }
}

void HistoryTab::_on_history_loaded(const JsonRef &document)
{
    ensure_built();
    _history = document;
    date_list->clear();
    const std::vector<std::string> dates = dates_newest_first(document);
    for (const std::string &date : dates) {
        // The whole key stays with the item for the look-up; the list shows it cut.
        const QString key = QString::fromUtf8(date.data(), static_cast<qsizetype>(date.size()));
        const ShownText shown = shown_text(key, SHOWN_DATE_MAX);
        auto *item = new QListWidgetItem(shown.text);
        item->setData(Qt::UserRole, key);
        item->setToolTip(shown.tip);
        date_list->addItem(item);
    }
    show_track_record(document, dates);
    set_status(QString::number(dates.size()) + QStringLiteral("日分の履歴を読み込みました"));
    if (!m_date_chosen) {
        const char *hint = dates.empty() ? "vpanel_chart_empty" : "vpanel_chart_pick_date";
        set_chart_hint(vantrel::tr(QString::fromLatin1(hint)));
    }
}

void HistoryTab::_on_err(const QString &message)
{
    set_status(QStringLiteral("取得失敗: ") + shown_plain(message, SHOWN_MESSAGE_MAX));
    // No dates to choose from.
    set_chart_hint(vantrel::tr(QStringLiteral("vpanel_chart_empty")));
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
    const QByteArray date = item->data(Qt::UserRole).toString().toUtf8();
    const JsonRef record = _history[std::string_view(date.constData(), static_cast<std::size_t>(date.size()))];
    // Absent, null, empty or not an object: nothing to show, and nothing is said.
    if (!record.isObject() || record.size() == 0)
        return;
    _on_date_selected(record);
}

void HistoryTab::_on_date_selected(const JsonRef &record)
{
    ensure_built();
    // A date is chosen: a record without closes has nothing to draw.
    m_date_chosen = true;
    set_chart_hint(vantrel::tr(QStringLiteral("vpanel_chart_empty")));
    hist_info->update_data(record);
    const track::DayCheck check =
        track::check_day(m_reference, track::read_day(record), m_newest != nullptr && record.raw() == m_newest);
    hist_chart->load(record, check.realized);
    check_line->setText(track_day_text(check));
    check_line->setAccessibleDescription(track_day_description(check));
    check_line->show();
}

void HistoryTab::show_track_record(const JsonRef &document, const std::vector<std::string> &dates)
{
    m_newest = nullptr;
    m_reference = track::Reference({});
    std::vector<track::DayCheck> checks;
    if (!dates.empty()) {
        const JsonRef newest = document[dates.front()];
        m_newest = newest.raw();
        m_reference = track::Reference(record::closes(newest));
        checks.reserve(dates.size());
        for (const std::string &date : dates) {
            const JsonRef rec = document[date];
            checks.push_back(track::check_day(m_reference, track::read_day(rec), rec.raw() == m_newest));
        }
    }
    const track::Figures figures = track::sum_up(checks);
    track_line->setText(track_record_text(figures));
    track_line->setAccessibleDescription(track_record_description(figures));
    track_line->show();
    std::vector<track::StepFigures> steps = track::by_step(checks);
    const bool judged = figures.days >= track::MIN_DAYS && figures.steps > 0;
    track_verdict->setText(track_verdict_text(track::judge_band(steps, 90), 90) + QLatin1Char('\n')
                           + track_verdict_text(track::judge_band(steps, 50), 50));
    track_verdict->setVisible(judged);
    track_steps->set_record(figures, std::move(steps));
    track_steps->setVisible(track_steps->has_figures());
}

}  // namespace vantrel
