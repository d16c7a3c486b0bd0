#pragma once

namespace qel {
namespace Common {

// The build's version text, set by the GLYPHWARD_VERSION cache entry.
const char* GetBuildVersion();

}  // namespace Common
}  // namespace qel
