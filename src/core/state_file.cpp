/*
 * Keeps the window's place and the last export folder as members, filled from a JSON file in the
 * constructor and written back by the setters. Each setter changes its own members and then has
 * write() rebuild the whole file from all of them, so what was read at the start survives a change
 * to the other value. What the constructor rejects simply stays unset.
 */
#include "core/state_file.h"

#include "core/json.h"
#include "core/settings.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <utility>

namespace vantrel {

namespace {

// A whole number within the bounds, or nothing.
std::optional<int> bounded_int(const JsonRef &value, int least, int most)
{
    // The range is checked before the cast, because converting a double outside int's range is
    // undefined. 12.0 passes as 12; 12.5 and "12" give nothing.
    if (!value.isNumber())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < least || number > most)
        return std::nullopt;
    return static_cast<int>(number);
}

void append_member(std::string &out, const char *name, int value, bool last = false)
{
    append_json_string(out, name);
    out += ": ";
    append_json_number(out, value);
    out += last ? "" : ", ";
}

}  // namespace

QString state_file_beside(const QString &settings_file)
{
    return QFileInfo(settings_file).absoluteDir().filePath(QStringLiteral("state.json"));
}

StateFile::StateFile(QString path)
    : m_path(std::move(path))
{
    const std::optional<std::string> bytes = read_private_file(m_path, STATE_MAX_BYTES);
    if (!bytes)
        return;
    const std::optional<JsonRef> root = parse_json(*bytes);
    if (!root || !root->isObject())
        return;
    const JsonRef window = (*root)["window"];
    if (window.isObject()) {
        const auto x = bounded_int(window["x"], -STATE_MAX_COORDINATE, STATE_MAX_COORDINATE);
        const auto y = bounded_int(window["y"], -STATE_MAX_COORDINATE, STATE_MAX_COORDINATE);
        const auto width = bounded_int(window["width"], 1, STATE_MAX_COORDINATE);
        const auto height = bounded_int(window["height"], 1, STATE_MAX_COORDINATE);
        // One bad number drops the whole rectangle, since the other three would not describe a
        // place. The maximized flag is read independently of it.
        if (x && y && width && height)
            m_window = QRect(*x, *y, *width, *height);
        m_maximized = window["maximized"].toBool(false);
    }
    const QString folder = (*root)["export_folder"].toQString();
    // Only a folder named in full; anything else would be taken relative to wherever the program runs.
    if (folder.size() <= STATE_MAX_FOLDER && QDir::isAbsolutePath(folder))
        m_export_folder = QDir::cleanPath(folder);
}

bool StateFile::set_window(const QRect &place, bool maximized)
{
    m_window = place;
    m_maximized = maximized;
    return write();
}

bool StateFile::set_export_folder(const QString &folder)
{
    // A refusal leaves the earlier folder in place and writes nothing, unlike a failed write,
    // after which the new folder stays in memory.
    if (folder.size() > STATE_MAX_FOLDER || !QDir::isAbsolutePath(folder))
        return false;
    m_export_folder = QDir::cleanPath(folder);
    return write();
}

bool StateFile::write() const
{
    std::string out = "{\n";
    if (m_window) {
        out += "  \"window\": {";
        append_member(out, "x", m_window->x());
        append_member(out, "y", m_window->y());
        append_member(out, "width", m_window->width());
        append_member(out, "height", m_window->height());
        append_json_string(out, "maximized");
        out += m_maximized ? ": true}" : ": false}";
        // The comma depends on whether the folder member follows. With neither value set the
        // output is an empty object, which reads back as nothing remembered.
        out += m_export_folder.isEmpty() ? "\n" : ",\n";
    }
    if (!m_export_folder.isEmpty()) {
        out += "  \"export_folder\": ";
        append_json_string(out, m_export_folder.toStdString());
        out += "\n";
    }
    out += "}\n";
    return write_private_file(m_path, out);
}

}  // namespace vantrel
