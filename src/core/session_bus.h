#pragma once

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace vantrel {

// Whether a session bus is there to be asked: named in the environment, or at its standard place
// in the runtime folder. Without one, asking libdbus anyway makes it start a bus of its own
// (autolaunch), with a keyring and prompts, all outliving the program.
inline bool session_bus_present()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace vantrel
