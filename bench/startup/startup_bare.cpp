/*
 * Shows an empty window and ends the process at its first paint, printing the wall-clock time.
 */
#include "first_paint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1280, 760);
    // The window owns this filter, installed before show() so that no paint comes before it.
    new QuitOnFirstPaint(&window);
    window.show();
    return QApplication::exec();
}
