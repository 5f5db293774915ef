#pragma once

#include "Platform/RuleFile.h"

#include <optional>
#include <utility>

namespace Platform {

// A typed rule list over one RuleFile: the file work lives there; this layer only decodes and encodes.
template <typename List> class RuleStore {
public:
    using Decode = std::optional<List> (*)(const QByteArray&);
    using Encode = QByteArray (*)(const List&);

    RuleStore(QString path, Decode decode, Encode encode)
        : file_(std::move(path)), decode_(decode), encode_(encode) {}

    const QString& path() const { return file_.path(); }

    // The stored list; nullopt when there is none or it did not decode (the file is then kept aside before
    // the next save).
    std::optional<List> load() {
        std::optional<QByteArray> bytes = file_.read();
        if (!bytes) {
            return std::nullopt;
        }
        std::optional<List> decoded = decode_(*bytes);
        if (!decoded) {
            file_.markUnreadable();
        }
        return decoded;
    }

    bool save(const List& list) { return file_.write(encode_(list)); }
    QByteArray encode(const List& list) const { return encode_(list); }
    RuleFile& file() { return file_; }

private:
    RuleFile file_;
    Decode decode_;
    Encode encode_;
};

} // namespace Platform
