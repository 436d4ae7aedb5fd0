// The precompiled header of the test programs: the common one and GoogleTest.
#include "common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
