#pragma once

#include "core/json.h"

#include <QWidget>

class QLabel;

namespace vantrel {

class InfoBar;
class VantrelChart;

// The latest record: its summary strip above its chart.
class AnalysisTab final : public QWidget
{
    Q_OBJECT
public:
    explicit AnalysisTab(QWidget *parent = nullptr);

    // The strip is brought up to date before the chart.
    void load(const vantrel::JsonRef &record);

    // A record that could not be renewed is marked on its chart as not current.
    void set_current(bool current);

    // Where the chart's save dialog opens.
    void set_export_folder(const QString &folder);

Q_SIGNALS:
    // An export from the chart could not be written; the text is for the window's status.
    void export_failed(const QString &message);
    // A chart export was saved into `folder` through the save dialog.
    void exported_to(const QString &folder);
    // A chart export was written: the file's name.
    void exported(const QString &file_name);

private:
    InfoBar *info = nullptr;
    VantrelChart *chart = nullptr;
    QLabel *stale_mark = nullptr;  // "Not current", in the chart's top right corner
};

}  // namespace vantrel
