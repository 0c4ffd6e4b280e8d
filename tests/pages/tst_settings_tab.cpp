/*
 * Drives the settings page through its own widgets and checks what a save leaves in three places:
 * the settings object in memory, the settings file and the credential store. Most tests build a
 * fresh environment and tab, change the key field or the accent list, click save, then wait for
 * either a confirmation box or the red error line. Building the page comes first, by show() or
 * ensure_built(), because its fields do not exist before that. The key belongs in the credential
 * store and the accent colour in the file, so the two are checked separately.
 */
#include "page_env.h"
#include "pages/settings_tab.h"
#include "support/late_store.h"
#include "support/page_widgets.h"

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Expected texts go through the same lookup as the page, so the comparisons hold in whichever
// language is in force.
QString t(const char *key)
{
    return vantrel::tr(QString::fromLatin1(key));
}

// Reads the accent from the file, not from memory, so a save that only changed the settings object
// would be noticed. A missing entry comes back as an empty string.
QString accent_in_file(const SettingsEnv &env)
{
    return env.file_object().value(QStringLiteral("accent_color")).toString();
}

}  // namespace

// Qt Test runs initTestCase first, then the other slots, calling each one once per row of the slot
// with the same name plus _data. The class has no fields, so nothing is carried from one row to
// the next through it.
class TestSettingsTab final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { init_page_env(); }

    void built_state();
    void accent_popup_data();
    void accent_popup();
    void preselection_and_save_data();
    void preselection_and_save();
    void key_is_trimmed_data();
    void key_is_trimmed();
    void two_saves_show_two_boxes();
    void return_saves_data();
    void return_saves();
    void failed_write_shows_no_box();
    void key_not_stored_is_said();
    void fields_keep_a_readable_width_and_rows_show_their_colour();
};

void TestSettingsTab::built_state()
{
    SettingsEnv env;
    env.settings.set(KEY_API, QStringLiteral("stored-key"));
    SettingsTab tab(env.settings);
    // Nothing is made until the page is first shown, which shows the key in force then.
    QVERIFY(!has_named(tab, "key_edit"));
    QVERIFY(tab.findChildren<QWidget *>().isEmpty());
    // Changed after the tab was constructed but before it is shown: a page that read the key in
    // its constructor would still show "stored-key" below.
    env.settings.set(KEY_API, QStringLiteral("newer-key"));
    tab.show();
    QVERIFY(has_named(tab, "key_edit"));
    QVERIFY(ui::key_edit(tab)->isVisible());

    QCOMPARE(ui::key_edit(tab)->text(), QStringLiteral("newer-key"));
    QCOMPARE(ui::key_edit(tab)->echoMode(), QLineEdit::Password);
    QCOMPARE(ui::accent(tab)->count(), int(theme().ACCENT_COLORS.size()));
    for (int i = 0; i < ui::accent(tab)->count(); ++i)
        QCOMPARE(ui::accent(tab)->itemText(i), theme().ACCENT_COLORS[std::size_t(i)].name);
    QCOMPARE(ui::accent(tab)->itemText(0), QStringLiteral("ネオンブルー"));
    QVERIFY(shows_label(&tab, t("vpanel_settings_hint")));
    QCOMPARE(ui::save(tab)->text(), t("vpanel_settings_save"));
    QCOMPARE(ui::save(tab)->width(), 100);
    QVERIFY(!ui::accent(tab)->accessibleName().isEmpty());
    // This is the first accent, #00b0ff, written in decimal: 00 is 0, b0 is 176, ff is 255; 68 is
    // the alpha.
    QVERIFY(ui::accent(tab)->styleSheet().contains(QStringLiteral("rgba(0, 176, 255, 68)")));
    // Setting keys and showing the page must not write anything; the file comes into being only
    // with a save.
    QVERIFY(!QFile::exists(env.file));
}

void TestSettingsTab::preselection_and_save_data()
{
    QTest::addColumn<QString>("stored");  // null: none stored
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("saved");
    QTest::newRow("none stored") << QString() << 0 << QStringLiteral("#00b0ff");
    QTest::newRow("exact match") << QStringLiteral("#d500f9") << 2 << QStringLiteral("#d500f9");
    QTest::newRow("last row") << QStringLiteral("#90a4ae") << 7 << QStringLiteral("#90a4ae");
    // The match is case-sensitive: "#D500F9" misses row 2, so row 0 is preselected, and a save
    // then replaces the stored value with "#00b0ff".
    QTest::newRow("different letter case") << QStringLiteral("#D500F9") << 0 << QStringLiteral("#00b0ff");
    QTest::newRow("not in the table") << QStringLiteral("#123456") << 0 << QStringLiteral("#00b0ff");
}

void TestSettingsTab::preselection_and_save()
{
    QFETCH(QString, stored);
    QFETCH(int, row);
    QFETCH(QString, saved);
    SettingsEnv env;
    // A null string stands for "nothing stored" and skips the call, which is a different case from
    // storing an empty value.
    if (!stored.isNull())
        env.settings.set("accent_color", stored);
    SettingsTab tab(env.settings);
    tab.ensure_built();
    QCOMPARE(ui::accent(tab)->currentIndex(), row);

    BoxCatcher boxes;
    ui::save(tab)->click();
    // The box may open only after click() has returned, so the count is polled while events are
    // processed. It is never reset, which is why the second save waits for 2.
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(env.settings.text("accent_color"), saved);
    QCOMPARE(accent_in_file(env), saved);

    // Choosing another row stores that row's colour.
    ui::accent(tab)->setCurrentIndex(4);
    ui::save(tab)->click();
    QTRY_COMPARE(boxes.seen.size(), 2);
    QCOMPARE(accent_in_file(env), QStringLiteral("#f50057"));
}

void TestSettingsTab::key_is_trimmed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blanks around") << QStringLiteral("  new-key \t") << QStringLiteral("new-key");
    QTest::newRow("inner blank kept") << QStringLiteral(" a b ") << QStringLiteral("a b");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
}

void TestSettingsTab::key_is_trimmed()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    SettingsEnv env;
    env.settings.set(KEY_API, QStringLiteral("old-key"));
    // A second credential stands beside the key to show that saving, even with an emptied field,
    // leaves the others alone.
    env.settings.set(KEY_DECRYPT, QStringLiteral("decrypt-key"));
    SettingsTab tab(env.settings);
    tab.ensure_built();
    ui::key_edit(tab)->setText(typed);

    BoxCatcher boxes;
    ui::save(tab)->click();
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(env.settings.text(KEY_API), stored);
    QCOMPARE(env.settings.text(KEY_DECRYPT), QStringLiteral("decrypt-key"));
    // The field keeps what was typed; the key never reaches the file.
    QCOMPARE(ui::key_edit(tab)->text(), typed);
    QVERIFY(!env.file_bytes().contains("old-key"));
    // Any byte array contains the empty one, so without this condition the two rows that store
    // nothing would fail.
    if (!stored.isEmpty())
        QVERIFY(!env.file_bytes().contains(stored.toUtf8()));

    // A second settings object over the same file and credentials has no memory of the save, so
    // its value must come from what was really stored.
    SettingsStore reread(env.file, *env.credentials);
    reread._load_settings();
    QCOMPARE(reread.text(KEY_API), stored);
}

void TestSettingsTab::two_saves_show_two_boxes()
{
    SettingsEnv env;
    SettingsTab tab(env.settings);
    tab.ensure_built();
    const QString key_style = ui::key_edit(tab)->styleSheet();
    const QString combo_style = ui::accent(tab)->styleSheet();
    ui::key_edit(tab)->setText(QStringLiteral("k"));
    ui::accent(tab)->setCurrentIndex(1);

    BoxCatcher boxes;
    ui::save(tab)->click();
    QTRY_COMPARE(boxes.seen.size(), 1);
    // Kept to show that saving unchanged values again produces the same file, byte for byte.
    const QByteArray first = env.file_bytes();
    ui::save(tab)->click();
    QTRY_COMPARE(boxes.seen.size(), 2);

    for (const BoxCatcher::Seen &box : boxes.seen) {
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.title, t("vpanel_saved_title"));
        QCOMPARE(box.text, t("vpanel_saved_msg"));
        // Dark like the program's other windows.
        QCOMPARE(box.corner, QColor(theme().C_BG));
    }
    QCOMPARE(env.file_bytes(), first);
    QCOMPARE(accent_in_file(env), QStringLiteral("#00c853"));
    // Nothing is re-styled by a save.
    QCOMPARE(ui::key_edit(tab)->styleSheet(), key_style);
    QCOMPARE(ui::accent(tab)->styleSheet(), combo_style);
    // The file now holds row 1's "#00c853", yet the running theme keeps its default accent: saving
    // does not recolour the open program.
    QCOMPARE(theme().C_BLUE, DEFAULT_ACCENT);
    QVERIFY(ui::save_error(tab)->isHidden());
}

void TestSettingsTab::return_saves_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("key field") << QStringLiteral("key");
    QTest::newRow("save button") << QStringLiteral("button");
}

// Return saves from the key field and from the focused button, as a click does.
void TestSettingsTab::return_saves()
{
    QFETCH(QString, where);
    SettingsEnv env;
    SettingsTab tab(env.settings);
    tab.ensure_built();
    ui::key_edit(tab)->setText(QStringLiteral("typed-key"));
    BoxCatcher boxes;
    // The two branches have different pointer types, so one is cast to QWidget * to give the
    // conditional a common type.
    QWidget *target = where == QLatin1String("key") ? static_cast<QWidget *>(ui::key_edit(tab)) : ui::save(tab);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Return);
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(env.settings.text(KEY_API), QStringLiteral("typed-key"));
    QCOMPARE(accent_in_file(env), DEFAULT_ACCENT);
}

void TestSettingsTab::failed_write_shows_no_box()
{
    // The settings folder cannot be made: its parent is a regular file. (Permissions would not do,
    // since the suite may run as root.)
    QTemporaryDir dir;
    const QString blocker = dir.path() + QStringLiteral("/home");
    {
        // The inner scope closes the file, which flushes its text to disk before the store meets
        // it and before it is read back at the end.
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    auto credentials = make_memory_store();
    SettingsStore settings(blocker + QStringLiteral("/.vantrel/settings.json"), *credentials);
    SettingsTab tab(settings);
    tab.ensure_built();
    ui::key_edit(tab)->setText(QStringLiteral(" kept "));
    ui::accent(tab)->setCurrentIndex(3);

    BoxCatcher boxes;
    ui::save(tab)->click();
    // The tab itself is never shown here, so isVisible() would be false whatever happened.
    // isVisibleTo asks whether the line would appear if the tab did. Waiting for it also makes
    // sure the save has ended before the absence of a box is checked.
    QTRY_VERIFY(ui::save_error(tab)->isVisibleTo(&tab));
    QVERIFY(!message_box_open());
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(ui::save_error(tab)->text(), t("vpanel_save_failed"));
    // The values hold for the rest of the run; the blocking file is untouched.
    QCOMPARE(settings.text(KEY_API), QStringLiteral("kept"));
    QCOMPARE(settings.text("accent_color"), QStringLiteral("#ff6d00"));
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not a folder"));
}

// A key the credential store could not take (no store, or it refused) is not reported as saved:
// the red line says it is kept for this run only, and no confirmation appears; once the store
// takes it again, the confirmation is back.
void TestSettingsTab::key_not_stored_is_said()
{
    QTemporaryDir dir;
    testing::PromptStore store;
    store.accept_writes = false;
    SettingsStore settings(dir.path() + QStringLiteral("/.vantrel/settings.json"), store);
    settings._load_settings();
    SettingsTab tab(settings);
    tab.ensure_built();
    ui::key_edit(tab)->setText(QStringLiteral("new-key"));

    BoxCatcher boxes;
    ui::save(tab)->click();
    QTRY_VERIFY(ui::save_error(tab)->isVisibleTo(&tab));
    QCOMPARE(ui::save_error(tab)->text(), t("vpanel_key_not_stored"));
    QVERIFY(!message_box_open());
    QVERIFY(boxes.seen.isEmpty());
    QCOMPARE(settings.text(KEY_API), QStringLiteral("new-key"));
    // Only the credential store refused; the rest of the settings still reach the file.
    QVERIFY(QFile::exists(settings.file()));

    // The same tab saves again without retyping, so the key must still be in its field after the
    // refusal.
    store.accept_writes = true;
    ui::save(tab)->click();
    QTRY_COMPARE(boxes.seen.size(), 1);
    QVERIFY(ui::save_error(tab)->isHidden());
    // Looks into the store directly, since the settings object already held "new-key" after the
    // refused attempt.
    QCOMPARE(store.values.value(QString::fromLatin1(KEY_API.name)), QStringLiteral("new-key"));
}

// Supplies main() with a QApplication. It can stand before the remaining slot bodies because the
// class above already declares them.
QTEST_MAIN(TestSettingsTab)
void TestSettingsTab::accent_popup_data()
{
    QTest::addColumn<int>("row");
    // Both ends of the eight-row list and one row between them.
    QTest::newRow("first") << 0;
    QTest::newRow("inner") << 4;
    QTest::newRow("last") << 7;
}

void TestSettingsTab::accent_popup()
{
    QFETCH(int, row);
    SettingsEnv env;
    SettingsTab tab(env.settings);
    tab.show();
    // The popup is checked on screen, so the window has to be exposed first.
    QVERIFY(QTest::qWaitForWindowExposed(&tab));

    check_dark_combo(ui::accent(tab), row);
}

// On a wide window the fields do not stretch across it, and each accent row shows its colour.
void TestSettingsTab::fields_keep_a_readable_width_and_rows_show_their_colour()
{
    SettingsEnv env;
    SettingsTab tab(env.settings);
    tab.resize(1280, 700);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    // Far below the window's 1280 pixels: each field must be 200 to 480 wide and start 20 from its
    // parent's left edge, so both line up.
    for (QWidget *field : {static_cast<QWidget *>(ui::key_edit(tab)), static_cast<QWidget *>(ui::accent(tab))}) {
        QVERIFY2(field->width() <= 480, qPrintable(QString::number(field->width())));
        QVERIFY(field->width() >= 200);
        QCOMPARE(field->x(), 20);
    }
    QCOMPARE(ui::accent(tab)->count(), int(theme().ACCENT_COLORS.size()));
    for (int i = 0; i < ui::accent(tab)->count(); ++i) {
        const QIcon icon = ui::accent(tab)->itemIcon(i);
        QVERIFY(!icon.isNull());
        // At ratio 2.0 the pixmap must have twice the pixels, not a stretched copy's count: an
        // icon size of 16 would give an image 32 wide.
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage image = icon.pixmap(ui::accent(tab)->iconSize(), ratio).toImage();
            // The centre is sampled so that any edge drawing does not count. QColor::name() gives
            // lower-case "#rrggbb", so the colours in the table must be written that way to match.
            const QColor middle(image.pixel(image.width() / 2, image.height() / 2));
            QCOMPARE(middle.name(), theme().ACCENT_COLORS[std::size_t(i)].color);
            QCOMPARE(image.width(), qRound(ui::accent(tab)->iconSize().width() * ratio));
        }
    }
}

#include "tst_settings_tab.moc"
