#pragma once

#include "Platform/RuleFile.h"

#include <cerrno>
#include <optional>

// Every atomic write fails (a full disk) while one lives.
class FullDisk {
public:
    FullDisk() {
        Platform::RuleFile::setFaultForTesting(
            Platform::RuleFile::WriteFault{Platform::RuleFile::WriteStep::write, ENOSPC});
    }
    ~FullDisk() { Platform::RuleFile::setFaultForTesting(std::nullopt); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
};
