#pragma once

#include <cstdint>

namespace qel {
namespace Common {

using Int32 = std::int32_t;
using UInt32 = std::uint32_t;
using Int64 = std::int64_t;
using UInt64 = std::uint64_t;

}  // namespace Common
}  // namespace qel
