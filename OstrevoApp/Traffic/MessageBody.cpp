#include "Traffic/MessageBody.h"

MessageBody::MessageBody(const QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        box_ = new Box(QByteArray(bytes));
    }
}

MessageBody::MessageBody(QByteArray&& bytes) {
    if (!bytes.isEmpty()) {
        box_ = new Box(std::move(bytes));
    }
}

MessageBody& MessageBody::operator=(const MessageBody& other) noexcept {
    if (box_ != other.box_) {
        other.retain();
        release();
        box_ = other.box_;
    }
    return *this;
}

MessageBody& MessageBody::operator=(MessageBody&& other) noexcept {
    if (this != &other) {
        release();
        box_ = std::exchange(other.box_, nullptr);
    }
    return *this;
}

const QByteArray& MessageBody::nullBytes() {
    static const QByteArray bytes;
    return bytes;
}

void MessageBody::release() noexcept {
    if (box_ && box_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete box_;
    }
    box_ = nullptr;
}
