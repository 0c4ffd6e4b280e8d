#pragma once

#include <QDateTime>
#include <QLabel>
#include <QString>

namespace vantrel {

struct FeedState;

// How old the shown latest record is, and how the last refresh or check went.
struct DataAge
{
    enum class State {
        Waiting,  // nothing downloaded or tried yet
        NoData,  // nothing shown; the last try failed
        Current,  // downloaded, and the last refresh or check worked (a 304 too)
        Stale,  // a record is shown, but the last refresh or check failed
        Offline,  // the kept record, opened without the servers
    };
    State state = State::Waiting;
    QDateTime downloaded;  // of the record shown
    QDateTime checked;  // when the last refresh or check ended
    QDate today;  // times of another day are written with their date

    // What is known says the record shown may be outdated: the kept copy, or a record of an earlier
    // day whose refresh or check failed. A failed check of today's download says only that.
    bool outdated() const;
};

// The age of what the feed holds, as of `now`.
DataAge data_age_of(const FeedState &feed, const QDateTime &now);

// Fixed English for assistive tools and scripts, 24-hour local times (MM-DD HH:MM for another day
// than today): "current; downloaded HH:MM; checked HH:MM", "stale; downloaded HH:MM; failed HH:MM",
// "offline; downloaded YYYY-MM-DD HH:MM".
QString data_age_description(const DataAge &age);
// The same in the user's language, for the status strip.
QString data_age_text(const DataAge &age);

// The element at the right of the status strip: accessible as "Data age", its description as above.
// A record that is not current is shown in the warning colour. Where the strip is short of room it
// gives way before the status text does, by whole parts from its end ("Downloaded 05:09 …"), never
// cutting a time; the whole text is then its tooltip.
class DataAgeLabel final : public QLabel
{
    Q_OBJECT
public:
    explicit DataAgeLabel(QWidget *parent = nullptr);
    void show_age(const DataAge &age);
    const DataAge &age() const { return m_age; }

    // What is drawn at the present width.
    QString shown_text() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The longest form, whole parts from the start, that fits `room` pixels; the first part alone
    // where none does.
    QString form_for(int room) const;
    int text_room() const;
    void update_tip();

    DataAge m_age;
};

}  // namespace vantrel
