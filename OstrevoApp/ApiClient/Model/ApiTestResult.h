#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// Result of one test of a test script; a tab keeps the list of its last run.
struct ApiTestResult {
    QUuid id = QUuid::createUuid();
    QString name;
    bool passed = false;
    std::optional<QString> error;

    bool operator==(const ApiTestResult& other) const = default;
};
