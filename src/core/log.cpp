/*
 * Defines the program's logging categories, each one quiet below warning level until logging rules
 * enable more.
 */
#include "log.h"

namespace vantrel {

Q_LOGGING_CATEGORY(lc_net, "vantrel.net", QtWarningMsg)
Q_LOGGING_CATEGORY(lc_feed, "vantrel.feed", QtWarningMsg)
Q_LOGGING_CATEGORY(lc_settings, "vantrel.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lc_ui, "vantrel.ui", QtWarningMsg)

}  // namespace vantrel
