// The headers nearly every test includes, compiled once for all of them
// (the build makes it the precompiled header of every test). A test still
// includes what it uses itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
