#include "CoreClient/CoreWriteFailure.h"

#include "CoreClient/CoreString.h"
#include "Platform/Json.h"
#include "Platform/SaveFailures.h"

#include "ostrevo_core.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

struct EngineWriteFailure {
    QString file;
    QString reason;
};

std::optional<EngineWriteFailure> takeEngineWriteFailure() {
    const auto text = takeCoreString(ostrevo_take_write_error());
    if (!text) {
        return std::nullopt;
    }
    const auto document = Platform::Json::parse(*text);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    EngineWriteFailure failure;
    failure.file =
        QString::fromStdString(Platform::Json::stringAt(*document, "file").value_or(std::string()));
    failure.reason =
        QString::fromStdString(Platform::Json::stringAt(*document, "reason").value_or(std::string()));
    if (failure.reason.isEmpty()) {
        failure.reason = QString::fromLocal8Bit(std::strerror(EIO));
    }
    return failure;
}

} // namespace

std::int32_t CoreWriteFailure::check(std::int32_t status, const QString& fallbackFile) {
    if (status == OSTREVO_OK) {
        Platform::SaveFailures::saved(fallbackFile);
    }
    if (status != OSTREVO_ERR_IO) {
        return status;
    }
    std::optional<EngineWriteFailure> failure = takeEngineWriteFailure();
    if (!failure) {
        failure = EngineWriteFailure{fallbackFile, QString::fromLocal8Bit(std::strerror(EIO))};
    } else if (failure->file.isEmpty()) {
        failure->file = fallbackFile;
    }
    Platform::SaveFailures::report(failure->file, failure->reason);
    return status;
}

bool CoreWriteFailure::reportIfAny() {
    const std::optional<EngineWriteFailure> failure = takeEngineWriteFailure();
    if (!failure || failure->file.isEmpty()) {
        return false;
    }
    Platform::SaveFailures::report(failure->file, failure->reason);
    return true;
}
