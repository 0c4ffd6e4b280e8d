#pragma once

#include "core/i18n.h"
#include "core/json.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

std::string GIST_RAW_URL();  // .../vantrel_latest.json.enc
std::string GIST_HISTORY_URL();  // .../vantrel_history.json.enc

// What the host said identifies an answer (ETag, Last-Modified), to ask again only if it changed.
struct FeedValidators
{
    std::string etag;
    std::string last_modified;
    bool empty() const { return etag.empty() && last_modified.empty(); }
};

// One opened feed answer: the validators to send with the next conditional request, and the token
// exactly as downloaded (shared, not copied), for keeping.
struct FeedAnswer
{
    FeedValidators validators;
    std::shared_ptr<const std::string> token;
};

// Outcome of one feed file: the parsed value, or the text that says why there is none, or (asked
// conditionally) word that the file has not changed since.
struct GistResult
{
    bool ok = false;
    bool not_modified = false;  // when ok: nothing was sent, and value is empty
    JsonRef value;  // when ok
    Reason error;  // when !ok: worded when shown, on the GUI thread
    FeedAnswer answer;  // when ok with a value
};
// Download, then check the key, then verify, decrypt and parse (off the GUI thread, on Qt's
// global pool). With validators, the request is conditional and an unchanged file is
// not_modified, with no body read. `done` runs on the calling thread, unless `context` is gone by
// then; the download has no bound on its whole length but FEED_DEADLINE_S.
using GistDone = std::function<void(GistResult)>;
void _decrypt_gist(const std::string &url, const std::string &key_text, const FeedValidators &since, QObject *context,
                   GistDone done);
// A feed on a slow line may take long while data keeps coming, but not for ever.
inline constexpr int FEED_DEADLINE_S = 300;
// The steps after the download: key check, Fernet, UTF-8, JSON (for benchmarks and fuzzing too).
GistResult open_feed_body(std::string_view body, const std::string &key_text);

// Why a feed whose top level is not an object holds no record.
Reason not_an_object(const JsonRef &value);

// How a feed channel asks for its file: one download with the given key and validators, its one
// outcome handed to `done` on the calling thread unless `context` is gone by then. The real one is
// _decrypt_gist on a fixed address; tests put in their own host.
using FeedFetch =
    std::function<void(const std::string &key_text, const FeedValidators &since, QObject *context, GistDone done)>;
FeedFetch latest_feed();
FeedFetch history_feed();

}  // namespace vantrel
