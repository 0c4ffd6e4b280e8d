/*
 * Composes the help as one plain text and shows it in a read-only dialog. help_text looks up each
 * translated part, puts headed sections between the opening and the version line, and fills in the
 * file locations it is given. The HelpWindow constructor calls it once, so a window already open
 * keeps the language it was made in.
 */
#include "pages/help_window.h"

#include "core/i18n.h"
#include "kit/dark_dialogs.h"
#include "kit/screen_fit.h"
#include "kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QString t(const char *key)
{
    return vantrel::tr(QString::fromLatin1(key));
}

// The rule under the heading has one U+2500 per UTF-16 unit of the translated title: a title of 4
// units gets 4. The blank line at the end separates it from whatever follows.
QString section(const char *heading, const QString &body)
{
    const QString title = t(heading);
    return title + QLatin1Char('\n') + QString(title.size(), QChar(0x2500)) + QLatin1Char('\n') + body
        + QStringLiteral("\n\n");
}

}  // namespace

QString help_text(const HelpFiles &files)
{
    QString text;
    text += t("vpanel_help_about") + QStringLiteral("\n\n");
    text += section("vpanel_help_keys", t("vpanel_help_keys_text"));
    text += section("vpanel_help_age", t("vpanel_help_age_text"));
    text += section("vpanel_help_files",
                    vantrel::tr(QStringLiteral("vpanel_help_files_text"),
                                {{QStringLiteral("settings"), files.settings},
                                 {QStringLiteral("state"), files.state},
                                 {QStringLiteral("catalogue"), files.catalogue},
                                 {QStringLiteral("kept"), files.kept}}));
    text += section("vpanel_help_licence", t("vpanel_help_licence_text"));
    // QStringLiteral needs VANTREL_VERSION to be a quoted string literal; a bare number would not
    // compile.
    text += vantrel::tr(QStringLiteral("vpanel_help_version"),
                        {{QStringLiteral("version"), QStringLiteral(VANTREL_VERSION)}});
    return text;
}

HelpWindow::HelpWindow(const HelpFiles &files, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(t("vpanel_help_title"));
    setStyleSheet(dark_dialog_style());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    title_lbl = lbl(QStringLiteral("Vantrel AI Dashboard"), 14, true, theme().C_BLUE);
    title_lbl->setObjectName(QStringLiteral("help_title"));
    layout->addWidget(title_lbl);

    body = new QPlainTextEdit;
    body->setObjectName(QStringLiteral("help_text"));
    body->setReadOnly(true);
    // Tab moves on to the close button instead of staying in the text.
    body->setTabChangesFocus(true);
    body->setPlainText(help_text(files));
    body->setAccessibleName(t("vpanel_help_title"));
    layout->addWidget(body, 1);

    close_btn = new QPushButton(t("vpanel_help_close"));
    close_btn->setObjectName(QStringLiteral("help_close"));
    // Closing only hides the dialog, as WA_DeleteOnClose is not set here; deleting it is left to
    // its parent or opener.
    connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_btn);
    layout->addLayout(buttons);

    // With the focus in the text, the arrow and page keys work there at once.
    body->setFocus();
    fit_to_screen(this, QSize(640, 560));
}

QString HelpWindow::text() const
{
    return body->toPlainText();
}

}  // namespace vantrel
