#include "Breakpoints/Views/BreakpointQueueRowView.h"

#include "Breakpoints/BreakpointEditorController.h"
#include "Breakpoints/BreakpointQueueTexts.h"
#include "Widgets/MonospaceFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

BreakpointQueueRowView::BreakpointQueueRowView(const BreakpointState& breakpoint,
                                               const std::optional<TrafficEntry>& entry, bool isSelected,
                                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("BreakpointQueueRowView"));
    setAttribute(Qt::WA_StyledBackground);
    if (isSelected) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.18);
        setStyleSheet(
            QStringLiteral("#BreakpointQueueRowView { background: %1; }").arg(accent.name(QColor::HexArgb)));
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    row->setSpacing(10);
    auto* dot = new QLabel(this);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: rgb(255, 149, 0); border-radius: 4px;"));
    row->addWidget(dot);

    const QString method = BreakpointQueueTexts::methodText(breakpoint, entry);
    auto* badge = new QLabel(method, this);
    badge->setObjectName(QStringLiteral("queueMethod"));
    badge->setTextFormat(Qt::PlainText);
    QFont badgeFont = badge->font();
    badgeFont.setPointSize(11);
    badgeFont.setWeight(QFont::DemiBold);
    badge->setFont(badgeFont);
    QColor fill = methodColor(method);
    fill.setAlphaF(0.85);
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 4px; padding: 2px 6px; }")
            .arg(fill.name(QColor::HexArgb)));
    row->addWidget(badge);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* primary = new QLabel(BreakpointQueueTexts::primaryText(breakpoint, entry), this);
    primary->setObjectName(QStringLiteral("queuePrimary"));
    primary->setTextFormat(Qt::PlainText);
    QFont mono = monospaceFont();
    mono.setPointSize(12);
    primary->setFont(mono);
    column->addWidget(primary);
    auto* stage =
        new QLabel(QStringLiteral("Breakpoint \u00B7 ") + breakpointStageText(breakpoint.stage), this);
    stage->setObjectName(QStringLiteral("queueStage"));
    stage->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = stage->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.8);
    stage->setFont(caption);
    column->addWidget(stage);
    row->addLayout(column, 1);
    row->addSpacing(8);
    auto* status = new QLabel(BreakpointQueueTexts::statusText(breakpoint, entry), this);
    status->setObjectName(QStringLiteral("queueStatus"));
    QFont statusFont = monospaceFont();
    statusFont.setPointSize(11);
    status->setFont(statusFont);
    status->setForegroundRole(QPalette::PlaceholderText);
    status->setFixedWidth(36);
    status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(status);
}

QColor BreakpointQueueRowView::methodColor(const QString& method) {
    const QString upper = method.toUpper();
    if (upper == QLatin1String("GET")) {
        return QColor(0, 122, 255);
    }
    if (upper == QLatin1String("POST")) {
        return QColor(52, 199, 89);
    }
    if (upper == QLatin1String("PUT") || upper == QLatin1String("PATCH")) {
        return QColor(255, 149, 0);
    }
    if (upper == QLatin1String("DELETE")) {
        return QColor(255, 59, 48);
    }
    return QColor(142, 142, 147);
}
