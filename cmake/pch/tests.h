// Precompiled for the test executables: the common headers and the test framework.
#pragma once

#include "common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
