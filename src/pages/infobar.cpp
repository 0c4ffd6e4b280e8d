#include "pages/infobar.h"

#include "core/i18n.h"
#include "core/numfmt.h"
#include "core/record.h"
#include "core/shown_text.h"
#include "kit/styles.h"
#include "kit/theme.h"
#include "kit/wrap_row.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vantrel {

const std::array<FactorPhrase, 11> FACTOR_MAP{{
    {QStringLiteral(u"テクニカル指標の自律的な推移"), QStringLiteral("factor_autonomous")},
    {QStringLiteral(u"下降チャネル下限のブレイクアウト(下落加速)"), QStringLiteral("factor_break_down")},
    {QStringLiteral(u"上昇チャネル上限のブレイクアウト(買い過熱)"), QStringLiteral("factor_break_up")},
    {QStringLiteral(u"トレンドチャネル上限(+2\u03c3)からの調整"), QStringLiteral("factor_adj_upper")},
    {QStringLiteral(u"トレンドチャネル下限(-2\u03c3)からの反発"), QStringLiteral("factor_bounce_lower")},
    {QStringLiteral(u"主要ニュース(好材料)の影響"), QStringLiteral("factor_news_pos")},
    {QStringLiteral(u"主要ニュース(悪材料)の影響"), QStringLiteral("factor_news_neg")},
    {QStringLiteral(u"上値抵抗線(レジスタンス)での反落"), QStringLiteral("factor_resistance")},
    {QStringLiteral(u"下値支持線(サポート)での反発"), QStringLiteral("factor_support")},
    {QStringLiteral(u"直近の強い上昇モメンタム"), QStringLiteral("factor_momentum_up")},
    {QStringLiteral(u"直近の急落トレンド継続"), QStringLiteral("factor_momentum_down")},
}};

namespace {

constexpr qsizetype FACTOR_MAX_CODE_POINTS = 72;
// How much of a factor text is read at all (UTF-16 units).
constexpr qsizetype FACTOR_READ_MAX = 4096;
constexpr int FACTOR_LEAST_WIDTH = 80;

// Widest texts kept whole: beyond any real price, trend word, regime or date, so only a feed's
// nonsense is cut (with "…" and a tooltip) rather than widening the window past the screen.
const QString DOLLARS_WHOLE = QStringLiteral("$-999,999,999,999");
const QString FIXED_WHOLE = QStringLiteral("-99,999.99");
const QString WORD_WHOLE = QStringLiteral("SIDEWAYS_MM");
const QString DATE_WHOLE = QStringLiteral("[0000-00-00 00:00]");

ElidedLabel *bar_label(const QString &text, int size, bool bold, const QString &color)
{
    auto *label = new ElidedLabel(text);
    style_label(label, size, bold, color);
    return label;
}

QString key_for_piece(const QString &piece)
{
    for (const FactorPhrase &row : FACTOR_MAP) {
        if (row.phrase == piece)
            return row.key;
    }
    return piece;
}

}  // namespace

QString elide_between_words(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString mark = QStringLiteral("\u2026");
    // The last place a line could break (after a space, between ideographs) where the rest fits.
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype best = -1;
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < text.size(); at = breaks.toNextBoundary()) {
        if (metrics.horizontalAdvance(text.left(at).trimmed() + mark) > width)
            break;
        best = at;
    }
    if (best > 0)
        return text.left(best).trimmed() + mark;
    // A first word wider than the room: cut it, as nothing else would show.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString tr_factor(const QString &text)
{
    // A factor longer than any real one is translated only as far as its tooltip could show it:
    // each phrase costs a catalogue look-up, and the label cuts the text long before.
    const bool cut = text.size() > FACTOR_READ_MAX;
    const QStringView read = QStringView(text).left(FACTOR_READ_MAX);
    QStringList shown;
    // Only the ASCII solidus separates; trimmed() strips every Unicode white space
    // (QChar::isSpace), the ideographic space U+3000 included.
    for (const QStringView part : read.split(QLatin1Char('/'))) {
        const QStringView piece = part.trimmed();
        if (!piece.isEmpty())
            shown.append(vantrel::tr(key_for_piece(piece.toString())));
    }
    QString joined = shown.join(QStringLiteral(" / "));
    if (cut)
        joined += QStringLiteral(" \u2026");
    return joined;
}

void ElidedLabel::set_least(const QString &sample)
{
    m_least_sample = sample;
    m_least_width = -1;
    updateGeometry();
}

void ElidedLabel::set_least_width(int width)
{
    m_least_sample.clear();
    m_least_width = width;
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    if (m_least_width >= 0)
        return QSize(std::min(whole.width(), m_least_width), whole.height());
    if (m_least_sample.isEmpty())
        return whole;
    // The label's frame, padding and indent around its text, plus the sample.
    const QFontMetrics metrics = fontMetrics();
    const int around = whole.width() - metrics.horizontalAdvance(text());
    return QSize(std::min(whole.width(), around + metrics.horizontalAdvance(m_least_sample)), whole.height());
}

void ElidedLabel::set_texts(const QString &text, const QString &tip)
{
    m_tip = tip;
    setText(text);
    update_tip();
}

QString ElidedLabel::shown_text() const
{
    return elide_between_words(text(), fontMetrics(), text_rect().width());
}

QRect ElidedLabel::text_rect() const
{
    // QLabel's own text area: inside the margin, and with a frame it keeps half an "x" clear of the
    // aligned side; without that the framed box's text sits closer to one border than its neighbours'.
    QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indent_px = indent();
    if (indent_px < 0 && frameWidth() > 0)
        indent_px = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (indent_px > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & Qt::AlignLeft)
            rect.setLeft(rect.left() + indent_px);
        if (align & Qt::AlignRight)
            rect.setRight(rect.right() - indent_px);
        if (align & Qt::AlignTop)
            rect.setTop(rect.top() + indent_px);
        if (align & Qt::AlignBottom)
            rect.setBottom(rect.bottom() - indent_px);
    }
    return rect;
}

void ElidedLabel::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, text_rect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    update_tip();
}

void ElidedLabel::update_tip()
{
    // The caller's own cut brings its tooltip; a cut made here for want of room quotes the label.
    if (!m_tip.isEmpty())
        setToolTip(m_tip);
    else
        setToolTip(shown_text() != text() ? shown_tip(text()) : QString());
}

InfoBar::InfoBar(QWidget *parent)
    : QFrame(parent)
{
    setStyleSheet(panel_style(theme().C_BLUE, 4));

    l_price = bar_label(QStringLiteral("$--"), 20, true, theme().C_TEXT);
    l_price->setObjectName(QStringLiteral("price"));
    l_trend = bar_label(QStringLiteral("--"), 14, true, theme().C_TEXT);
    l_trend->setObjectName(QStringLiteral("trend"));
    l_target = bar_label(QStringLiteral("Target: --"), 10, false, theme().C_DIM);
    l_target->setObjectName(QStringLiteral("target"));
    l_div = bar_label(QStringLiteral("Div: --"), 10, false, theme().C_DIM);
    l_div->setObjectName(QStringLiteral("div"));
    l_sigma = bar_label(QStringLiteral("sigma: --"), 10, false, theme().C_DIM);
    l_sigma->setObjectName(QStringLiteral("sigma"));
    l_regime = bar_label(QStringLiteral("Regime: --"), 10, false, theme().C_DIM);
    l_regime->setObjectName(QStringLiteral("regime"));
    l_factor = bar_label(QString(), 9, false, theme().C_DIM);
    l_factor->setObjectName(QStringLiteral("factor"));
    l_date = bar_label(QStringLiteral("--"), 9, false, theme().C_DIM);
    l_date->setObjectName(QStringLiteral("date"));
    l_price->set_least(DOLLARS_WHOLE);
    l_trend->set_least(QStringLiteral(u"\u25bc ") + WORD_WHOLE);
    l_target->set_least(QStringLiteral("Target: ") + DOLLARS_WHOLE);
    l_div->set_least(QStringLiteral("Div: ") + FIXED_WHOLE + QStringLiteral("%  [SQUEEZE]"));
    l_sigma->set_least(QStringLiteral("sigma: ") + FIXED_WHOLE);
    // The regime may give way down to its caption and a few letters, the factor text further.
    l_regime->set_least(QStringLiteral("Regime: Tr\u2026"));
    l_factor->set_least_width(FACTOR_LEAST_WIDTH);
    l_date->set_least(DATE_WHOLE);

    // One line as long as it fits; where it does not, the factor text gives way first, then the
    // regime, then the row wraps before the first label that would be cut; wrapped, the factor
    // text still narrows to share a line with the date rather than take one of its own.
    auto *row = new WrapRow(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(0);
    row->add_widget(l_price);
    row->add_spacing(20);
    row->add_widget(l_trend);
    row->add_spacing(20);
    row->add_widget(l_target);
    row->add_spacing(14);
    row->add_widget(l_div);
    row->add_spacing(14);
    row->add_widget(l_sigma);
    row->add_spacing(14);
    row->add_widget(l_regime, 1);
    row->add_spacing(14);
    row->add_stretch();
    row->add_widget(l_factor, 2, true);
    l_factor->hide();
    row->add_spacing(16);
    row->add_widget(l_date);
}

void InfoBar::update_data(const JsonRef &rec)
{
    const double price = record::number(rec, "current_price", 0.0);
    const double target = record::number(rec, "target_price", 0.0);
    const QString trend = record::text(rec, "trend", QStringLiteral("--"));
    const double divergence = record::number(rec, "divergence_pct", 0.0);
    const double sigma = record::number(rec, "reg_sigma", 0.0);
    const QString regime = record::text(rec, "market_regime", QStringLiteral("--"));
    const QString factor = record::text(rec, "factor", QString());
    const QString date = record::text(rec, "date", QStringLiteral("--"));
    const bool squeeze = record::flag(rec, "is_squeeze", false);

    const bool up = trend == QLatin1String("UP");
    const QString trend_color = up ? theme().data.trend_up : theme().data.trend_down;
    const QString arrow = up ? QStringLiteral(u"\u25b2") : QStringLiteral(u"\u25bc");

    l_price->set_texts(format_dollars(price), QString());

    // Feed texts are cut before they reach a label; the whole text goes to the tooltip.
    const ShownText trend_shown = shown_text(trend, SHOWN_WORD_MAX);
    l_trend->set_texts(arrow + QLatin1Char(' ') + trend_shown.text, trend_shown.tip);
    l_trend->setStyleSheet(emphasis_style(trend_color, 14, true));

    l_target->set_texts(QStringLiteral("Target: ") + format_dollars(target), QString());

    QString div_text = QStringLiteral("Div: ") + format_fixed2(divergence) + QLatin1Char('%');
    if (squeeze)
        div_text += QStringLiteral("  [SQUEEZE]");
    l_div->set_texts(div_text, QString());
    l_div->setStyleSheet(emphasis_style(squeeze ? theme().data.squeeze : theme().C_DIM));

    l_sigma->set_texts(QStringLiteral("sigma: ") + format_fixed2(sigma), QString());
    const ShownText regime_shown = shown_text(regime, SHOWN_WORD_MAX);
    l_regime->set_texts(QStringLiteral("Regime: ") + regime_shown.text, regime_shown.tip);
    const QString factor_text = tr_factor(factor);
    const QString factor_shown = shown_plain(factor_text, FACTOR_MAX_CODE_POINTS, QStringLiteral("..."));
    l_factor->set_texts(factor_shown, factor_shown != factor_text ? shown_tip(factor_text) : QString());
    // A record without a factor shows no empty box in its place.
    l_factor->setHidden(factor_shown.isEmpty());
    const ShownText date_shown = shown_text(date, SHOWN_DATE_MAX);
    l_date->set_texts(QLatin1Char('[') + date_shown.text + QLatin1Char(']'), date_shown.tip);
}

}  // namespace vantrel
