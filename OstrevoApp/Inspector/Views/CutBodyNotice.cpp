#include "Inspector/Views/CutBodyNotice.h"

#include "BodyPreview/MediaFormatting.h"

#include <QLabel>
#include <QVBoxLayout>

QWidget* CutBodyNotice::around(QWidget* body, const QByteArray& captured, std::optional<quint64> cutBodySize,
                               const std::optional<QString>& notKept, QWidget* parent) {
    const std::optional<QString> notice = cutBodyNotice(captured, cutBodySize, notKept);
    if (!notice) {
        return body;
    }
    return new CutBodyNotice(body, *notice, parent);
}

CutBodyNotice::CutBodyNotice(QWidget* body, const QString& notice, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(notice, this);
    label->setObjectName(QStringLiteral("cutBodyNotice"));
    label->setWordWrap(true);
    label->setContentsMargins(8, 4, 8, 0);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    body->setParent(this);
    layout->addWidget(body, 1);
}
