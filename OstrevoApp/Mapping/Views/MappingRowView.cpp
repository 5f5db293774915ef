#include "Mapping/Views/MappingRowView.h"

#include "Widgets/MonospaceFont.h"
#include "Widgets/SymbolIcons.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QColor toneColor(MappingRowView::StatusTone tone) {
    switch (tone) {
    case MappingRowView::StatusTone::green:
        return QColor(52, 199, 89);
    case MappingRowView::StatusTone::blue:
        return QColor(0, 122, 255);
    case MappingRowView::StatusTone::orange:
        return QColor(255, 149, 0);
    case MappingRowView::StatusTone::red:
        return QColor(255, 59, 48);
    case MappingRowView::StatusTone::gray:
        break;
    }
    return QColor(142, 142, 147);
}

QLabel* textLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

MappingRowView::MappingRowView(const RequestMapping& mapping, QWidget* parent)
    : QWidget(parent), mapping_(mapping) {
    setObjectName(QStringLiteral("mappingRow"));
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55f);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(6);

    const QFont mono = monospaced(font());
    auto* first = new QHBoxLayout;
    auto* method = textLabel(mapping_.method, this);
    QFont methodFont = mono;
    methodFont.setWeight(QFont::DemiBold);
    method->setFont(methodFont);
    first->addWidget(method);
    auto* path = textLabel(mapping_.path, this);
    path->setFont(mono);
    path->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(secondary.name(QColor::HexArgb)));
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(path, 1);
    const QColor tone = toneColor(statusTone(mapping_.statusCode));
    QColor toneBackground = tone;
    toneBackground.setAlphaF(0.2f);
    auto* status = textLabel(QString::number(mapping_.statusCode), this);
    status->setObjectName(QStringLiteral("statusBadge"));
    status->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 2px 6px; "
                       "font-weight: 500; }")
            .arg(tone.name(QColor::HexArgb), toneBackground.name(QColor::HexArgb)));
    first->addWidget(status);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    auto* host = textLabel(mapping_.host, this);
    host->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(secondary.name(QColor::HexArgb)));
    second->addWidget(host);
    second->addStretch(1);
    if (mapping_.responseFilePath) {
        auto* icon = new QLabel(this);
        icon->setPixmap(
            symbolPixmap(QStringLiteral("doc.text"), QColor(0, 122, 255), 10, devicePixelRatioF()));
        second->addWidget(icon);
        second->addSpacing(4 - second->spacing());
        auto* file = textLabel(responseSourceText(mapping_), this);
        file->setObjectName(QStringLiteral("responseSource"));
        file->setStyleSheet(QStringLiteral("QLabel { color: #007aff; }"));
        second->addWidget(file);
    } else if (mapping_.responseBody) {
        auto* text = textLabel(responseSourceText(mapping_), this);
        text->setObjectName(QStringLiteral("responseSource"));
        text->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(secondary.name(QColor::HexArgb)));
        second->addWidget(text);
    }
    column->addLayout(second);
}

MappingRowView::StatusTone MappingRowView::statusTone(qint64 statusCode) {
    if (statusCode >= 200 && statusCode <= 299)
        return StatusTone::green;
    if (statusCode >= 300 && statusCode <= 399)
        return StatusTone::blue;
    if (statusCode >= 400 && statusCode <= 499)
        return StatusTone::orange;
    if (statusCode >= 500 && statusCode <= 599)
        return StatusTone::red;
    return StatusTone::gray;
}

QString MappingRowView::responseSourceText(const RequestMapping& mapping) {
    if (mapping.responseFilePath) {
        return QFileInfo(*mapping.responseFilePath).fileName();
    }
    if (mapping.responseBody) {
        return QStringLiteral("Text Response");
    }
    return {};
}
