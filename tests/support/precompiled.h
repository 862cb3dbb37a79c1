// The headers nearly every test file includes, compiled once per test
// program instead of once per file: GoogleTest and nlohmann's JSON alone
// take longer to read than most test files take to compile. A test file
// still includes what it uses; this only makes that cheaper.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
