#include "Breakpoints/PausedResponseMapLocalSheet.h"

namespace {

PausedResponseMapLocalSheet& slot() {
    static PausedResponseMapLocalSheet sheet;
    return sheet;
}

} // namespace

void setPausedResponseMapLocalSheet(PausedResponseMapLocalSheet sheet) {
    slot() = std::move(sheet);
}

const PausedResponseMapLocalSheet& pausedResponseMapLocalSheet() {
    return slot();
}
