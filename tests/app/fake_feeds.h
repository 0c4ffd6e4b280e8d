#pragma once

// Stands in for both feeds of a main window (see FakeHost).

#include "app/main_window.h"
#include "support/fake_host.h"

#include <vector>

namespace vantrel::testing {

class FakeFeeds : public FakeHost
{
public:
    std::vector<FeedStart> latest;
    std::vector<FeedStart> history;

    // Nothing kept unless a test names a folder.
    FeedSources sources()
    {
        FeedSources sources;
        sources.latest = fetch(latest);
        sources.history = fetch(history);
        return sources;
    }
};

}  // namespace vantrel::testing
