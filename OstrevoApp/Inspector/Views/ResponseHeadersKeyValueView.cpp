#include "Inspector/Views/ResponseHeadersKeyValueView.h"

#include "Inspector/InspectorHelpers.h"
#include "Platform/NumberText.h"
#include "Widgets/HeadersKeyValueTableView.h"
#include "Widgets/LazyHeaderRows.h"
#include "Widgets/MonospaceFont.h"
#include "Widgets/WrappingText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

QString ResponseHeadersKeyValueView::durationText(quint64 durationMs) {
    return QStringLiteral("Duration: ") + Platform::durationText(qint64(durationMs));
}

QLabel* ResponseHeadersKeyValueView::durationLine(quint64 durationMs, QWidget* parent) {
    auto* duration = new QLabel(durationText(durationMs), parent);
    duration->setObjectName(QStringLiteral("durationLine"));
    QFont font = monospaceFont();
    font.setPointSize(12);
    duration->setFont(font);
    duration->setForegroundRole(QPalette::PlaceholderText);
    duration->setContentsMargins(16, 0, 16, 8);
    return duration;
}

QLabel* ResponseHeadersKeyValueView::statusDot(const QColor& color, QWidget* parent) {
    auto* dot = new QLabel(parent);
    dot->setObjectName(QStringLiteral("statusDot"));
    QPixmap pixmap(16, 16);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, 8, 8));
    painter.end();
    dot->setPixmap(pixmap);
    dot->setFixedSize(8, 8);
    dot->setProperty("statusColor", color.name());
    return dot;
}

ResponseHeadersKeyValueView::ResponseHeadersKeyValueView(const HttpResponse& response,
                                                         std::optional<quint64> durationMs, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("ResponseHeadersKeyValueView"));
    QVBoxLayout* column = HeadersKeyValueTableView::contentColumn(this);
    QWidget* content = widget();
    const QColor color = statusCodeColor(response.statusCode);

    auto* statusRow = new QWidget(content);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(16, 12, 16, 8);
    statusLayout->setSpacing(8);
    statusLayout->addWidget(statusDot(color, statusRow), 0, Qt::AlignVCenter);
    auto* statusLine =
        new QLabel(QStringLiteral("%1 %2").arg(response.statusCode).arg(response.statusText), statusRow);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setTextFormat(Qt::PlainText);
    // The inspector's monospaced content is all one size; the weight sets the status apart.
    QFont statusFont = monospaceFont();
    statusFont.setPointSize(12);
    statusFont.setWeight(QFont::DemiBold);
    statusLine->setFont(statusFont);
    statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLine->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    statusLayout->addWidget(statusLine, 1);
    column->addWidget(statusRow);

    if (durationMs) {
        column->addWidget(durationLine(*durationMs, content));
    }
    column->addWidget(HeadersKeyValueTableView::divider(content));
    column->addWidget(HeadersKeyValueTableView::columnHeaderStrip(content));
    column->addWidget(HeadersKeyValueTableView::divider(content));
    column->addWidget(new LazyHeaderRows(sortedResponseHeaders(response.headers), this, content));
    column->addStretch(1);
}
