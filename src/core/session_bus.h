#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

// The session bus address named when there is no bus: libdbus and GIO both refuse it at once as
// an unknown transport, so neither connects anywhere nor starts a bus of its own for it.
inline constexpr char NO_SESSION_BUS[] = "disabled:";

// Whether a session bus can be used as it stands, given the address in the environment (empty
// when unset) and the runtime folder. An address given is taken at its word, unless one of its
// entries asks libdbus to autolaunch a bus. Without one, the bus at the runtime folder's standard
// place counts only when it is a socket of this user's, which is what libdbus itself asks of it
// before it gives up and autolaunches: anything else (missing, a plain file, another user's) would
// start a bus of its own, with a keyring and prompts, all outliving the program.
inline bool session_bus_usable(const QByteArray &address, const QString &runtime_dir)
{
    if (!address.isEmpty()) {
        if (address == NO_SESSION_BUS)
            return false;
        for (const QByteArray &entry : address.split(';')) {
            if (entry.trimmed().startsWith("autolaunch:"))
                return false;
        }
        return true;
    }
    if (runtime_dir.isEmpty())
        return false;
    struct stat status = {};
    const QByteArray path = QFile::encodeName(runtime_dir + QStringLiteral("/bus"));
    return ::stat(path.constData(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

// Whether a session bus is there to be asked, from this process's environment.
inline bool session_bus_present()
{
    return session_bus_usable(qgetenv("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("XDG_RUNTIME_DIR"));
}

// With no usable session bus, names one that can never be reached, so that nothing in the process
// (Qt's accessibility bridge and platform theme, the keychain, the notifier) can make libdbus or
// GIO autolaunch a bus that outlives the program. First thing in main: it changes the environment,
// which no other thread may be reading then. Returns whether the address was set.
inline bool keep_session_bus_from_autolaunching()
{
    if (session_bus_present())
        return false;
    return qputenv("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS);
}

}  // namespace vantrel
