#include "chart/vantrel_chart.h"

#include "chart/chart_export.h"
#include "chart/plot_parts.h"
#include "core/i18n.h"
#include "core/shown_text.h"
#include "kit/screen_fit.h"
#include "kit/styles.h"
#include "kit/theme.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QtMath>

namespace vantrel {

using plot::png_bytes;

void VantrelChart::_setup_export()
{
    // The keys work while the plot has focus, so two charts in one window never compete for them.
    const auto add = [this](const QKeySequence &keys, auto slot) {
        auto *action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    m_copy = add(QKeySequence::Copy, [this] { copy_image(); });
    m_save_png = add(QKeySequence::Save, [this] {
        _ask_file(QStringLiteral("png"), vantrel::tr(QStringLiteral("vpanel_export_png_filter")), QByteArray());
    });
    m_save_csv = add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] {
        _ask_file(QStringLiteral("csv"), vantrel::tr(QStringLiteral("vpanel_export_csv_filter")), csv());
    });
    connect(pw, &QWidget::customContextMenuRequested, this, &VantrelChart::_show_export_menu);
}

void VantrelChart::_show_export_menu(const QPoint &at)
{
    // Texts in the language of the moment.
    m_copy->setText(vantrel::tr(QStringLiteral("vpanel_export_copy")));
    m_save_png->setText(vantrel::tr(QStringLiteral("vpanel_export_png")));
    m_save_csv->setText(vantrel::tr(QStringLiteral("vpanel_export_csv")));
    // The read-out and the crosshair would stay drawn under the menu, over what it is about.
    _hide_hover();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(chart_menu_style());
    menu->addActions({m_copy, m_save_png, m_save_csv});
    menu->popup(pw->mapToGlobal(at));
}

QImage VantrelChart::image() const
{
    const double ratio = devicePixelRatioF();
    QImage plot = pw->toPixmap(0, 0, ratio).toImage();
    plot.setDevicePixelRatio(ratio);
    // The caption line under the plot: the record's date, price and trend, and the program.
    const QFontMetrics metrics(pw->font());
    const int band = metrics.height() + 10;
    QImage out(plot.width(), plot.height() + qRound(band * ratio), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(QColor(theme().C_BG));
    QPainter painter(&out);
    painter.drawImage(QPointF(0, 0), plot);
    const QSizeF logical = QSizeF(out.size()) / ratio;
    const QRectF strip(0, logical.height() - band, logical.width(), band);
    painter.setPen(QColor(theme().C_BORDER));
    painter.drawLine(strip.topLeft(), strip.topRight());
    painter.setPen(QColor(theme().C_TEXT));
    painter.setFont(pw->font());
    const QRectF text_box = strip.adjusted(8, 0, -8, 0);
    painter.drawText(text_box, Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(export_caption(m_record), Qt::ElideMiddle, qFloor(text_box.width())));
    return out;
}

QByteArray VantrelChart::csv() const
{
    return chart_csv(m_record, m_actual, m_with_actual);
}

void VantrelChart::copy_image()
{
    QApplication::clipboard()->setImage(image());
}

// The data is taken when asked, so the file holds what was on screen then, whatever arrives while
// the dialog is open. The dialog is not modal to the event loop: downloads go on meanwhile.
void VantrelChart::_ask_file(const QString &suffix, const QString &filter, const QByteArray &bytes)
{
    const QImage picture = suffix == QLatin1String("png") ? image() : QImage();
    auto *dialog = new QFileDialog(this, QString(), suggested_path(suffix), filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
    connect(dialog, &QFileDialog::fileSelected, this, [this, picture, bytes](const QString &path) {
        if (_write(path, picture.isNull() ? bytes : png_bytes(picture)))
            Q_EMIT exported_to(QFileInfo(path).absolutePath());
    });
    // Qt's own dialog opens larger than a small or doubled screen.
    fit_to_screen(dialog, QSize(820, 520));
    dialog->open();
}

QString VantrelChart::suggested_path(const QString &suffix) const
{
    const QDir folder(m_export_folder);
    const bool usable = !m_export_folder.isEmpty() && folder.isAbsolute() && folder.exists();
    return (usable ? folder : QDir::home()).filePath(export_file_name(m_record, suffix));
}

bool VantrelChart::save_png(const QString &path)
{
    return _write(path, png_bytes(image()));
}

bool VantrelChart::save_csv(const QString &path)
{
    return _write(path, csv());
}

bool VantrelChart::_write(const QString &path, const QByteArray &bytes)
{
    const std::optional<QString> failure = write_whole_file(path, bytes);
    if (failure)
        Q_EMIT export_failed(vantrel::tr(QStringLiteral("vpanel_export_fail"),
                                         {{QStringLiteral("file"), shown_plain(QFileInfo(path).fileName())},
                                          {QStringLiteral("msg"), vantrel::tr(*failure)}}));
    else
        Q_EMIT exported(QFileInfo(path).fileName());
    return !failure;
}

}  // namespace vantrel
