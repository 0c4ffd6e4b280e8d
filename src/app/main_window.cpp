#include "main_window.h"

#include "app/background_check.h"
#include "app/desktop_notifier.h"

#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/record.h"
#include "core/settings.h"
#include "core/shown_text.h"
#include "core/state_file.h"
#include "kit/focus_mark.h"
#include "kit/screen_fit.h"
#include "kit/styles.h"
#include "kit/theme.h"
#include "pages/analysis_tab.h"
#include "pages/data_age.h"
#include "pages/help_window.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "pages/settings_tab.h"
#include "service/kept_feed.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// How narrow the strip's status may become while it shows a failure or the loading text (the
// whole text is in its tooltip); a record's status keeps its whole width.
constexpr int STATUS_LEAST_WIDTH = 80;
// How long a confirmed export stays said in the strip.
constexpr int EXPORT_NOTE_MS = 10000;

QString tab_title(const char *key)
{
    return QStringLiteral("  ") + vantrel::tr(QString::fromLatin1(key)) + QStringLiteral("  ");
}

}  // namespace

MainWindow::MainWindow(SettingsStore &settings, FeedSources sources)
    : m_settings(settings)
    , m_sources(std::move(sources))
{
    setWindowTitle(QStringLiteral("Vantrel AI Dashboard"));
    setMinimumSize(MAIN_WINDOW_MIN);
    m_state = std::make_unique<StateFile>(state_file_beside(m_settings.file()));
    restore_state();
    _apply_style();

    m_latest = new FeedChannel(m_settings, m_sources.latest, MAX_LATEST_DOWNLOADS, this);
    m_latest->setObjectName(QStringLiteral("latest_feed"));
    m_history = new FeedChannel(m_settings, m_sources.history, UNBOUNDED_REFRESHES, this);
    m_history->setObjectName(QStringLiteral("history_feed"));
    background_check = new BackgroundCheck(m_settings, *m_latest, this);
    background_check->setObjectName(QStringLiteral("background_check"));
    connect(background_check, &BackgroundCheck::network_back, this, &MainWindow::renew_history_if_behind);
    m_notifier = new DesktopNotifier(this);

    // Assembled from the window down: a widget put under a styled parent has its style worked out
    // again with all its children, so each part joins the window once, complete, instead of
    // joining ever larger pieces that are then restyled as a whole.
    auto *central = new QWidget(this);
    auto *root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    setCentralWidget(central);
    root->addWidget(build_status_strip());
    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setStyleSheet(tab_style());
    root->addWidget(tabs, 1);
    build_tabs();
    // The views follow their feeds; the tabs' own connections were made as they were built.
    connect(m_latest, &FeedChannel::changed, this, &MainWindow::show_latest);
    // The window opens with the focus on the tab bar, not on the refresh button (the first widget
    // that takes Tab), so that Ctrl+Tab works at once and Space starts no download. A click on a
    // tab keeps it there: the page it leaves would otherwise hand its focus on down the chain, to
    // that button again.
    tabs->tabBar()->setFocusPolicy(Qt::StrongFocus);
    tabs->tabBar()->setFocus();

    // F5 refreshes like the button, as in other desktop programs.
    auto *refresh_key = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh_key, &QShortcut::activated, this, &MainWindow::_fetch_latest);
    // Ctrl+Q ends the program the way the window's close button does.
    auto *quit_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit_key, &QShortcut::activated, this, &QWidget::close);
    // Ctrl+Tab and Ctrl+Shift+Tab change tabs wherever the focus is in the window, as help says.
    const auto step_tab = [this](int by) {
        const int count = tabs->count();
        tabs->setCurrentIndex((tabs->currentIndex() + by + count) % count);
    };
    auto *next_tab = new QShortcut(QKeySequence::NextChild, this);
    connect(next_tab, &QShortcut::activated, this, [step_tab] { step_tab(1); });
    auto *previous_tab = new QShortcut(QKeySequence::PreviousChild, this);
    connect(previous_tab, &QShortcut::activated, this, [step_tab] { step_tab(-1); });
    auto *help_key = new QShortcut(QKeySequence::HelpContents, this);
    connect(help_key, &QShortcut::activated, this, &MainWindow::show_help);
    // Whichever widget has the focus wears a ring in the accent colour.
    new FocusMark(this);

    if (!m_sources.kept_folder.isEmpty()) {
        m_latest->keep_in(m_sources.kept_folder + QLatin1Char('/') + QLatin1String(KEPT_LATEST_FILE));
        m_history->keep_in(m_sources.kept_folder + QLatin1Char('/') + QLatin1String(KEPT_HISTORY_FILE));
        if (m_sources.open_kept)
            open_kept();
    }
    _fetch_latest();
    tab_history->load_history();
}

void MainWindow::open_kept()
{
    // Off the GUI thread, with the stored key; a fresh download that arrives first wins.
    m_settings.when_credentials_ready(this, [this] {
        const QString key = m_settings.text(KEY_DECRYPT);
        const QString folder = m_sources.kept_folder + QLatin1Char('/');
        open_kept_async(folder + QLatin1String(KEPT_LATEST_FILE), key, m_latest, [this](KeptFeed kept) {
            if (kept.result.ok)
                m_latest->show_kept(kept.result.value, kept.downloaded);
            else
                qCWarning(lc_feed) << "the kept analysis could not be opened:" << kept.result.error.key();
        });
        FeedChannel *history = m_history;
        open_kept_async(folder + QLatin1String(KEPT_HISTORY_FILE), key, history, [history](KeptFeed kept) {
            if (kept.result.ok)
                history->show_kept(kept.result.value, kept.downloaded);
            else
                qCWarning(lc_feed) << "the kept history could not be opened:" << kept.result.error.key();
        });
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::restore_state()
{
    // The remembered place, fitted to the screens there are now; 1280 x 760 where the screen has
    // room for it with the window's frame the first time, else the room there is.
    if (const std::optional<QRect> place = m_state->window_place())
        restore_place(this, *place, m_state->window_maximized());
    else
        fit_to_screen(this, QSize(1280, 760));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The place to open at next time: the frame's corner and the inner size, the size before
    // maximizing for a maximized window. A file that cannot be written loses only that.
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    const QMargins frame = known_frame_margins();
    const QPoint corner = isMaximized() ? normal.topLeft() - QPoint(frame.left(), frame.top()) : pos();
    m_state->set_window(QRect(corner, normal.size()), isMaximized());
    if (m_help != nullptr)
        m_help->close();
    Q_EMIT closed();
}

void MainWindow::show_help()
{
    if (m_help == nullptr) {
        const HelpFiles files{m_settings.file(), m_state->path(), locales_path(), kept_folder()};
        m_help = new HelpWindow(files, this);
        m_help->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void MainWindow::remember_export_folder(const QString &folder)
{
    m_state->set_export_folder(folder);
    tab_analysis->set_export_folder(m_state->export_folder());
    tab_history->set_export_folder(m_state->export_folder());
}

void MainWindow::_apply_style()
{
    setStyleSheet(window_style());
}

QWidget *MainWindow::build_status_strip()
{
    auto *strip = new QFrame;
    strip->setFixedHeight(26);
    strip->setStyleSheet(status_strip_style());
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 0, 10, 0);

    status_lbl = new ElidedLabel;
    style_label(status_lbl, 9, false, theme().C_DIM);
    status_lbl->setObjectName(QStringLiteral("status_line"));
    // A long failure text gives way rather than widening the window: the label may become narrower
    // than its text, which is then cut between words with "…" and whole in the tooltip.
    status_lbl->set_texts(vantrel::tr(QStringLiteral("vpanel_loading")), {});
    status_lbl->set_least_width(STATUS_LEAST_WIDTH);
    row->addWidget(status_lbl);
    // Gives way to everything else in the strip, so it never widens the window.
    export_note = lbl(QString(), 9, false, theme().C_TEXT);
    export_note->setObjectName(QStringLiteral("export_note"));
    export_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    export_note->hide();
    row->addSpacing(12);
    row->addWidget(export_note, 1);
    row->addStretch();

    btn_refresh = new QPushButton(vantrel::tr(QStringLiteral("vpanel_refresh")));
    btn_refresh->setObjectName(QStringLiteral("refresh"));
    btn_refresh->setFixedSize(54, 20);
    btn_refresh->setToolTip(vantrel::tr(QStringLiteral("vpanel_refresh_tip")));
    btn_refresh->setStyleSheet(refresh_button_style());
    connect(btn_refresh, &QPushButton::clicked, this, &MainWindow::_fetch_latest);
    age_lbl = new DataAgeLabel;
    row->addWidget(age_lbl);
    row->addSpacing(8);

    btn_help = new QPushButton(QStringLiteral("?"));
    btn_help->setObjectName(QStringLiteral("help"));
    btn_help->setFixedSize(20, 20);
    btn_help->setToolTip(vantrel::tr(QStringLiteral("vpanel_help_tip")));
    btn_help->setAccessibleName(vantrel::tr(QStringLiteral("vpanel_help_title")));
    btn_help->setStyleSheet(refresh_button_style());
    connect(btn_help, &QPushButton::clicked, this, &MainWindow::show_help);
    row->addWidget(btn_help);
    // Refresh keeps its place at the strip's right end; the help button and the data age sit left of it.
    row->addWidget(btn_refresh);
    return strip;
}

void MainWindow::build_tabs()
{
    tab_analysis = new AnalysisTab;
    tab_analysis->setObjectName(QStringLiteral("analysis_tab"));
    tab_history = new HistoryTab(*m_history);
    tab_history->setObjectName(QStringLiteral("history_tab"));
    tab_settings = new SettingsTab(m_settings);
    tab_settings->setObjectName(QStringLiteral("settings_tab"));
    tabs->addTab(tab_analysis, tab_title("vpanel_tab_analysis"));
    tabs->addTab(tab_history, tab_title("vpanel_tab_history"));
    tabs->addTab(tab_settings, tab_title("vpanel_tab_settings"));
    // A chart export says how it went where the window reports its state: the file written, or
    // why not, in the failure colour.
    const auto show_failure = [this](const QString &message) { show_export_note(message, true); };
    const auto show_done = [this](const QString &file) {
        show_export_note(vantrel::tr(QStringLiteral("vpanel_export_done"),
                                     {{QStringLiteral("file"), shown_plain(file, SHOWN_DATE_MAX)}}),
                         false);
    };
    connect(tab_analysis, &AnalysisTab::export_failed, this, show_failure);
    connect(tab_history, &HistoryTab::export_failed, this, show_failure);
    connect(tab_analysis, &AnalysisTab::exported, this, show_done);
    connect(tab_history, &HistoryTab::exported, this, show_done);
    // The save dialogs of both charts open where the last export went, in this run and the next.
    tab_analysis->set_export_folder(m_state->export_folder());
    tab_history->set_export_folder(m_state->export_folder());
    connect(tab_analysis, &AnalysisTab::exported_to, this, &MainWindow::remember_export_folder);
    connect(tab_history, &HistoryTab::exported_to, this, &MainWindow::remember_export_folder);
}

void MainWindow::show_export_note(const QString &text, bool failed)
{
    style_label(export_note, 9, false, failed ? theme().C_RED : theme().C_TEXT);
    export_note->setText(text);
    export_note->setToolTip(shown_tip(text));
    export_note->show();
    // A confirmation has said what it had to say after a while; a failure stays until the next export.
    if (!failed) {
        QTimer::singleShot(EXPORT_NOTE_MS, export_note, [note = export_note, text] {
            if (note->text() == text)
                note->hide();
        });
    }
}

void MainWindow::_fetch_latest()
{
    m_latest->refresh();
}

void MainWindow::show_latest(const FeedState &state)
{
    const DataAge age = data_age_of(state, QDateTime::currentDateTime());
    age_lbl->show_age(age);
    tab_analysis->set_current(!age.outdated());
    // Each refresh's record is drawn afresh, as is a record that changed; a check that found
    // nothing new leaves the chart as the user left it.
    const bool arrived = state.step == FeedState::Step::Changed
        || (state.step == FeedState::Step::Unchanged && state.entry == FeedState::Entry::Refresh);
    if (arrived)
        tab_analysis->load(state.record);
    show_status_line(state);
    const bool answered = state.entry != FeedState::Entry::Kept
        && (state.step == FeedState::Step::Changed || state.step == FeedState::Step::Unchanged);
    if (answered)
        renew_history_if_behind();
    if (state.new_day && state.entry != FeedState::Entry::Kept) {
        // A new day: its history too, and a word to a user who is looking elsewhere.
        m_history->check();
        if (state.entry == FeedState::Entry::Check && !isActiveWindow())
            notify_new_day(state.record);
    }
}

void MainWindow::renew_history_if_behind()
{
    const FeedState &history = m_history->state();
    if ((history.last_failed || history.offline) && history.refreshes_out == 0)
        tab_history->load_history();
}

void MainWindow::show_status_line(const FeedState &state)
{
    switch (state.said) {
    case FeedState::Said::Nothing:
    case FeedState::Said::Loading:
        status_lbl->set_texts(vantrel::tr(QStringLiteral("vpanel_loading")), {});
        status_lbl->set_least_width(STATUS_LEAST_WIDTH);
        return;
    case FeedState::Said::Failure: {
        const ShownText reason = shown_text(state.said_reason, SHOWN_MESSAGE_MAX);
        status_lbl->set_texts(vantrel::tr(QStringLiteral("vpanel_fetch_fail"), {{QStringLiteral("msg"), reason.text}}),
                              reason.tip);
        status_lbl->set_least_width(STATUS_LEAST_WIDTH);
        return;
    }
    case FeedState::Said::Record:
        break;
    }
    const JsonRef &rec = state.record;
    const QString date = record::text(rec, "date", QStringLiteral("--"));
    const double price = record::number(rec, "current_price", 0.0);
    const QString trend = record::text(rec, "trend", QStringLiteral("--"));
    // The feed's texts cut before they reach the strip, which would otherwise grow with them.
    const ShownText date_shown = shown_text(date, SHOWN_DATE_MAX);
    const ShownText trend_shown = shown_text(trend, SHOWN_WORD_MAX);
    // One tooltip for whichever of the two was cut, each text whole and made safe on its own.
    QStringList tips;
    if (!date_shown.tip.isEmpty())
        tips << shown_tip_lines(date);
    if (!trend_shown.tip.isEmpty())
        tips << shown_tip_lines(trend);
    status_lbl->set_texts(vantrel::tr(QStringLiteral("vpanel_status"),
                                      {{QStringLiteral("date"), date_shown.text},
                                       {QStringLiteral("price"), price},
                                       {QStringLiteral("trend"), trend_shown.text}}),
                          tip_markup(tips.join(QStringLiteral("\n\n"))));
    // The record's figures are never cut: the data age beside it gives way first.
    status_lbl->set_least_width(status_lbl->sizeHint().width());
}

void MainWindow::notify_new_day(const JsonRef &rec)
{
    m_notifier->notify(vantrel::tr(
        QStringLiteral("vpanel_notify_new"),
        {{QStringLiteral("date"), shown_plain(record::text(rec, "date", QStringLiteral("--")), SHOWN_DATE_MAX)},
         {QStringLiteral("price"), record::number(rec, "current_price", 0.0)},
         {QStringLiteral("trend"), shown_plain(record::text(rec, "trend", QStringLiteral("--")), SHOWN_WORD_MAX)}}));
}

}  // namespace vantrel
