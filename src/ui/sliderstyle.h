#pragma once
// A slider style drawn from theme pictures: a groove, a centre mark at value
// 0 when the range crosses it, an optional calibration mark and the handle.
// A slider shows the calibration mark at the value in its dynamic property
// "caliValue" when it has one.

#include <QPixmap>
#include <QProxyStyle>

class SliderStyle : public QProxyStyle {
    Q_OBJECT
public:
    static const char* const kGroove;
    static const char* const kHandle;
    static const char* const kCentre;
    static const char* const kCali;

    SliderStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    QPixmap m_groove, m_handle, m_centre, m_cali;
};
