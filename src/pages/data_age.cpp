#include "pages/data_age.h"

#include "core/i18n.h"
#include "kit/theme.h"

namespace vantrel {

namespace {

QString hhmm(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm"));
}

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
}

}  // namespace vantrel
