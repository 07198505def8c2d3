/*
 * Gives check and radio boxes fixed pixel sizes, whatever the widget or option, and leaves other
 * metrics to the base style.
 */
#include "ui/BoxMetricsStyle.h"

#include <QApplication>

namespace kx70 {

// Passing the name builds a separate base style; passing the pointer would make the proxy take
// ownership of the application's own.
BoxMetricsStyle::BoxMetricsStyle() : QProxyStyle(QApplication::style()->name()) {}

int BoxMetricsStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return kIndicatorSize;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return kCaptionGap;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

}  // namespace kx70
