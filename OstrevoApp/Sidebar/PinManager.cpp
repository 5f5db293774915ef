#include "Sidebar/PinManager.h"

#include "Platform/Json.h"
#include "Platform/MainThread.h"
#include "Platform/UserDefaults.h"
#include "CoreClient/CoreString.h"

#include "ostrevo_core.h"

#include <QPointer>

namespace {

// A text with an embedded NUL would reach the core cut short, so it counts as not convertible.
std::optional<QByteArray> cString(const QString& text) {
    if (text.contains(QChar(0))) {
        return std::nullopt;
    }
    return text.toUtf8();
}

} // namespace

PinManager::PinManager(Platform::UserDefaults& settings) : settings_(settings) {
    loadPatterns();
    restorePatternsInCore();
}

bool PinManager::pin(const QString& name, const QString& domain, const std::optional<QString>& pathPrefix) {
    const auto nameText = cString(name);
    const auto domainText = cString(domain);
    if (!nameText || !domainText) {
        return false;
    }
    std::optional<QByteArray> prefixText;
    if (pathPrefix) {
        prefixText = cString(*pathPrefix);
    }
    auto reply = takeCoreString(ostrevo_pin_pattern(nameText->constData(), domainText->constData(),
                                                    prefixText ? prefixText->constData() : nullptr));
    if (!reply) {
        return false;
    }
    auto pattern = PinnedPattern::fromJsonText(*reply);
    if (!pattern) {
        return false;
    }
    QPointer<PinManager> self(this);
    Platform::postMain([self, pattern = std::move(*pattern)] {
        if (!self) {
            return;
        }
        for (const PinnedPattern& existing : self->pinnedPatterns_) {
            if (existing.id == pattern.id) {
                return;
            }
        }
        self->pinnedPatterns_.append(pattern);
        emit self->pinnedPatternsChanged();
        self->savePatterns();
    });
    return true;
}

bool PinManager::unpin(const QString& id) {
    const auto idText = cString(id);
    if (!idText) {
        return false;
    }
    if (ostrevo_unpin_pattern(idText->constData()) != 0) {
        return false;
    }
    QPointer<PinManager> self(this);
    Platform::postMain([self, id] {
        if (!self) {
            return;
        }
        self->pinnedPatterns_.removeIf([&id](const PinnedPattern& pattern) { return pattern.id == id; });
        emit self->pinnedPatternsChanged();
        self->savePatterns();
    });
    return true;
}

QList<PinnedPattern> PinManager::patternsForDomain(const TrafficHead& entry) const {
    QList<PinnedPattern> matches;
    for (const PinnedPattern& pattern : pinnedPatterns_) {
        if (pattern.domain == entry.host) {
            matches.append(pattern);
        }
    }
    return matches;
}

void PinManager::loadPatterns() {
    const QByteArray stored = settings_.data(QString::fromLatin1(patternsStorageKey));
    if (stored.isEmpty()) {
        pinnedPatterns_.clear();
        return;
    }
    // An unreadable value is left in place; the next save replaces it.
    pinnedPatterns_ = PinnedPattern::listFromJsonText(stored).value_or(QList<PinnedPattern>());
}

void PinManager::restorePatternsInCore() {
    for (const PinnedPattern& pattern : pinnedPatterns_) {
        std::string json;
        try {
            json = pattern.toJson().dump();
        } catch (const nlohmann::json::exception&) {
            continue; // a pattern that cannot be written is skipped, the others still go
        }
        ostrevo_restore_pattern(json.c_str());
    }
}

void PinManager::savePatterns() {
    std::string json;
    try {
        json = PinnedPattern::listToJson(pinnedPatterns_).dump();
    } catch (const nlohmann::json::exception&) {
        return; // keep the previous stored value
    }
    settings_.setValue(QString::fromLatin1(patternsStorageKey), QByteArray::fromStdString(json));
}
