// libFuzzer target: arbitrary bytes, split at points the input chooses, through both directions of a frame
// record and its JSON. The record must always serialise to valid JSON.
#include "ws/ConnectionRecord.h"
#include "ws/FrameRecorder.h"
#include "ws/SnapshotJson.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

using namespace ostrevo::core::ws;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks the chunk size, the second the direction pattern.
    const std::size_t chunk = std::size_t(data[0] % 64) + 1;
    const std::uint8_t pattern = data[1];
    data += 2;
    size -= 2;
    auto record = std::make_shared<ConnectionRecord>(0, 64, 1 << 20);
    FrameRecorder up(record, Direction::clientToServer);
    FrameRecorder down(record, Direction::serverToClient);
    for (std::size_t at = 0, n = 0; at < size; at += chunk, ++n) {
        const std::size_t len = std::min(chunk, size - at);
        ((pattern >> (n % 8)) & 1 ? down : up).feed(data + at, len);
    }
    const std::string json = serializeSnapshot("e1", record->copy());
    if (!nlohmann::json::accept(json))
        std::abort();
    return 0;
}
