// The chart on a screen of two device pixels per logical pixel.

#include "chart/qcp.h"
#include "chart/vantrel_chart.h"
#include "kit/theme.h"
#include "support/json_fixture.h"

#include <QApplication>
#include <QTemporaryDir>

#include <QTest>
#include <cstdlib>

using namespace vantrel;
using vantrel::testing::parse_fixture;

class TestChartHiDpi final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { init_theme(DEFAULT_ACCENT); }
    void pens_keep_their_size_on_screen();
    void exported_picture_has_the_screen_s_pixels();
};

void TestChartHiDpi::pens_keep_their_size_on_screen()
{
    VantrelChart c;
    c.resize(600, 400);
    // Flat closes and one level: the history is a horizontal line.
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": [100, 100, 100, 100, 100, 100]},
        "mc": {"rep": [101], "l50": [100], "u50": [102], "l90": [99], "u90": [103]}, "support": 90})")));
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QCOMPARE(c.devicePixelRatioF(), 2.0);
    c.pw->replot(QCustomPlot::rpImmediateRefresh);

    // The plot paints cosmetic pens in device pixels: their widths are doubled to match.
    QCOMPARE(c.pw->graph(0)->pen().widthF(), 3.6);
    QCOMPARE(c.pw->graph(c.pw->graphCount() - 1)->pen().widthF(), 4.4);
    QCOMPARE(c.pw->xAxis->grid()->pen().widthF(), 2.0);
    auto *level = qobject_cast<QCPItemStraightLine *>(c.pw->item(0));
    QVERIFY(level != nullptr);
    QCOMPARE(level->pen().widthF(), 3.0);

    // And so they are, on screen: the 1.8 px history line covers about 3.6 device pixel rows.
    const QImage image = c.pw->grab().toImage();
    QCOMPARE(image.devicePixelRatio(), 2.0);
    const int column = qRound(c.pw->xAxis->coordToPixel(2.5) * 2);
    const int line_y = qRound(c.pw->yAxis->coordToPixel(100) * 2);
    int bright = 0;
    for (int y = line_y - 8; y <= line_y + 8; ++y)
        bright += qGray(image.pixel(column, y)) > 150;
    QVERIFY2(bright >= 3 && bright <= 5, qPrintable(QString::number(bright)));
}

void TestChartHiDpi::exported_picture_has_the_screen_s_pixels()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    VantrelChart c;
    c.resize(500, 320);
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": [100, 101, 102, 101, 103]}})")));
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    QVERIFY(c.save_png(path));
    const QImage saved(path);
    QCOMPARE(saved.width(), c.pw->width() * 2);
    // The same picture as on screen, a caption line under it: the history line crosses the same
    // device pixel column.
    const QImage screen = c.pw->grab().toImage();
    QVERIFY(saved.height() > screen.height());
    const int column = qRound(c.pw->xAxis->coordToPixel(2.0) * 2);
    int differing = 0;
    for (int y = 0; y < screen.height(); ++y)
        differing += std::abs(qGray(saved.pixel(column, y)) - qGray(screen.pixel(column, y))) > 24;
    QVERIFY2(differing < screen.height() / 50, qPrintable(QString::number(differing)));
}

int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestChartHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_chart_hidpi.moc"
