#pragma once

#include "core/i18n.h"
#include "core/json.h"

#include <QByteArray>
#include <QMetaType>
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

// Hands the one outcome of a download to whoever listens on the GUI thread.
class Bridge final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    // A value that is a JSON object: answered(), then data_ready(), in that order.
    void answered(const vantrel::FeedAnswer &answer);
    void data_ready(const vantrel::JsonRef &data);
    void error(const QString &message);
    // A conditional request found the file unchanged; nothing else is sent.
    void not_modified();
};

// Owners hold their Bridge through this; a download under way holds it too, until its outcome
// has been sent. The last holder releases it through the event loop (deleteLater).
using BridgeHandle = std::shared_ptr<Bridge>;
BridgeHandle make_bridge();

// One-shot downloads: constructed with the stored decryption key, start() asks for the file and
// returns at once; the one outcome reaches the Bridge later through the event loop.
class FeedFetcher
{
public:
    FeedFetcher(BridgeHandle bridge, std::string url, QString decrypt_key, FeedValidators since = {});
    void start();

private:
    BridgeHandle m_bridge;
    std::string m_url;
    std::string m_key;
    FeedValidators m_since;
};

class VantrelFetcher final : public FeedFetcher
{
public:
    VantrelFetcher(BridgeHandle bridge, QString decrypt_key, FeedValidators since = {});
};

class HistoryFetcher final : public FeedFetcher
{
public:
    HistoryFetcher(BridgeHandle bridge, QString decrypt_key, FeedValidators since = {});
};

// How a window starts one download of a feed file (a fetcher's start() unless a test puts in its
// own): the outcome goes to `bridge`; non-empty validators make the request conditional.
using FeedStarter = std::function<void(BridgeHandle bridge, const QString &decrypt_key, const FeedValidators &since)>;
FeedStarter latest_feed_starter();
FeedStarter history_feed_starter();

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::FeedAnswer)
