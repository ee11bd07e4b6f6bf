#pragma once
// Small drawing helpers the main window's parts share.

#include "ui/qresources.h"
#include "ui/setbackgroundimage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace framelook {

/// The catalogue's path of `image`; empty without a catalogue.
inline QString catalogue(qResources::Image image)
{
    const qResources* res = qResources::instance();
    return res ? res->image(image) : QString();
}

inline QWidget* namedWidget(const char* name, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

/// A horizontal layout on `owner` without margins or spacing.
inline QHBoxLayout* tightRow(QWidget* owner)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    return row;
}

/// Puts the picture on the label at its own size; a missing one changes nothing.
inline void showImage(QLabel* label, const QString& image)
{
    const QPixmap pixmap = loadThemePixmap(image);
    if (!pixmap.isNull()) {
        label->setPixmap(pixmap);
        label->setFixedSize(logicalSize(pixmap));
    }
}

} // namespace framelook
