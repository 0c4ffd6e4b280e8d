#pragma once

#include "chart/level_labels.h"
#include "chart/readout.h"
#include "core/json.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QAction;
class QCustomPlot;
class QCPGraph;
class QCPItemText;
class QCPItemTracer;
class QCPRange;
class QLabel;
class QMouseEvent;

namespace vantrel {

// Draws one analysis record: closes, the adaptive trend channel, the forecast with its 50 % and
// 90 % bands, and the resistance and support levels. Every load starts from an empty plot.
//
// Records that break the usual shape are drawn as far as they can be, never fatally:
// - a close or forecast value that is NaN, infinite, not a number, or beyond ±1e249 (past what the
//   plot's axes can represent) becomes a gap in its curve and stays out of the vertical range;
// - `price_history` or `mc` that is not an object, or `close` / `rep` that is not an array, reads
//   as absent (no closes: an empty plot; no forecast: no forecast layers);
// - band arrays of another length than `rep`: each band is drawn over the steps both its edges and
//   `rep` have, and only those values join the vertical range;
// - a level that is not a number reads as absent; a NaN, infinite or out-of-range level draws
//   neither line nor label;
// - a single close is marked with a dot, since a one-point curve has no line to show;
// - a vertical range of zero height (or narrower than the plot can show) is widened around its
//   middle to ±max(1, 1e-6·|middle|), since the plot cannot show an empty range.
class VantrelChart final : public QWidget
{
    Q_OBJECT

public:
    explicit VantrelChart(QWidget *parent = nullptr);

    void load(const JsonRef &rec);
    // The same, then one more layer, "Actual": the closes that followed the record's last one
    // (`actual[k]` for forecast step k + 1, NaN where there is none), from its last close on.
    // The CSV export then has a column for them, empty or not.
    void load(const JsonRef &rec, std::vector<double> actual);

    QCustomPlot *pw = nullptr;

    // The crosshair and its read-out follow the pointer over the plot, or the keys on the focused
    // plot: Left and Right move one position (the first press lands on the last close), with Shift
    // ten; + and - zoom around the crosshair; Home restores the whole record.
    // The read-out's current text, one layer a line; empty while no crosshair shows.
    QString hover_text() const;
    // The values read out, while the crosshair shows.
    std::optional<ReadoutValues> readout() const;
    // Where the read-out box sits, in the plot's coordinates; empty while hidden.
    QRect hover_rect() const;
    // The point the marker is on, in data coordinates, while the read-out shows.
    std::optional<QPointF> hover_marker() const;

    // Legend rows can be hidden and shown again, with their layers: by a click on the row, or by
    // Up and Down to pick a row and Space to switch it. Hidden layers stay hidden across loads.
    enum class Layer { History, Trend, Forecast, Actual };
    bool layer_shown(Layer layer) const;
    void set_layer_shown(Layer layer, bool shown);
    // The legend fades to a faint outline while the pointer or the crosshair is near it, and gives
    // way altogether while the read-out has no room beside it.
    bool legend_faded() const { return m_legend_faded; }
    // The legend row picked from the keyboard, -1 for none.
    int picked_legend_row() const { return m_picked_row; }

    // The line shown in the middle of the plot while nothing is drawn (already translated), in place
    // of axes that would only count from 0 to 5. Empty: no line.
    void set_empty_text(const QString &text);
    // What the plot shows instead of a drawing: the line above while nothing is drawn, else empty.
    QString empty_text() const;

    // Back to the ranges the last record was drawn with, undoing wheel zoom and drag.
    // Double-click and the Home key do the same. The wheel, a drag and + and - move through time
    // only; the price axis then fits what is in view.
    void reset_view();

    // A mark over the plot (such as "Not current"), kept in the plot's top-right corner and clear
    // of the level labels. The chart takes it over as a child; null: none.
    void set_corner_mark(QWidget *mark);
    // Where the level labels are drawn, in the plot's pixels, as of the last replot.
    const std::vector<QRect> &level_label_boxes() const { return m_label_boxes; }

    // Export, also from the plot's context menu and its keys. A failure to write is reported
    // through export_failed, in the interface language.
    QImage image() const;  // the plot at the screen's device pixel ratio
    QByteArray csv() const;
    void copy_image();
    bool save_png(const QString &path);
    bool save_csv(const QString &path);
    // Where the save dialog starts: the export folder (else the home folder) and a name from the
    // record's date.
    QString suggested_path(const QString &suffix) const;
    // The folder the save dialog opens in; the home folder when empty or no longer there.
    void set_export_folder(const QString &folder) { m_export_folder = folder; }

Q_SIGNALS:
    void export_failed(const QString &message);
    // A file was written through an export: its name, for the window's status.
    void exported(const QString &file_name);
    // A file was saved through the save dialog into `folder`.
    void exported_to(const QString &folder);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _setup();
    void _draw(const JsonRef &rec);
    void _update_pixel_ratio();
    void _on_mouse_move(QMouseEvent *event);
    void _update_hover(QPointF pointer);
    // The crosshair at `position`, its marker on the layer nearest `pointer` (from the mouse) or,
    // from the keys, on the close, the actual close, the forecast or the trend, the first there.
    void _show_crosshair(long long position, std::optional<QPointF> pointer);
    ReadoutValues _values_at(long long position) const;
    long long _last_position() const;
    bool _on_key(const QKeyEvent *event);
    void _move_by_keys(long long step);
    void _zoom_by_keys(double factor);
    bool _on_legend_press(QPointF at);
    void _pick_legend_row(int step);
    void _fade_legend(bool faded);
    void _clear_legend(bool cleared);
    void _apply_layer_visibility();
    void _hide_hover();
    void _show_legend_box();
    // Axes with ticks and labels while something is drawn; a bare frame with the empty text else.
    void _show_drawn(bool drawn);
    void _place_empty_text();
    void _fit_prices();
    void _place_corner_mark();
    void _setup_export();
    void _show_export_menu(const QPoint &at);
    void _ask_file(const QString &suffix, const QString &filter, const QByteArray &bytes);
    bool _write(const QString &path, const QByteArray &bytes);

    QPointer<QCPGraph> m_history;
    QPointer<QCPGraph> m_forecast;
    // What the read-out reads, kept from the last load: values the plot cannot draw are NaN.
    struct Drawn
    {
        std::vector<double> closes;
        std::size_t channel_start = 0;  // position of the channel's first point
        std::vector<double> trend, channel_low, channel_high;
        std::vector<double> rep, low50, high50, low90, high90;  // bands cut to the steps drawn
        double resistance = ReadoutValues::NONE;
        double support = ReadoutValues::NONE;
        bool actual = false;  // the Actual layer is drawn
    };
    Drawn m_drawn;
    // Each legend row with every curve it stands for, in legend order.
    struct LegendGroup
    {
        Layer layer = Layer::History;
        QPointer<QCPGraph> row;
        std::vector<QPointer<QCPGraph>> graphs;
    };
    std::vector<LegendGroup> m_groups;
    std::array<bool, 4> m_hidden{};
    bool m_legend_faded = false;
    int m_picked_row = -1;
    std::optional<long long> m_position;  // the crosshair's position while it shows
    QLabel *m_hover = nullptr;
    QLabel *m_empty = nullptr;
    std::vector<LevelLabel> m_level_labels;
    std::vector<QRect> m_label_boxes;
    QPointer<QWidget> m_corner_mark;
    bool m_setting_home = false;  // the ranges are being set to the record's own
    QWidget *m_crosshair = nullptr;
    std::optional<QPointF> m_pointer;  // last pointer position over the plot area
    std::optional<QPointF> m_marker;  // data coordinates of the marked point
    std::optional<std::pair<double, double>> m_home_x;
    std::optional<std::pair<double, double>> m_home_y;
    JsonRef m_record;
    std::vector<double> m_actual;
    bool m_with_actual = false;
    QAction *m_copy = nullptr;
    QAction *m_save_png = nullptr;
    QAction *m_save_csv = nullptr;
    double m_ratio = 1.0;  // device pixel ratio the cosmetic pens are widened for
    QString m_export_folder;
};

}  // namespace vantrel
