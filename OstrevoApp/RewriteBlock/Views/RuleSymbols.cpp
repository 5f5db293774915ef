#include "RewriteBlock/Views/RuleSymbols.h"

#include "Widgets/SymbolIcons.h"

#include <QPainter>

namespace {

// Draws on a 16 × 16 grid; false for a name this file does not know.
bool drawOwnSymbol(QPainter& p, const QString& name, const QColor& color) {
    auto cutOut = [&p](const std::function<void()>& shape) {
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        shape();
        p.restore();
    };
    if (name == QLatin1String("slash.circle.fill") || name == QLatin1String("minus.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        const bool slash = name.startsWith(QLatin1String("slash"));
        cutOut([&] {
            p.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
            if (slash) {
                p.drawLine(QPointF(10.6, 4.6), QPointF(5.4, 11.4));
            } else {
                p.drawLine(QPointF(4.8, 8), QPointF(11.2, 8));
            }
        });
        return true;
    }
    if (name == QLatin1String("pencil")) {
        p.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF(
            {QPointF(11, 2.5), QPointF(13.5, 5), QPointF(5.5, 13), QPointF(2.5, 13.5), QPointF(3, 10.5)}));
        p.drawLine(QPointF(9.5, 4), QPointF(12, 6.5));
        return true;
    }
    return false;
}

} // namespace

QPixmap ruleSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    if (hasSymbol(name)) {
        return symbolPixmap(name, color, size, devicePixelRatio);
    }
    if (size <= 0) {
        return {};
    }
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    if (!drawOwnSymbol(painter, name, color)) {
        return {};
    }
    return pixmap;
}

QIcon ruleSymbolIcon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(ruleSymbolPixmap(name, color, size, 1.0));
    icon.addPixmap(ruleSymbolPixmap(name, color, size, 2.0));
    QColor disabled = color;
    disabled.setAlphaF(color.alphaF() * 0.35);
    icon.addPixmap(ruleSymbolPixmap(name, disabled, size, 1.0), QIcon::Disabled);
    icon.addPixmap(ruleSymbolPixmap(name, disabled, size, 2.0), QIcon::Disabled);
    return icon;
}
