/*
 * Defines a proxy style that draws horizontal sliders from four theme pictures, loaded once when
 * the style is built. pixelMetric takes the handle's length and thickness from the handle picture.
 * subControlRect places an 8-pixel groove across the middle of the slider and the handle along it,
 * and drawComplexControl paints with those same rects. Any other control, a vertical slider, or a
 * missing handle picture goes to the base style.
 */
#include "ui/sliderstyle.h"

#include "ui/setbackgroundimage.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <QWidget>

const char* const SliderStyle::kGroove = ":/mult/res/mult/slider_groove.png";
const char* const SliderStyle::kHandle = ":/mult/res/mult/slider_handler.png";
const char* const SliderStyle::kCentre = ":/mult/res/mult/slider_center.png";
const char* const SliderStyle::kCali = ":/mult/res/mult/slider_cali.png";

// Each picture may carry device pixel ratio 2; a missing file leaves that member null.
SliderStyle::SliderStyle()
    : m_groove(loadThemePixmap(QString::fromLatin1(kGroove))), m_handle(loadThemePixmap(QString::fromLatin1(kHandle))),
      m_centre(loadThemePixmap(QString::fromLatin1(kCentre))), m_cali(loadThemePixmap(QString::fromLatin1(kCali)))
{}

int SliderStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // In logical pixels: a handle picture 20x10 logical gives slider length 20 and thickness 10,
    // whatever its pixel size.
    if (!m_handle.isNull()) {
        const QSize handle = logicalSize(m_handle);
        if (metric == PM_SliderLength)
            return handle.width();
        if (metric == PM_SliderThickness || metric == PM_SliderControlThickness)
            return handle.height();
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect SliderStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                  const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal || m_handle.isNull())
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const QSize handle = logicalSize(m_handle);
    const QRect r = slider->rect;
    if (sub == SC_SliderGroove)
        return QRect(r.left(), r.center().y() - 4, r.width(), 8);
    if (sub == SC_SliderHandle) {
        // The travel is the width less the handle width, so the handle stays inside the rect; e.g.
        // width 200, handle 20, range 0..100 and position 50 give x = 90.
        const int x = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                              r.width() - handle.width(), slider->upsideDown);
        return QRect(r.left() + x, r.center().y() - handle.height() / 2, handle.width(), handle.height());
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

void SliderStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal || m_handle.isNull()) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const int handleWidth = logicalSize(m_handle).width();
    const QRect groove = subControlRect(control, option, SC_SliderGroove, widget);
    // Maps a value to the x of the handle's centre, using the same travel as subControlRect, so
    // marks line up under the handle: in the example above, value 50 gives groove.left() + 10 +
    // 90.
    auto xOf = [&](int value) {
        return groove.left() + handleWidth / 2 +
               sliderPositionFromValue(slider->minimum, slider->maximum, value, groove.width() - handleWidth,
                                       slider->upsideDown);
    };
    if (slider->subControls & SC_SliderGroove) {
        // Stretch the middle of the groove, keep its rounded ends.
        const QSize g = logicalSize(m_groove);
        // The caps are at most 4 logical pixels wide, less for a groove picture under 8 wide. The
        // source rects are in device pixels, so with ratio 2 each cap takes 8 pixel columns, and
        // the middle columns stretch to fill the groove width less 8.
        const int cap = qMin(4, g.width() / 2);
        const qreal dpr = m_groove.devicePixelRatio();
        const int capPx = qRound(cap * dpr);
        const int wPx = m_groove.width(), hPx = m_groove.height();
        painter->drawPixmap(QRect(groove.left(), groove.top(), cap, groove.height()), m_groove,
                            QRect(0, 0, capPx, hPx));
        painter->drawPixmap(QRect(groove.left() + cap, groove.top(), groove.width() - 2 * cap, groove.height()),
                            m_groove, QRect(capPx, 0, wPx - 2 * capPx, hPx));
        // right() is left + width - 1, so the +1 puts the right cap flush with the groove's end.
        painter->drawPixmap(QRect(groove.right() - cap + 1, groove.top(), cap, groove.height()), m_groove,
                            QRect(wPx - capPx, 0, capPx, hPx));
        // Drawn only when the range strictly crosses zero, e.g. -50..50 but not 0..100.
        if (slider->minimum < 0 && slider->maximum > 0 && !m_centre.isNull()) {
            const QSize c = logicalSize(m_centre);
            painter->drawPixmap(
                QRect(xOf(0) - c.width() / 2, groove.center().y() - c.height() / 2, c.width(), c.height()), m_centre);
        }
        // The calibration mark is hung from the slider rect's top, not from the groove; with no
        // widget, or with the property unset, no mark is drawn.
        const QVariant cali = widget ? widget->property("caliValue") : QVariant();
        if (cali.isValid() && !m_cali.isNull()) {
            const QSize c = logicalSize(m_cali);
            painter->drawPixmap(QRect(xOf(cali.toInt()) - c.width() / 2, slider->rect.top(), c.width(), c.height()),
                                m_cali);
        }
    }
    if (slider->subControls & SC_SliderHandle) {
        const QRect handle = subControlRect(control, option, SC_SliderHandle, widget);
        // A disabled handle is drawn at 45% opacity; the restore below resets the opacity and the
        // render hint for the caller.
        if (!(slider->state & State_Enabled))
            painter->setOpacity(0.45);
        painter->drawPixmap(handle, m_handle);
    }
    painter->restore();
}
