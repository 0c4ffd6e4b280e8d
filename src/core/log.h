#pragma once

#include <QLoggingCategory>

// The program's logging categories: warnings show by default, details with QT_LOGGING_RULES (for
// example "vantrel.*.debug=true"). No key, token or API key is ever written to any of them.
namespace vantrel {

Q_DECLARE_LOGGING_CATEGORY(lc_net)  // vantrel.net: exchanges, their hosts and outcomes
Q_DECLARE_LOGGING_CATEGORY(lc_feed)  // vantrel.feed: feed downloads, decryption, kept copies
Q_DECLARE_LOGGING_CATEGORY(lc_settings)  // vantrel.settings: settings file and credential store
Q_DECLARE_LOGGING_CATEGORY(lc_ui)  // vantrel.ui: windows, translations, the desktop

}  // namespace vantrel
