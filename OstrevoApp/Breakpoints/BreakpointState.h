#pragma once

#include "Traffic/TrafficEntry.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The core's form of a paused exchange: keys "id", "entry_id", "stage" (required) and the four optional
// exchange keys, each of which is dropped on its own when it does not read.
struct BreakpointStateInfo {
    QString id;
    QString entryId;
    QString stage;
    std::optional<HttpRequest> originalRequest;
    std::optional<HttpRequest> modifiedRequest;
    std::optional<HttpResponse> originalResponse;
    std::optional<HttpResponse> modifiedResponse;

    // On failure, error (when given) receives a plain description of what was wrong.
    static std::optional<BreakpointStateInfo> fromJson(const nlohmann::json& object,
                                                       QString* error = nullptr);
    static std::optional<BreakpointStateInfo> fromJsonText(const QByteArray& text, QString* error = nullptr);
    static std::optional<QList<BreakpointStateInfo>> listFromJsonText(const QByteArray& text,
                                                                      QString* error = nullptr);
};

// One paused request or response as the application holds it.
struct BreakpointState {
    enum class BreakpointStage { request, response };
    enum class BreakpointAction { continueAction, abort, execute };

    QString id;      // the paused item's id in the core
    QString entryId; // the paused TrafficEntry
    BreakpointStage stage = BreakpointStage::request;
    std::optional<HttpRequest> originalRequest;
    std::optional<HttpRequest> modifiedRequest;
    std::optional<HttpResponse> originalResponse;
    std::optional<HttpResponse> modifiedResponse;
    std::optional<BreakpointAction> action;

    bool operator==(const BreakpointState& other) const = default;

    // Only the exact text "request" gives the request stage.
    static BreakpointState fromInfo(const BreakpointStateInfo& info);
    static QList<BreakpointState> fromInfos(const QList<BreakpointStateInfo>& infos);
};

QString breakpointStageText(BreakpointState::BreakpointStage stage);    // "request" / "response"

Q_DECLARE_METATYPE(BreakpointState)
