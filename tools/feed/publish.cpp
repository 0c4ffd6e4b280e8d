/*
 * Keeps the current response for one piece of hosted content ready and decides for each request
 * between sending it whole and answering 304. Content comes from publish, or from a file named to
 * follow, which answer then checks on each request and rereads when its Stamp has changed. One of
 * the two has to succeed before the first answer, which needs an edition to serve. A change builds
 * a whole new Edition and swaps the shared pointer under m_mutex, so a request already being
 * answered keeps the edition it took.
 */
#include "publish.h"

#include "cli.h"

#include "core/json.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/stat.h>

namespace vantrel::feedtool {

namespace {

constexpr std::size_t DATA_FILE_LIMIT = 64 * 1024 * 1024;
// Half of a SHA-256 digest. It makes 32 hex digits, so a tag is 34 characters long with its
// quotes.
constexpr std::size_t ETAG_HASH_BYTES = 16;

// Indexed by tm_wday and tm_mon, so the order matters. HTTP dates need English names, while those
// from strftime follow the locale.
constexpr const char *WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Accepts digits only, so a sign or blank is refused. max_digits also guards the int against
// overflow; the callers here ask for at most four digits.
std::optional<int> number(std::string_view text, std::size_t min_digits, std::size_t max_digits)
{
    if (text.size() < min_digits || text.size() > max_digits)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<unsigned> month_number(std::string_view name)
{
    for (unsigned i = 0; i < 12; ++i) {
        if (name == MONTHS[i])
            return i + 1;
    }
    return std::nullopt;
}

// "hh:mm:ss" as seconds into the day.
std::optional<int> time_of_day(std::string_view text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    const auto h = number(text.substr(0, 2), 2, 2);
    const auto m = number(text.substr(3, 2), 2, 2);
    const auto s = number(text.substr(6, 2), 2, 2);
    // Second 60 is allowed for leap seconds: 23:59:60 gives 86400, which parse_http_date carries
    // into the next day.
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60)
        return std::nullopt;
    return *h * 3600 + *m * 60 + *s;
}

// A two-digit year more than 50 years ahead is the last such year in the past.
int full_year(int two_digits)
{
    std::tm now{};
    const std::time_t t = std::time(nullptr);
    ::gmtime_r(&t, &now);
    const int this_year = now.tm_year + 1900;
    // In 2030, 85 first becomes 2085, which is past 2080, and so ends as 1985, while 40 stays
    // 2040. The second branch matters late in a century: in 2070, 10 becomes 2110.
    int year = this_year / 100 * 100 + two_digits;
    if (year > this_year + 50)
        year -= 100;
    else if (year + 100 <= this_year + 50)
        year += 100;
    return year;
}

// Whether `list` (an If-None-Match value) names `etag`, comparing as weak validators do.
bool etag_listed(std::string_view list, std::string_view etag)
{
    for (;;) {
        while (!list.empty() && (list.front() == ' ' || list.front() == '\t' || list.front() == ','))
            list.remove_prefix(1);
        if (list.empty())
            return false;
        if (list.front() == '*')
            return true;
        // For the list W/"a", "b" and the etag "b", the first pass drops W/ and finds "a"
        // different; the next skips the comma and blank and matches.
        if (list.starts_with("W/"))
            list.remove_prefix(2);
        const auto close = list.starts_with('"') ? list.find('"', 1) : std::string_view::npos;
        if (close == std::string_view::npos)
            return false;  // not an entity tag: nothing after it can be trusted either
        if (list.substr(0, close + 1) == etag)
            return true;
        list.remove_prefix(close + 1);
    }
}

}  // namespace

std::string entity_tag(std::string_view body)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(body.data(), body.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        size = 0;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string tag = "\"";
    for (std::size_t i = 0; i < std::min<std::size_t>(size, ETAG_HASH_BYTES); ++i) {
        tag += HEX[digest[i] >> 4];
        tag += HEX[digest[i] & 0xf];
    }
    return tag + "\"";
}

std::string http_date(std::time_t when)
{
    std::tm tm{};
    ::gmtime_r(&when, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", WEEKDAYS[tm.tm_wday], tm.tm_mday,
                  MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<std::time_t> parse_http_date(std::string_view text)
{
    // Commas and the dashes of the RFC 850 form separate fields like blanks.
    std::vector<std::string_view> fields;
    std::size_t start = std::string_view::npos;
    // Runs one step past the end so that the last field is closed too. Repeated separators give no
    // empty fields, so an asctime day padded with a blank still makes five fields.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == '-';
        if (!separator && start == std::string_view::npos)
            start = i;
        if (separator && start != std::string_view::npos) {
            fields.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        }
    }
    std::optional<int> day;
    std::optional<unsigned> month;
    std::optional<int> year;
    std::optional<int> seconds;
    if (fields.size() == 6 && fields[5] == "GMT") {  // IMF-fixdate or RFC 850
        day = number(fields[1], 2, 2);
        month = month_number(fields[2]);
        year = number(fields[3], 4, 4);
        // At most one of the two calls fits: four digits are taken as they are, two digits go
        // through full_year. The weekday in fields[0] is not checked.
        if (const auto two_digits = number(fields[3], 2, 2))
            year = full_year(*two_digits);
        seconds = time_of_day(fields[4]);
    } else if (fields.size() == 5) {  // asctime
        month = month_number(fields[1]);
        day = number(fields[2], 1, 2);
        seconds = time_of_day(fields[3]);
        year = number(fields[4], 4, 4);
    }
    if (!day || !month || !year || !seconds)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{*month},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    // The parsing above checks digits, not the calendar; a day such as 31 February is refused
    // here.
    if (!date.ok())
        return std::nullopt;
    // 00:00:10 on 2 January 1970 gives 86400 + 10 = 86410.
    const auto since_epoch = std::chrono::sys_days{date}.time_since_epoch() + std::chrono::seconds{*seconds};
    return static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

bool client_has_current(const loopback::Request &request, std::string_view etag, std::time_t last_modified)
{
    // Once a tag was sent the date is ignored, because two versions published within one second
    // share a date but not a tag. The names are compared in lower case, so the request has to
    // store them that way.
    bool asked_by_tag = false;
    for (const auto &[name, value] : request.headers) {
        if (name != "if-none-match")
            continue;
        asked_by_tag = true;
        if (etag_listed(value, etag))
            return true;
    }
    if (asked_by_tag || !request.has_header("if-modified-since"))
        return false;
    const auto since = parse_http_date(request.header("if-modified-since"));
    // A date that cannot be read gives false, so the client gets the full response.
    return since && last_modified <= *since;
}

struct HostedFile::Edition
{
    loopback::Response full;  // 200 with its validators, or the fault's answer
    loopback::Response not_modified;  // 304 with the same validators
    std::string etag;
    std::time_t published = 0;
};

// What stat says about a file: a file replaced by rename has another inode, one rewritten in place
// another size or time.
struct HostedFile::Stamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // Also moves when a program rewrites the file and sets its modification time back, so such a
    // change is still noticed.
    timespec changed{};

    static Stamp of(const std::string &path)
    {
        struct stat st
        {
        };
        // A failed stat gives the default Stamp, so a missing file equals itself from one request
        // to the next and differs from one that exists.
        if (::stat(path.c_str(), &st) != 0)
            return {};
        return Stamp{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }

    bool operator==(const Stamp &other) const
    {
        const auto same_time = [](const timespec &a, const timespec &b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return exists == other.exists
            && (!exists
                || (device == other.device && inode == other.inode && size == other.size
                    && same_time(modified, other.modified) && same_time(changed, other.changed)));
    }
};

HostedFile::HostedFile(std::string label, Render render, bool faulted, Log log)
    : m_label(std::move(label))
    , m_render(std::move(render))
    , m_faulted(faulted)
    , m_log(log)
{
}

// Defined after Stamp, because destroying the unique_ptr to it needs the complete type.
HostedFile::~HostedFile() = default;

// The caller holds m_mutex. An answer other than 200 gets no validators and leaves etag empty.
void HostedFile::set_edition(const std::string &content, std::time_t when)
{
    auto edition = std::make_shared<Edition>();
    edition->full = m_render(content);
    edition->published = when;
    edition->not_modified.status = 304;
    if (edition->full.status == 200) {
        edition->etag = entity_tag(edition->full.body);
        edition->full.headers.push_back("ETag: " + edition->etag);
        edition->full.headers.push_back("Last-Modified: " + http_date(when));
    }
    // Runs after the validators were added, so the 304 carries them too. Content- headers describe
    // a body, which a 304 does not have.
    for (const auto &line : edition->full.headers) {
        if (!line.starts_with("Content-"))
            edition->not_modified.headers.push_back(line);
    }
    m_edition = std::move(edition);
}

void HostedFile::publish(const std::string &content, std::time_t when)
{
    const std::lock_guard lock(m_mutex);
    set_edition(content, when);
}

bool HostedFile::follow(const std::string &path, std::string &error)
{
    const std::lock_guard lock(m_mutex);
    // Taken before the read: if the file changes meanwhile, the stored stamp is out of date and
    // the next request reads the file again.
    const Stamp stamp = Stamp::of(path);
    const auto content = read_file(path, DATA_FILE_LIMIT, error);
    if (!content)
        return false;
    m_path = path;
    m_stamp = std::make_unique<Stamp>(stamp);
    set_edition(*content, stamp.modified.tv_sec);
    return true;
}

// Called by answer with m_mutex held, so only one request rereads the file while others wait.
void HostedFile::reread_if_changed()
{
    const Stamp stamp = Stamp::of(*m_path);
    if (stamp == *m_stamp)
        return;
    std::string error;
    const auto content = read_file(*m_path, DATA_FILE_LIMIT, error);
    // The read counts only if the stamp is the same before and after it. Otherwise m_stamp keeps
    // its old value, so the difference is still there next time.
    if (!(Stamp::of(*m_path) == stamp))
        return;  // still being written: look again on the next request
    *m_stamp = stamp;
    const std::string kept = "; the last good content is still served";
    // The new stamp is already stored, so a missing or broken file is logged once and not on every
    // request until it changes again.
    if (!content) {
        m_log(m_label + ": " + error + kept);
        return;
    }
    if (!parse_json(*content, &error)) {
        m_log(m_label + ": " + *m_path + " is not JSON the dashboard can read (" + error + ")" + kept);
        return;
    }
    set_edition(*content, stamp.modified.tv_sec);
    m_log(m_label + ": " + *m_path + " changed; serving it now"
          + (m_edition->etag.empty() ? std::string() : ", ETag " + m_edition->etag));
}

loopback::Response HostedFile::answer(const loopback::Request &request)
{
    std::shared_ptr<const Edition> edition;
    {
        const std::lock_guard lock(m_mutex);
        if (m_path)
            reread_if_changed();
        // Only the pointer is copied under the lock; comparing validators and copying the body
        // happen outside it.
        edition = m_edition;
    }
    // With m_faulted set the 304 is skipped, so a client with a matching tag still gets the full
    // answer.
    if (!m_faulted && edition->full.status == 200 && client_has_current(request, edition->etag, edition->published))
        return edition->not_modified;
    return edition->full;
}

}  // namespace vantrel::feedtool
