/*
 * Works out how old the feed's data is and shows it in a label that shortens itself to fit.
 * data_age_of reduces a feed state to a DataAge, which is turned into two texts: a translated one
 * to show and a fixed English one for the accessible description. The label keeps the whole
 * translated text as its QLabel text and picks a shorter form only for painting, so measuring,
 * painting and the tooltip all start from the same string and the same room.
 */
#include "pages/data_age.h"

#include "core/i18n.h"
#include "core/shown_text.h"
#include "kit/theme.h"
#include "service/feed_channel.h"

#include <QPainter>
#include <QStyle>

namespace vantrel {

namespace {

// The time of day, with the date when it is not today's.
QString when(const QDateTime &time, const QDate &today)
{
    // Converted before the dates are compared, as today is a local date too. A time of 14:05 reads
    // 14:05 today, but 03-07 14:05 when it falls on March 7 and that is another day.
    const QDateTime local = time.toLocalTime();
    return local.toString(local.date() == today ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm"));
}

// Between the parts of a data-age text in every language.
const QString PART_SEPARATOR = QStringLiteral(" \u00b7 ");
const QString LEFT_OUT = QStringLiteral(" \u2026");

QString day_hhmm(const QDateTime &time)
{
    // Carries the year, unlike when(), for the offline texts.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

bool DataAge::outdated() const
{
    // A failed check alone does not make the data outdated: a download from the current local day
    // still passes, one from the day before does not. Offline data counts as outdated whatever its
    // date.
    return state == State::Offline || (state == State::Stale && downloaded.toLocalTime().date() != today);
}

DataAge data_age_of(const FeedState &feed, const QDateTime &now)
{
    DataAge age;
    age.downloaded = feed.downloaded;
    age.checked = feed.checked;
    age.today = now.toLocalTime().date();
    // Offline is tested first and wins even when there is no record. After that the record's
    // presence picks the pair of states, and last_failed picks one of the two.
    if (feed.offline)
        age.state = DataAge::State::Offline;
    else if (!feed.record.present())
        age.state = feed.last_failed ? DataAge::State::NoData : DataAge::State::Waiting;
    else
        age.state = feed.last_failed ? DataAge::State::Stale : DataAge::State::Current;
    return age;
}

QString data_age_description(const DataAge &age)
{
    switch (age.state) {
    case DataAge::State::Waiting:
        // The visible text for this state is empty, while the description still says something.
        return QStringLiteral("waiting");
    case DataAge::State::NoData:
        return QStringLiteral("no data; failed ") + when(age.checked, age.today);
    case DataAge::State::Current:
        return QStringLiteral("current; downloaded ") + when(age.downloaded, age.today) + QStringLiteral("; checked ")
            + when(age.checked, age.today);
    case DataAge::State::Stale:
        return QStringLiteral("stale; downloaded ") + when(age.downloaded, age.today) + QStringLiteral("; failed ")
            + when(age.checked, age.today);
    case DataAge::State::Offline:
        return QStringLiteral("offline; downloaded ") + day_hhmm(age.downloaded);
    }
    return {};
}

QString data_age_text(const DataAge &age)
{
    const QString down = QStringLiteral("down");
    const QString at = QStringLiteral("at");
    switch (age.state) {
    case DataAge::State::Waiting:
        return {};
    case DataAge::State::NoData:
        return vantrel::tr(QStringLiteral("vpanel_age_none"), {{at, when(age.checked, age.today)}});
    case DataAge::State::Current:
        return vantrel::tr(QStringLiteral("vpanel_age_current"),
                           {{down, when(age.downloaded, age.today)}, {at, when(age.checked, age.today)}});
    case DataAge::State::Stale:
        // Today's download whose check failed may well be the newest there is: only the check is known to have failed.
        return vantrel::tr(QString::fromLatin1(age.outdated() ? "vpanel_age_stale" : "vpanel_age_check_failed"),
                           {{down, when(age.downloaded, age.today)}, {at, when(age.checked, age.today)}});
    case DataAge::State::Offline:
        return vantrel::tr(QStringLiteral("vpanel_age_offline"), {{down, day_hhmm(age.downloaded)}});
    }
    return {};
}

DataAgeLabel::DataAgeLabel(QWidget *parent)
    : QLabel(parent)
{
    style_label(this, 9, false, theme().C_DIM);
    setAccessibleName(QStringLiteral("Data age"));
    setObjectName(QStringLiteral("data_age"));
    show_age({});
}

void DataAgeLabel::show_age(const DataAge &age)
{
    m_age = age;
    // These states turn the label bold and yellow; the others are dim and of normal weight.
    const bool warn = age.state == DataAge::State::Stale || age.state == DataAge::State::Offline
        || age.state == DataAge::State::NoData;
    style_label(this, 9, warn, warn ? theme().C_YELLOW : theme().C_DIM);
    setText(data_age_text(age));
    // Set before update_tip. The filter that describe_tooltips installs replaces only an empty
    // description or one it wrote itself, so this one survives the tooltip set below.
    setAccessibleDescription(data_age_description(age));
    setVisible(age.state != DataAge::State::Waiting);
    // The font weight and the text both affect the size hints, so the layout has to ask for them
    // again.
    updateGeometry();
    update_tip();
}

QString DataAgeLabel::form_for(int room) const
{
    const QString whole = text();
    const QStringList parts = whole.split(PART_SEPARATOR);
    const QFontMetrics metrics = fontMetrics();
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    // Drops parts from the end until the rest fits. With three parts A, B and C, it tries the
    // whole text, then A and B with the ellipsis, and then falls through to A with the ellipsis.
    for (qsizetype count = parts.size() - 1; count > 1; --count) {
        const QString form = QStringList(parts.mid(0, count)).join(PART_SEPARATOR) + LEFT_OUT;
        if (metrics.horizontalAdvance(form) <= room)
            return form;
    }
    // The last resort is returned without measuring, so it may be wider than the room. A text of
    // one part is never shortened.
    return parts.size() > 1 ? parts.first() + LEFT_OUT : whole;
}

int DataAgeLabel::text_room() const
{
    // Must match the width of the rectangle paintEvent draws into, or the chosen form would be cut
    // or shortened too early.
    return contentsRect().width() - 2 * margin();
}

QString DataAgeLabel::shown_text() const
{
    return form_for(text_room());
}

QSize DataAgeLabel::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const QFontMetrics metrics = fontMetrics();
    // What the label needs besides its text. With a size hint of 210 and a text of 200 that is 10,
    // so a shortest form of 60 gives a minimum width of 70. Asking form_for for no room yields
    // that shortest form.
    const int around = whole.width() - metrics.horizontalAdvance(text());
    return QSize(around + metrics.horizontalAdvance(form_for(0)), whole.height());
}

void DataAgeLabel::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    // QLabel's own painting is not called, as it would draw the whole text; the frame, alignment
    // and text colour are therefore applied here.
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

void DataAgeLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new width can change which form is shown, and with it whether a tooltip is needed.
    update_tip();
}

void DataAgeLabel::update_tip()
{
    // The tooltip gives the whole text only while the label shows a shortened one; an empty string
    // removes it.
    setToolTip(shown_text() != text() ? shown_tip(text()) : QString());
}

}  // namespace vantrel
