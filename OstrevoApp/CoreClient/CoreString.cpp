#include "CoreClient/CoreString.h"

#include "ostrevo_core.h"

#include <cstring>

std::optional<QByteArray> takeCoreString(char* text) {
    if (!text) {
        return std::nullopt;
    }
    QByteArray copy(text, static_cast<qsizetype>(std::strlen(text)));
    ostrevo_free_string(text);
    return copy;
}

std::optional<QString> takeCoreText(char* text) {
    auto bytes = takeCoreString(text);
    if (!bytes) {
        return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
}

namespace {

quint32 bufferCount(const unsigned char* buffer) {
    return static_cast<quint32>(buffer[0]) | (static_cast<quint32>(buffer[1]) << 8) |
           (static_cast<quint32>(buffer[2]) << 16) | (static_cast<quint32>(buffer[3]) << 24);
}

} // namespace

std::optional<QByteArray> takeCoreBuffer(unsigned char* buffer) {
    if (!buffer) {
        return std::nullopt;
    }
    QByteArray copy(reinterpret_cast<const char*>(buffer + 4), static_cast<qsizetype>(bufferCount(buffer)));
    ostrevo_free_buffer(buffer);
    return copy;
}

bool readCoreBuffer(unsigned char* buffer, const std::function<void(const QByteArray&)>& read) {
    if (!buffer) {
        return false;
    }
    struct Release {
        unsigned char* buffer;
        ~Release() { ostrevo_free_buffer(buffer); }
    } release{buffer};
    read(QByteArray::fromRawData(reinterpret_cast<const char*>(buffer + 4),
                                 static_cast<qsizetype>(bufferCount(buffer))));
    return true;
}
