#include "rules/RequestView.h"

#include "rulematch/Text.h"

namespace ostrevo::core::rules {} // namespace ostrevo::core::rules
