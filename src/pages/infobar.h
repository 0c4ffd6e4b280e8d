#pragma once

#include "core/json.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QRect>
#include <QString>

#include <array>

namespace vantrel {

// A factor phrase exactly as the feed writes it, and its catalogue key.
struct FactorPhrase
{
    QString phrase;
    QString key;
};
extern const std::array<FactorPhrase, 11> FACTOR_MAP;

// The feed's factor text ("/"-separated phrases) in the interface language, pieces joined by " / ".
QString tr_factor(const QString &text);

// `text` cut at its last line-break opportunity that leaves room for "…", so no word is cut; a first
// word wider than `width` is cut all the same.
QString elide_between_words(const QString &text, const QFontMetrics &metrics, int width);

// A one-line label that, when narrower than its text, paints the text cut with "…" and offers the
// whole of it as a tooltip. text() stays what was set, for screen readers and callers.
class ElidedLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    // `text` as the label's text; `tip` the tooltip of a cut the caller made (from `shown_text`),
    // empty when it made none: the label then quotes itself when it has to cut for want of room.
    void set_texts(const QString &text, const QString &tip);
    // What is painted at the current width.
    QString shown_text() const;
    // The label may narrow, cutting its text, down to the width it would need for `sample`; a text
    // no wider than that is never cut. Without a sample or a least width it keeps its whole text.
    void set_least(const QString &sample);
    void set_least_width(int width);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect text_rect() const;
    void update_tip();

    QString m_tip;
    QString m_least_sample;
    int m_least_width = -1;
};

// One-line summary of an analysis record above each chart.
class InfoBar final : public QFrame
{
    Q_OBJECT

public:
    explicit InfoBar(QWidget *parent = nullptr);

    // Rewrites all eight labels from the record. Fields are read with the record accessors: a
    // member of the wrong type (a text where a number is expected, null, ...) shows its default,
    // as if absent. Non-finite numbers (the feed's reader accepts NaN and Infinity) show as
    // "$nan", "$inf", "nan" and so on.
    void update_data(const JsonRef &rec);

private:
    // The figures (price to sigma) and the date are whole at any width the bar is given, wrapping
    // onto a second line where one is too narrow; only the outside texts (factor, regime, and a
    // trend or date longer than any real one) are cut, with "…" and their whole text as tooltip.
    ElidedLabel *l_price = nullptr;
    ElidedLabel *l_trend = nullptr;
    ElidedLabel *l_target = nullptr;
    ElidedLabel *l_div = nullptr;
    ElidedLabel *l_sigma = nullptr;
    ElidedLabel *l_regime = nullptr;
    ElidedLabel *l_factor = nullptr;
    ElidedLabel *l_date = nullptr;
};

}  // namespace vantrel
