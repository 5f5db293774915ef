#include "Traffic/SharedText.h"

SharedText::SharedText(const QString& text) {
    if (!text.isNull()) {
        box_ = new Box(QString(text));
    }
}

SharedText::SharedText(QString&& text) {
    if (!text.isNull()) {
        box_ = new Box(std::move(text));
    }
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
    if (box_ != other.box_) {
        other.retain();
        release();
        box_ = other.box_;
    }
    return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
    if (this != &other) {
        release();
        box_ = std::exchange(other.box_, nullptr);
    }
    return *this;
}

SharedText SharedText::boxed(QString text) {
    SharedText shared;
    shared.box_ = new Box(std::move(text));
    return shared;
}

const QString& SharedText::nullText() {
    static const QString text;
    return text;
}

void SharedText::release() noexcept {
    if (box_ && box_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete box_;
    }
    box_ = nullptr;
}
