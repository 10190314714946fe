// Precompiled as well for the engine and the targets above it: the session
// and the edit operation, whose variant of over a hundred kinds most of
// their sources would otherwise instantiate again.
#pragma once

#include "engine/edit_op.hpp"
#include "engine/session.hpp"
