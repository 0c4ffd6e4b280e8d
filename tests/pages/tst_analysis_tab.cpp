/*
 * Checks how the analysis page is laid out and that one load() renews both of its views. The first
 * test reads the layout and then the shown geometry, which is settled only once the window is
 * exposed. The second loads two records into the same page, so anything left over from the first
 * would show.
 */
#include "chart/vantrel_chart.h"
#include "page_env.h"
#include "pages/analysis_tab.h"
#include "pages/infobar.h"
#include "support/json_fixture.h"
#include "support/page_widgets.h"

#include <QTest>
#include <QVBoxLayout>

using namespace vantrel;
using namespace vantrel::testing;

class TestAnalysisTab final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { init_page_env(); }

    void strip_above_chart();
    void each_record_replaces_both_views();
};

void TestAnalysisTab::strip_above_chart()
{
    AnalysisTab tab;
    auto *layout = qobject_cast<QVBoxLayout *>(tab.layout());
    QVERIFY(layout != nullptr);
    QCOMPARE(layout->indexOf(ui::info_bar(tab)), 0);
    QCOMPARE(layout->indexOf(ui::chart(tab)), 1);
    QCOMPARE(layout->stretch(0), 0);
    // With stretch 0 above and 1 here, spare height goes to the chart.
    QCOMPARE(layout->stretch(1), 1);

    tab.resize(900, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(ui::info_bar(tab)->geometry().bottom() < ui::chart(tab)->geometry().top());
    // QRect::bottom() is top + height - 1, so a chart ending 8 pixels above the lower edge of a
    // 700 pixel page has its bottom at 691.
    QCOMPARE(ui::chart(tab)->geometry().bottom(), 700 - 8 - 1);
}

void TestAnalysisTab::each_record_replaces_both_views()
{
    AnalysisTab tab;
    tab.load(parse_fixture(R"({"date": "2024-06-01", "current_price": 97000, "trend": "UP",
                       "price_history": {"close": [10, 11, 12, 13, 14, 15, 16, 17, 18, 19]},
                       "resistance": 20, "support": 9})"));
    QVERIFY(shows_label(ui::info_bar(tab), QStringLiteral("[2024-06-01]")));
    QVERIFY(shows_label(ui::info_bar(tab), QStringLiteral("$97,000")));
    QVERIFY(!ui::chart(tab)->accessibleDescription().isEmpty());

    // A record without closes: the summary still shows, the chart is emptied.
    tab.load(parse_fixture(R"({"date": "2024-06-02", "current_price": 96000})"));
    QVERIFY(shows_label(ui::info_bar(tab), QStringLiteral("[2024-06-02]")));
    QVERIFY(shows_label(ui::info_bar(tab), QStringLiteral("$96,000")));
    QVERIFY(!shows_label(ui::info_bar(tab), QStringLiteral("[2024-06-01]")));
    // The first record gave a description, so an empty one shows that the old curve is gone.
    QCOMPARE(ui::chart(tab)->accessibleDescription(), QString());
}

QTEST_MAIN(TestAnalysisTab)
#include "tst_analysis_tab.moc"
