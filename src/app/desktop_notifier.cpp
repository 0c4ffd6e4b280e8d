#include "desktop_notifier.h"

#include "core/async.h"
#include "core/i18n.h"
#include "core/log.h"
#include "core/session_bus.h"
#include "core/shown_text.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace vantrel {

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");
const QString DEFAULT_ACTION = QStringLiteral("default");
constexpr int CALL_TIMEOUT_MS = 5000;

}  // namespace

QString notification_line(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
        // The summary is plain text to the protocol, yet some servers read markup in it too, where
        // an escape would show as "&amp;" on the others: the three signs that start markup become
        // look-alikes that read the same everywhere.
        else if (c == QLatin1Char('<'))
            c = QChar(0x2039);
        else if (c == QLatin1Char('>'))
            c = QChar(0x203A);
        else if (c == QLatin1Char('&'))
            c = QChar(0xFF06);
    }
    // One line of at most MAX_NOTIFICATION_LINE code points, the ellipsis included.
    const bool fits = cut_code_points(line, MAX_NOTIFICATION_LINE).size() == line.size();
    return shown_plain(line, fits ? MAX_NOTIFICATION_LINE : MAX_NOTIFICATION_LINE - 1);
}

DesktopNotifier::DesktopNotifier(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

void DesktopNotifier::notify(const QString &summary)
{
    switch (m_bus) {
    case Bus::Absent:
        return;
    case Bus::Ready:
        send(summary);
        return;
    case Bus::Connecting:
        m_waiting = summary;  // only the newest is worth telling
        return;
    case Bus::Unknown:
        m_waiting = summary;
        connect_bus();
        return;
    }
}

void DesktopNotifier::connect_bus()
{
    if (!session_bus_present()) {
        m_bus = Bus::Absent;
        return;
    }
    m_bus = Bus::Connecting;
    // The bus's greeting can take a while on a busy desktop; the window goes on meanwhile, and a
    // notifier gone by the answer hears nothing of it.
    run_then(
        this, []() noexcept { return QDBusConnection::sessionBus().isConnected(); },
        [this](bool connected) { on_bus_ready(connected); });
}

void DesktopNotifier::on_bus_ready(bool connected)
{
    if (!connected) {
        m_bus = Bus::Absent;
        return;
    }
    m_bus = Bus::Ready;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                SLOT(on_action_invoked(uint, QString)));
    bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), this, SLOT(on_closed(uint, uint)));
    if (!m_waiting.isEmpty())
        send(std::exchange(m_waiting, QString()));
}

void DesktopNotifier::send(const QString &summary)
{
    QDBusMessage message = QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName()}};
    message << QCoreApplication::applicationName()  // app_name
            << uint(0)  // replaces_id: a new notification
            << QGuiApplication::desktopFileName()  // app_icon: the installed icon's name
            << notification_line(summary)  // summary: the one line
            << QString()  // body: none, so nothing in it for a server to read as markup
            << QStringList{DEFAULT_ACTION, vantrel::tr(QStringLiteral("vpanel_notify_open"))} << hints
            << int(-1);  // expire_timeout: the server's choice
    auto *call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, CALL_TIMEOUT_MS), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::on_sent);
}

void DesktopNotifier::on_sent(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<uint> reply = *call;
    // No service, or it refused: nothing was shown, and that is all.
    if (reply.isError()) {
        qCDebug(lc_ui) << "no notification shown:" << reply.error().name();
        return;
    }
    m_shown.insert(reply.value());
}

void DesktopNotifier::on_action_invoked(uint id, const QString &action_key)
{
    // The signal reaches every listener on the bus: only our own notifications count.
    if (!m_shown.contains(id) || action_key != DEFAULT_ACTION || !m_window)
        return;
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopNotifier::on_closed(uint id, uint /*reason*/)
{
    m_shown.remove(id);
}

}  // namespace vantrel
