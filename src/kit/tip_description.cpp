#include "kit/tip_description.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTextDocumentFragment>
#include <QWidget>

namespace vantrel {

namespace {

// Marks a description that came from the tooltip, so that a later tooltip may replace it.
constexpr char FROM_TIP[] = "vantrel_description_from_tip";

class TipDescriptions final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTipChange || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString own = widget->accessibleDescription();
        if (!own.isEmpty() && widget->property(FROM_TIP).toString() != own)
            return false;
        const QString plain = tip_plain_text(widget->toolTip());
        widget->setAccessibleDescription(plain);
        widget->setProperty(FROM_TIP, plain);
        return false;
    }
};

}  // namespace

QString tip_plain_text(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    // Parsed only, never laid out or drawn, so nothing it names is loaded.
    return QTextDocumentFragment::fromHtml(tip).toPlainText();
}

void describe_tooltips(QCoreApplication *app)
{
    app->installEventFilter(new TipDescriptions(app));
}

}  // namespace vantrel
