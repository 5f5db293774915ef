#include "Traffic/TrafficEntriesStore.h"

#include "Platform/KeptUntilExit.h"

TrafficEntriesStore::~TrafficEntriesStore() {
    Platform::KeptUntilExit::keep(std::move(entries_));
}
