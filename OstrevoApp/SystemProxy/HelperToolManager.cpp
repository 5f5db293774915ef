#include "SystemProxy/HelperToolManager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>

namespace {
HelperToolManager* installed = nullptr;
}

HelperToolManager& HelperToolManager::shared() {
    static HelperToolManager fallback;
    return installed ? *installed : fallback;
}

void HelperToolManager::setShared(HelperToolManager* manager) {
    installed = manager;
}

HelperToolManager::HelperToolManager()
    : transport_(std::make_shared<LocalSocketTransport>(LocalSocketTransport::defaultSocketPath())),
      pause_([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }) {}

HelperReply HelperToolManager::executeXPC(const std::function<QByteArray(bool)>& request, int attempts,
                                          int delayMs) {
    QMutexLocker serial(&commandMutex_);
    HelperReply reply;
    for (int attempt = 1; attempt <= std::max(1, attempts); ++attempt) {
        reply = transport_->send(request(false));
        if (isRetryableXPCFailure(reply)) {
            reply = transport_->send(request(true));
        }
        if (!isRetryableXPCFailure(reply) || attempt >= attempts) {
            return reply;
        }
        pause_(delayMs);
        refreshInstalledState();
    }
    return reply;
}

QString HelperToolManager::replyText(const HelperReply& reply) {
    if (reply.kind != HelperReply::Kind::answered) {
        return reply.text;
    }
    return reply.accepted ? reply.text : QStringLiteral("XPC: Helper refused the request: ") + reply.text;
}

QString HelperToolManager::executeEnableProxy(const QStringList& services, int attempts, int delayMs) {
    const HelperReply reply = executeXPC(
        [&](bool privileged) {
            QJsonObject object;
            object.insert(QLatin1String("operation"), QStringLiteral("enableProxy"));
            object.insert(QLatin1String("services"), QJsonArray::fromStringList(services));
            object.insert(QLatin1String("privileged"), privileged);
            return QJsonDocument(object).toJson(QJsonDocument::Compact);
        },
        attempts, delayMs);
    return replyText(reply);
}

void HelperToolManager::openSystemSettingsLoginItems() {
    qInfo().noquote() << QStringLiteral(
        "[HelperToolManager] Login Items settings requested (not available here)");
}
