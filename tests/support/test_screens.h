#pragma once

// Widget tests that place windows on screens of known sizes: the offscreen platform with a large
// primary screen, right of it a small one (a 1366 x 768 screen at twice the scale, in logical
// pixels), and below the large one the room a window has on that small screen with its frame.
// Call before the application object exists; a platform other than offscreen, chosen by whoever
// runs the test, is left alone.

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QTemporaryFile>

namespace vantrel::testing {

inline constexpr QSize BIG_SCREEN{1920, 1080};
inline constexpr QSize SMALL_SCREEN{683, 384};
// The room a window's inside has there under a window manager: less a taskbar (24 screen pixels)
// and the window's title bar and lower border (28).
inline constexpr QSize SMALL_FRAMED_SCREEN{683, 358};

// Keeps the platform's screen description alive until the application object has read it.
inline bool use_test_screens(QTemporaryFile &config)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return false;
    if (!config.open())
        return false;
    config.write(QStringLiteral(R"({"screens": [
        {"name": "big", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "small", "x": %1, "y": 0, "width": %3, "height": %4, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "small_framed", "x": 0, "y": %5, "width": %6, "height": %7, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})")
                     .arg(BIG_SCREEN.width())
                     .arg(BIG_SCREEN.height())
                     .arg(SMALL_SCREEN.width())
                     .arg(SMALL_SCREEN.height())
                     .arg(BIG_SCREEN.height())
                     .arg(SMALL_FRAMED_SCREEN.width())
                     .arg(SMALL_FRAMED_SCREEN.height())
                     .toUtf8());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    return true;
}

// The test screen of that name, or null when the tests run on another platform.
inline QScreen *test_screen(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

}  // namespace vantrel::testing
