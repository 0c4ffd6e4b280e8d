#pragma once

// The pages' widgets by their object names, each with the type it has: `ui::key_edit(dialog)` is
// the one QLineEdit called "key_edit" under the dialog. A missing or mistyped widget ends the run
// with a message (named.h).

#include "chart/vantrel_chart.h"
#include "pages/analysis_tab.h"
#include "pages/data_age.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "pages/settings_tab.h"
#include "pages/track_view.h"
#include "support/named.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace vantrel::testing::ui {

#define VANTREL_TEST_WIDGET(Type, name)                                                                                \
    inline Type *name(const QObject &root)                                                                             \
    {                                                                                                                  \
        return named<Type>(root, #name);                                                                               \
    }

// The login dialog; the status line and key field are also the main window's and settings page's.
VANTREL_TEST_WIDGET(QComboBox, language)
VANTREL_TEST_WIDGET(QLabel, title)
VANTREL_TEST_WIDGET(QLabel, key_label)
VANTREL_TEST_WIDGET(QLineEdit, key_edit)
VANTREL_TEST_WIDGET(QLabel, disclaimer_title)
VANTREL_TEST_WIDGET(QPlainTextEdit, disclaimer)
VANTREL_TEST_WIDGET(QCheckBox, agree)
VANTREL_TEST_WIDGET(QLabel, status_line)
VANTREL_TEST_WIDGET(QLabel, export_note)
VANTREL_TEST_WIDGET(QPushButton, sign_in)
VANTREL_TEST_WIDGET(QPushButton, open_kept)

// The main window.
VANTREL_TEST_WIDGET(DataAgeLabel, data_age)
VANTREL_TEST_WIDGET(QPushButton, refresh)
VANTREL_TEST_WIDGET(QPushButton, help)
VANTREL_TEST_WIDGET(QTabWidget, tabs)
VANTREL_TEST_WIDGET(AnalysisTab, analysis_tab)
VANTREL_TEST_WIDGET(HistoryTab, history_tab)
VANTREL_TEST_WIDGET(SettingsTab, settings_tab)

// The analysis page.
VANTREL_TEST_WIDGET(InfoBar, info_bar)
VANTREL_TEST_WIDGET(VantrelChart, chart)
VANTREL_TEST_WIDGET(QLabel, stale_mark)

// The history page.
VANTREL_TEST_WIDGET(QListWidget, date_list)
VANTREL_TEST_WIDGET(InfoBar, history_info_bar)
VANTREL_TEST_WIDGET(VantrelChart, history_chart)
VANTREL_TEST_WIDGET(QLabel, history_status)
VANTREL_TEST_WIDGET(QLabel, track_line)
VANTREL_TEST_WIDGET(QLabel, track_verdict)
VANTREL_TEST_WIDGET(StepCoverage, track_steps)
VANTREL_TEST_WIDGET(QLabel, check_line)

// An info bar's figures.
VANTREL_TEST_WIDGET(ElidedLabel, price)
VANTREL_TEST_WIDGET(ElidedLabel, trend)
VANTREL_TEST_WIDGET(ElidedLabel, target)
VANTREL_TEST_WIDGET(ElidedLabel, div)
VANTREL_TEST_WIDGET(ElidedLabel, sigma)
VANTREL_TEST_WIDGET(ElidedLabel, regime)
VANTREL_TEST_WIDGET(ElidedLabel, factor)
VANTREL_TEST_WIDGET(ElidedLabel, date)

// The settings page.
VANTREL_TEST_WIDGET(QComboBox, accent)
VANTREL_TEST_WIDGET(QPushButton, save)
VANTREL_TEST_WIDGET(QLabel, save_error)

// The help window.
VANTREL_TEST_WIDGET(QLabel, help_title)
VANTREL_TEST_WIDGET(QPlainTextEdit, help_text)
VANTREL_TEST_WIDGET(QPushButton, help_close)

#undef VANTREL_TEST_WIDGET

}  // namespace vantrel::testing::ui
