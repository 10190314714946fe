// Precompiled as well for every test binary.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
