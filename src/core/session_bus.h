#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace vantrel {

// The session bus address named when there is no bus: libdbus and GIO both refuse it at once as
// an unknown transport, so neither connects anywhere nor starts a bus of its own for it.
inline constexpr char NO_SESSION_BUS[] = "disabled:";

// Whether a session bus is there to be asked: named in the environment, or at its standard place
// in the runtime folder. Without one, asking libdbus anyway makes it start a bus of its own
// (autolaunch), with a keyring and prompts, all outliving the program.
inline bool session_bus_present()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address != NO_SESSION_BUS;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// With no session bus, names one that can never be reached, so that nothing in the process (Qt's
// accessibility bridge and platform theme, the keychain, the notifier) can make libdbus or GIO
// autolaunch a bus that outlives the program. First thing in main: it changes the environment,
// which no other thread may be reading then. Returns whether the address was set.
inline bool keep_session_bus_from_autolaunching()
{
    if (session_bus_present())
        return false;
    return qputenv("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS);
}

}  // namespace vantrel
