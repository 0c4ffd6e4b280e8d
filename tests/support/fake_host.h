#pragma once

// Stands in for the feed host: records each download a channel starts and lets a test answer it
// the way the host and the opening of its token would (a record, a failure, or "not modified"), on
// the test's own schedule.

#include "core/i18n.h"
#include "core/json.h"
#include "service/feed.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

namespace vantrel::testing {

struct FeedStart
{
    std::string key;
    FeedValidators since;
    QPointer<QObject> context;
    GistDone done;
};

class FakeHost
{
public:
    // Answer every start with a refused connection, through the event loop as a download would.
    bool fail_at_once = false;

    // A download whose starts land in `starts`.
    FeedFetch fetch(std::vector<FeedStart> &starts)
    {
        return [this, &starts](const std::string &key, const FeedValidators &since, QObject *context, GistDone done) {
            starts.push_back({key, since, context, done});
            if (fail_at_once)
                QTimer::singleShot(0, context, [start = starts.back()] { fail(start); });
        };
    }

    // `token`: what the host sent, for keeping; the JSON is what opening it gave.
    static void answer(const FeedStart &start, const std::string &json, FeedValidators validators = {},
                       const std::string &token = {})
    {
        answer(start, parse_json(json).value_or(JsonRef{}), std::move(validators), token);
    }
    static void answer(const FeedStart &start, const JsonRef &value, FeedValidators validators = {},
                       const std::string &token = {})
    {
        GistResult result;
        result.ok = true;
        result.value = value;
        result.answer.validators = std::move(validators);
        if (!token.empty())
            result.answer.token = std::make_shared<const std::string>(token);
        deliver(start, std::move(result));
    }
    // A failure whose reason is worded as `message` (a catalogue key words itself).
    static void fail(const FeedStart &start, const QString &message = QStringLiteral("connection refused"))
    {
        GistResult result;
        result.error = Reason(message);
        deliver(start, std::move(result));
    }
    static void unchanged(const FeedStart &start)
    {
        GistResult result;
        result.ok = true;
        result.not_modified = true;
        deliver(start, std::move(result));
    }

private:
    // A context that is gone hears nothing, as with a real download.
    static void deliver(const FeedStart &start, GistResult result)
    {
        if (start.context)
            start.done(std::move(result));
    }
};

}  // namespace vantrel::testing
