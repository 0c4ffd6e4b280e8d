#include "main_window.h"

#include "app/background_check.h"
#include "app/desktop_notifier.h"

#include "core/i18n.h"
#include "core/record.h"
#include "core/settings.h"
#include "core/shown_text.h"
#include "kit/screen_fit.h"
#include "kit/styles.h"
#include "kit/theme.h"
#include "pages/analysis_tab.h"
#include "pages/history_tab.h"
#include "pages/settings_tab.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vantrel {

namespace {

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
    // 1280 x 760 where the screen has room for it with the window's frame, else the room there is.
    fit_to_screen(this, QSize(1280, 760));
    _apply_style();

    background_check = new BackgroundCheck(m_settings, m_sources.latest, this);
    connect(background_check, &BackgroundCheck::new_record, this, &MainWindow::show_new_record);
    m_notifier = new DesktopNotifier(this);
    // The check learns of each answer and each end of the window's own downloads of the record.
    connect(_bridge.get(), &Bridge::answered, background_check, &BackgroundCheck::download_answered);
    connect(_bridge.get(), &Bridge::data_ready, background_check, &BackgroundCheck::download_shown);
    connect(_bridge.get(), &Bridge::data_ready, this, &MainWindow::_on_data);
    connect(_bridge.get(), &Bridge::error, this, &MainWindow::_on_error);
    const auto ended = [this] { --m_latest_out; };
    connect(_bridge.get(), &Bridge::data_ready, this, ended);
    connect(_bridge.get(), &Bridge::error, this, ended);
    connect(_bridge.get(), &Bridge::data_ready, background_check, &BackgroundCheck::download_ended);
    connect(_bridge.get(), &Bridge::error, background_check, &BackgroundCheck::download_ended);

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
    tabs->setStyleSheet(tab_style());
    root->addWidget(tabs, 1);
    build_tabs();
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

    _fetch_latest();
    tab_history->load_history();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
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

    status_lbl = lbl(vantrel::tr(QStringLiteral("vpanel_loading")), 9, false, theme().C_DIM);
    // A long failure text gives way rather than widening the window: the label may become narrower
    // than its text, whose whole is in the tooltip.
    status_lbl->setMinimumWidth(80);
    row->addWidget(status_lbl);
    row->addStretch();

    btn_refresh = new QPushButton(vantrel::tr(QStringLiteral("vpanel_refresh")));
    btn_refresh->setFixedSize(54, 20);
    btn_refresh->setToolTip(vantrel::tr(QStringLiteral("vpanel_refresh_tip")));
    btn_refresh->setStyleSheet(refresh_button_style());
    connect(btn_refresh, &QPushButton::clicked, this, &MainWindow::_fetch_latest);
    row->addWidget(btn_refresh);
    return strip;
}

void MainWindow::build_tabs()
{
    tab_analysis = new AnalysisTab;
    tab_history = new HistoryTab(m_settings, m_sources.history);
    tab_settings = new SettingsTab(m_settings);
    tabs->addTab(tab_analysis, tab_title("vpanel_tab_analysis"));
    tabs->addTab(tab_history, tab_title("vpanel_tab_history"));
    tabs->addTab(tab_settings, tab_title("vpanel_tab_settings"));
    // A chart export that could not be written says so where the window reports its state.
    const auto show_failure = [this](const QString &message) { status_lbl->setText(message); };
    connect(tab_analysis, &AnalysisTab::export_failed, this, show_failure);
    connect(tab_history, &HistoryTab::export_failed, this, show_failure);
}

void MainWindow::_fetch_latest()
{
    if (m_latest_out >= MAX_LATEST_DOWNLOADS)
        return;
    ++m_latest_out;
    status_lbl->setText(vantrel::tr(QStringLiteral("vpanel_loading")));
    status_lbl->setToolTip(QString());
    background_check->download_started();
    // Right away, unless the stored key is still on its way from the credential store (only just
    // after start-up); the window does not wait for it.
    m_settings.when_credentials_ready(this, [this] { m_sources.latest(_bridge, m_settings.text(KEY_DECRYPT), {}); });
}

void MainWindow::_on_data(const JsonRef &rec)
{
    tab_analysis->load(rec);
    const QString date = record::text(rec, "date", QStringLiteral("--"));
    const double price = record::number(rec, "current_price", 0.0);
    const QString trend = record::text(rec, "trend", QStringLiteral("--"));
    // The feed's texts cut before they reach the strip, which would otherwise grow with them.
    const ShownText date_shown = shown_text(date, SHOWN_DATE_MAX);
    const ShownText trend_shown = shown_text(trend, SHOWN_WORD_MAX);
    status_lbl->setText(vantrel::tr(QStringLiteral("vpanel_status"),
                                    {{QStringLiteral("date"), date_shown.text},
                                     {QStringLiteral("price"), price},
                                     {QStringLiteral("trend"), trend_shown.text}}));
    // One tooltip for whichever of the two was cut, each text whole and made safe on its own.
    QStringList tips;
    if (!date_shown.tip.isEmpty())
        tips << shown_tip_lines(date);
    if (!trend_shown.tip.isEmpty())
        tips << shown_tip_lines(trend);
    status_lbl->setToolTip(tip_markup(tips.join(QStringLiteral("\n\n"))));
    m_shown_date = date;
}

void MainWindow::show_new_record(const JsonRef &rec)
{
    const QString before = m_shown_date;
    _on_data(rec);
    if (m_shown_date == before)
        return;
    // A new day: its history too, and a word to a user who is looking elsewhere.
    tab_history->renew_history();
    if (!before.isEmpty() && !isActiveWindow()) {
        m_notifier->notify(
            vantrel::tr(QStringLiteral("vpanel_notify_new"),
                        {{QStringLiteral("date"), shown_plain(m_shown_date, SHOWN_DATE_MAX)},
                         {QStringLiteral("price"), record::number(rec, "current_price", 0.0)},
                         {QStringLiteral("trend"),
                          shown_plain(record::text(rec, "trend", QStringLiteral("--")), SHOWN_WORD_MAX)}}));
    }
}

void MainWindow::_on_error(const QString &msg)
{
    const ShownText reason = shown_text(msg, SHOWN_MESSAGE_MAX);
    status_lbl->setText(vantrel::tr(QStringLiteral("vpanel_fetch_fail"), {{QStringLiteral("msg"), reason.text}}));
    status_lbl->setToolTip(reason.tip);
}

}  // namespace vantrel
