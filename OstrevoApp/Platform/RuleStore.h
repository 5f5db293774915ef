#pragma once

#include "Platform/RuleFile.h"

#include <QList>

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
        } else {
            stored_ = *decoded;
        }
        return decoded;
    }

    bool save(const List& list) {
        if (!file_.write(encode_(list))) {
            return false;
        }
        stored_ = list;
        return true;
    }
    // Saves list; when the file could not be written, list goes back to what the file holds, so what the
    // user sees is what the next launch reads (the failure itself is told through SaveFailures).
    bool saveOrRevert(List& list) {
        if (save(list)) {
            return true;
        }
        list = stored_;
        return false;
    }
    // The list the file holds as far as this store knows: the last one loaded or saved; empty before.
    const List& stored() const { return stored_; }
    QByteArray encode(const List& list) const { return encode_(list); }
    RuleFile& file() { return file_; }

private:
    RuleFile file_;
    Decode decode_;
    Encode encode_;
    List stored_{};
};

// What the app knows of one rule kind kept as a list: its file in the data folder (fileName), how the list is
// read and written (decode, encode) and, for a kind the core takes whole, the C function that hands it over
// (sendToCore). Each kind specialises it in its own area, beside its rule type.
template <typename Rule> struct RuleKind;

// The store of a registered kind's file.
template <typename Rule> RuleStore<QList<Rule>> kindStore(QString path) {
    return RuleStore<QList<Rule>>(std::move(path), &RuleKind<Rule>::decode, &RuleKind<Rule>::encode);
}

} // namespace Platform
