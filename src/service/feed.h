#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

std::string GIST_RAW_URL();      // .../vantrel_latest.json.enc
std::string GIST_HISTORY_URL();  // .../vantrel_history.json.enc

// Outcome of one feed file: the parsed value, or the text that says why there is none.
struct GistResult
{
    bool ok = false;
    JsonRef value;  // when ok
    QString error;  // when !ok, shown as it is (a token that fails Fernet: vpanel_err_decrypt, translated)
};
// Download, then check the key, then verify, decrypt and parse. Worker threads only.
GistResult _decrypt_gist(const std::string &url, const std::string &key_text);
// The steps after the download: key check, Fernet, UTF-8, JSON (for benchmarks and fuzzing too).
GistResult open_feed_body(std::string_view body, const std::string &key_text);

// Hands one outcome of a worker to the GUI thread.
class Bridge final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void data_ready(const vantrel::JsonRef &data);
    void error(const QString &message);
};

// Owners hold their Bridge through this; fetchers share it until their run ends. The last holder
// releases it on the Bridge's own thread (deleteLater), never by deleting it from a worker.
using BridgeHandle = std::shared_ptr<Bridge>;
BridgeHandle make_bridge();

// One-shot workers: constructed on the GUI thread with the stored decryption key, start() runs run()
// once on a detached thread of its own and returns at once. They are never joined; the program's
// exit does not wait for them.
class FeedFetcher
{
public:
    FeedFetcher(BridgeHandle bridge, std::string url, QString decrypt_key);
    void start();
    void run();  // the worker body; also callable directly in tests

private:
    BridgeHandle m_bridge;
    std::string m_url;
    std::string m_key;
};

class VantrelFetcher final : public FeedFetcher
{
public:
    VantrelFetcher(BridgeHandle bridge, QString decrypt_key);
};

class HistoryFetcher final : public FeedFetcher
{
public:
    HistoryFetcher(BridgeHandle bridge, QString decrypt_key);
};

}  // namespace vantrel
