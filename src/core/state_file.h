#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace vantrel {

// What the program remembers of its own use between runs, apart from the user's settings: the main
// window's place and the folder of the last export. A small file of its own beside settings.json,
// so that the settings file keeps its members and is written only when the user changes a setting.
class StateFile
{
public:
    // Reads `path` at once; a missing, unreadable, too large or malformed file remembers nothing,
    // and a member out of its bounds is left out.
    explicit StateFile(QString path);

    // The window's frame position and inner size, as last saved.
    std::optional<QRect> window_place() const { return m_window; }
    bool window_maximized() const { return m_maximized; }
    QString export_folder() const { return m_export_folder; }

    // Each writes the whole file at once; false when it could not be written (the value is kept
    // for the run all the same).
    bool set_window(const QRect &place, bool maximized);
    bool set_export_folder(const QString &folder);

    const QString &path() const { return m_path; }

private:
    bool write() const;

    QString m_path;
    std::optional<QRect> m_window;
    bool m_maximized = false;
    QString m_export_folder;
};

// state.json beside the settings file `settings_file`.
QString state_file_beside(const QString &settings_file);

inline constexpr qint64 STATE_MAX_BYTES = 64 * 1024;
inline constexpr int STATE_MAX_COORDINATE = 100000;  // pixels, either way
inline constexpr qsizetype STATE_MAX_FOLDER = 4096;  // characters

}  // namespace vantrel
