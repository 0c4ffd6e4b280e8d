#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class QDBusPendingCallWatcher;

namespace vantrel {

// The line is made of the feed's texts, whose length the host decides: one line of at most this
// many characters, control characters and line breaks turned into spaces, a longer one cut with "…",
// "<", ">" and "&" shown as look-alikes that no server reads as markup.
inline constexpr qsizetype MAX_NOTIFICATION_LINE = 200;
QString notification_line(const QString &text);

// Sends notifications through the desktop's notification service (org.freedesktop.Notifications
// on the session bus); activating one raises the window given. Without a session bus or without
// the service nothing is shown and nothing fails. Nothing here waits for the bus: the first
// connection is made on Qt's thread pool, calls are asynchronous.
class DesktopNotifier final : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QWidget *window);

    void notify(const QString &summary);

private Q_SLOTS:
    // Connected by name: D-Bus signals take no pointer-to-member connects.
    void on_action_invoked(uint id, const QString &action_key);
    void on_closed(uint id, uint reason);

private:
    void connect_bus();
    void on_bus_ready(bool connected);
    void send(const QString &summary);
    void on_sent(QDBusPendingCallWatcher *call);

    QPointer<QWidget> m_window;
    enum class Bus { Unknown, Connecting, Ready, Absent } m_bus = Bus::Unknown;
    QString m_waiting;  // the summary to send once the bus is ready
    QSet<uint> m_shown;  // ids of our notifications still on screen
};

}  // namespace vantrel
