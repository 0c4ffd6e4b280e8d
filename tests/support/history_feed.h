#pragma once

// A history feed for a HistoryTab on its own: the test answers each of its downloads.

#include "core/settings.h"
#include "pages/history_tab.h"
#include "service/feed_channel.h"
#include "support/fake_host.h"

#include <vector>

namespace vantrel::testing {

struct HistoryFeed
{
    FakeHost host;
    std::vector<FeedStart> starts;
    FeedChannel channel;

    explicit HistoryFeed(SettingsStore &settings)
        : channel(settings, host.fetch(starts), UNBOUNDED_REFRESHES, nullptr)
    {
        if (settings.text(KEY_DECRYPT).isEmpty())
            settings.set(KEY_DECRYPT, QStringLiteral("the-decrypt-key"));
    }

    // The tab asks for the document, and this is what arrives.
    void loaded(HistoryTab &tab, const JsonRef &document)
    {
        tab.load_history();
        FakeHost::answer(starts.back(), document);
    }
    void failed(HistoryTab &tab, const QString &message)
    {
        tab.load_history();
        FakeHost::fail(starts.back(), message);
    }
};

}  // namespace vantrel::testing
