// How an engine is set up: where it listens, where its data lives, what it trusts upstream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrevo::core {

struct EngineConfig {
    // Listening address; empty = every interface (dual stack), with the private-peer check.
    std::string bindAddress;
    // When set, replaces the port given to init; 0 = ephemeral, read back once listening.
    std::optional<std::uint16_t> portOverride;
    // Data folder used when no rules path was given; empty = the usual fallbacks.
    std::filesystem::path dataDir;
    // PEM certificates added to the upstream trust anchors.
    std::string extraCaPem;
    // Memory the stored entries may take before further bodies go to the data folder's body file and the text
    // of finished entries to its entry file; unset = the smaller of 256 MiB and a quarter of the machine's memory.
    std::optional<std::size_t> bodyMemoryBudget;
    // The most the body file may hold, past which new bodies are not kept; unset = the smaller of 20 GB and a
    // quarter of the free space of the data folder's disk, taken when capture starts.
    std::optional<std::uint64_t> bodyFileLimit;
    // Tests: every client is taken to connect from this address (empty: its real one).
    std::string peerAddressOverride;

    // The product's configuration with the test variable OSTREVO_PORT and OSTREVO_BODY_MEMORY_BUDGET (bytes)
    // applied. OSTREVO_EXTRA_CA_FILE is read by init.
    static EngineConfig fromEnvironment();
};

} // namespace ostrevo::core
