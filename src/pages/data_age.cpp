#include "pages/data_age.h"

#include "core/i18n.h"
#include "core/shown_text.h"
#include "kit/theme.h"

#include <QPainter>
#include <QStyle>

namespace vantrel {

namespace {

QString hhmm(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// Between the parts of a data-age text in every language.
const QString PART_SEPARATOR = QStringLiteral(" \u00b7 ");
const QString LEFT_OUT = QStringLiteral(" \u2026");

QString day_hhmm(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

QString data_age_description(const DataAge &age)
{
    switch (age.state) {
    case DataAge::State::Waiting:
        return QStringLiteral("waiting");
    case DataAge::State::NoData:
        return QStringLiteral("no data; failed ") + hhmm(age.checked);
    case DataAge::State::Current:
        return QStringLiteral("current; downloaded ") + hhmm(age.downloaded) + QStringLiteral("; checked ")
            + hhmm(age.checked);
    case DataAge::State::Stale:
        return QStringLiteral("stale; downloaded ") + hhmm(age.downloaded) + QStringLiteral("; failed ")
            + hhmm(age.checked);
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
        return vantrel::tr(QStringLiteral("vpanel_age_none"), {{at, hhmm(age.checked)}});
    case DataAge::State::Current:
        return vantrel::tr(QStringLiteral("vpanel_age_current"),
                           {{down, hhmm(age.downloaded)}, {at, hhmm(age.checked)}});
    case DataAge::State::Stale:
        return vantrel::tr(QStringLiteral("vpanel_age_stale"), {{down, hhmm(age.downloaded)}, {at, hhmm(age.checked)}});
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
    const bool warn = age.state == DataAge::State::Stale || age.state == DataAge::State::Offline
        || age.state == DataAge::State::NoData;
    style_label(this, 9, warn, warn ? theme().C_YELLOW : theme().C_DIM);
    setText(data_age_text(age));
    setAccessibleDescription(data_age_description(age));
    setVisible(age.state != DataAge::State::Waiting);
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
    for (qsizetype count = parts.size() - 1; count > 1; --count) {
        const QString form = QStringList(parts.mid(0, count)).join(PART_SEPARATOR) + LEFT_OUT;
        if (metrics.horizontalAdvance(form) <= room)
            return form;
    }
    return parts.size() > 1 ? parts.first() + LEFT_OUT : whole;
}

int DataAgeLabel::text_room() const
{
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
    const int around = whole.width() - metrics.horizontalAdvance(text());
    return QSize(around + metrics.horizontalAdvance(form_for(0)), whole.height());
}

void DataAgeLabel::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

void DataAgeLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    update_tip();
}

void DataAgeLabel::update_tip()
{
    setToolTip(shown_text() != text() ? shown_tip(text()) : QString());
}

}  // namespace vantrel
