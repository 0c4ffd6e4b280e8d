#pragma once

// Stands in for the main window's downloads: records each start and lets a test answer it the way a
// fetcher does (answered + data_ready, error, or not_modified), on the test's own schedule.

#include "app/main_window.h"
#include "core/json.h"
#include "service/feed.h"

#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace vantrel::testing {

struct FeedStart
{
    BridgeHandle bridge;
    QString key;
    FeedValidators since;
};

class FakeFeeds
{
public:
    std::vector<FeedStart> latest;
    std::vector<FeedStart> history;
    // Answer every start with a refused connection, through the event loop as a worker would.
    bool fail_at_once = false;

    // Nothing kept unless a test names a folder.
    FeedSources sources()
    {
        FeedSources sources;
        sources.latest = starter(latest);
        sources.history = starter(history);
        return sources;
    }

    // `token`: what the host sent, for keeping; the JSON is what opening it gave.
    static void answer(const FeedStart &start, const std::string &json, FeedValidators validators = {},
                       const std::string &token = {})
    {
        FeedAnswer answer;
        answer.validators = std::move(validators);
        if (!token.empty())
            answer.token = std::make_shared<const std::string>(token);
        Q_EMIT start.bridge->answered(answer);
        Q_EMIT start.bridge->data_ready(parse_json(json).value_or(JsonRef{}));
    }
    static void fail(const FeedStart &start, const QString &message = QStringLiteral("connection refused"))
    {
        Q_EMIT start.bridge->error(message);
    }
    static void unchanged(const FeedStart &start) { Q_EMIT start.bridge->not_modified(); }

private:
    FeedStarter starter(std::vector<FeedStart> &starts)
    {
        return [this, &starts](BridgeHandle bridge, const QString &key, const FeedValidators &since) {
            starts.push_back({bridge, key, since});
            if (fail_at_once)
                QTimer::singleShot(0, bridge.get(), [bridge] { fail({bridge, {}, {}}); });
        };
    }
};

}  // namespace vantrel::testing
