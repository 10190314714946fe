// Precompiled as well for the targets that build JSON answers: the automation
// layer, the front end, the developer tool and their tests.
#pragma once

#include <nlohmann/json.hpp>
