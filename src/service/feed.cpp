/*
 * Fetches an encrypted feed file over HTTP and turns it into a JSON value, an "unchanged" answer
 * or a Reason. latest_feed() and history_feed() each bind one address into a FeedFetch, which
 * calls _decrypt_gist. That sorts out the HTTP outcome first, then hands the body to
 * open_feed_body on the pool, where key, token, UTF-8 and JSON are checked in that order. No state
 * is kept between calls: the caller holds the validators and passes them in again.
 */
#include "service/feed.h"

#include "core/async.h"
#include "core/i18n.h"
#include "core/utf8.h"
#include "service/endpoints.h"
#include "service/fernet.h"
#include "service/http.h"

#include <exception>
#include <new>
#include <utility>

namespace vantrel {

namespace {

constexpr int FEED_TIMEOUT_S = 20;

// The slashes between the parts are added here, so GIST_HOST has to come without one at its end.
std::string feed_url(const char *file)
{
    return std::string(endpoints::GIST_HOST) + "/" + endpoints::GIST_ACCOUNT + "/" + endpoints::GIST_ID + "/raw/"
        + file;
}

GistResult failure(Reason error)
{
    GistResult result;
    result.error = std::move(error);
    return result;
}

// Takes a message key, not a wording, so it can be called on the pool thread; the text is looked
// up when shown.
GistResult failure(const char *key)
{
    return failure(Reason(QString::fromLatin1(key)));
}

}  // namespace

std::string GIST_RAW_URL()
{
    return feed_url("vantrel_latest.json.enc");
}

std::string GIST_HISTORY_URL()
{
    return feed_url("vantrel_history.json.enc");
}

void _decrypt_gist(const std::string &url, const std::string &key_text, const FeedValidators &since, QObject *context,
                   GistDone done)
{
    HttpRequest request;
    request.url = url;
    request.timeout_s = FEED_TIMEOUT_S;
    request.total_timeout_s = FEED_DEADLINE_S;
    request.max_body = HTTP_MAX_BODY;
    // Both headers go out when both values are known; under HTTP, If-None-Match then takes
    // precedence.
    if (!since.etag.empty())
        request.headers.push_back("If-None-Match: " + since.etag);
    if (!since.last_modified.empty())
        request.headers.push_back("If-Modified-Since: " + since.last_modified);
    // Worked out now because `since` is a reference: FeedChannel may pass a temporary, which is
    // gone by the time the response arrives.
    const bool conditional = !since.empty();
    http_request(request, context, [context, key_text, conditional, done = std::move(done)](HttpResponse response) {
        if (!response.ok) {
            // 300 / 60 says 5 minutes; the division drops any part of a minute.
            if (response.overdue)
                done(failure(Reason(QStringLiteral("vpanel_reason_feed_overdue"),
                                    {{QStringLiteral("minutes"), static_cast<long long>(FEED_DEADLINE_S / 60)}})));
            else
                done(failure(std::move(response.error)));
            return;
        }
        if (response.status >= 400) {
            done(failure(Reason(QStringLiteral("vpanel_reason_http_status"),
                                {{QStringLiteral("status"), static_cast<long long>(response.status)}})));
            return;
        }
        // Only an answer to a conditional request means "unchanged"; unasked, it is no feed.
        if (response.status == 304 && conditional) {
            GistResult result;
            result.ok = true;
            result.not_modified = true;
            done(std::move(result));
            return;
        }
        // Fernet and up to 64 MiB of JSON: on the pool, the outcome back here through the event loop.
        FeedValidators validators{std::move(response.etag), std::move(response.last_modified)};
        // One buffer, shared by the pool job and the answer's token, so a large body is not copied
        // in order to be kept.
        auto token = std::make_shared<const std::string>(std::move(response.body));
        run_then(
            context,
            [token, key_text, validators]() noexcept -> GistResult {
                // The job is noexcept, so an exception leaving it would end the program. bad_alloc
                // is caught first because it is itself a std::exception.
                try {
                    GistResult result = open_feed_body(*token, key_text);
                    // Set on a failed result too, but FeedChannel adopts validators only with a
                    // JSON object. A body that would not open is thus not taken for the version
                    // already held.
                    result.answer.validators = validators;
                    result.answer.token = token;
                    return result;
                } catch (const std::bad_alloc &) {
                    return failure("vpanel_reason_no_memory");
                } catch (const std::exception &) {
                    return failure("vpanel_reason_unreadable");
                }
            },
            [done](GistResult result) { done(std::move(result)); });
    });
}

GistResult open_feed_body(std::string_view body, const std::string &key_text)
{
    // The key is looked at only now, so a failed download is what gets reported when both are wrong.
    // Fernet checks it before the token, and ignores the white space around the token.
    FernetError why = FernetError::None;
    std::optional<std::string> plain = fernet_open(body, key_text, &why);
    if (!plain) {
        if (why == FernetError::InvalidToken)
            return failure("vpanel_err_decrypt");
        return failure("vpanel_reason_key_form");
    }
    if (!valid_utf8(*plain))
        return failure("vpanel_reason_not_utf8");
    // The parser's own account of where the text goes wrong is English and of no use to the user.
    std::optional<JsonRef> value = parse_json(std::move(*plain));
    if (!value)
        return failure("vpanel_reason_not_json");
    GistResult result;
    result.ok = true;
    // The value may be of any JSON type here; FeedChannel turns one that is not an object into a
    // failure through not_an_object.
    result.value = std::move(*value);
    return result;
}

// Call it only for a value that is not an object: whatever matches no test is reported as null.
Reason not_an_object(const JsonRef &value)
{
    if (value.isArray())
        return Reason(QStringLiteral("vpanel_reason_feed_array"));
    if (value.isString())
        return Reason(QStringLiteral("vpanel_reason_feed_text"));
    if (value.isNumber())
        return Reason(QStringLiteral("vpanel_reason_feed_number"));
    if (value.isBool())
        return Reason(QStringLiteral("vpanel_reason_feed_bool"));
    return Reason(QStringLiteral("vpanel_reason_feed_null"));
}

namespace {

FeedFetch feed_at(std::string url)
{
    return [url = std::move(url)](const std::string &key_text, const FeedValidators &since, QObject *context,
                                  GistDone done) { _decrypt_gist(url, key_text, since, context, std::move(done)); };
}

}  // namespace

FeedFetch latest_feed()
{
    return feed_at(GIST_RAW_URL());
}

FeedFetch history_feed()
{
    return feed_at(GIST_HISTORY_URL());
}

}  // namespace vantrel
