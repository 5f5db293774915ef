// A response's status code and reason phrase as the stages change them.
#pragma once

#include <string>

namespace ostrevo::core::pipeline {

struct StatusLine {
    int code = 200;
    std::string reason;
};

} // namespace ostrevo::core::pipeline
