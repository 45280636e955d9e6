#pragma once
// Golden files: committed results that tests compare with, rewritten with TUVANE_UPDATE_GOLDEN=1.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testenv {

// tests/golden/<file> of the source tree.
inline std::filesystem::path GoldenPath(const std::string& file) {
  return std::filesystem::path(TUVANE_SOURCE_DIR) / "tests" / "golden" / file;
}

// Whether the goldens are being written instead of compared.
inline bool UpdatingGoldens() {
  const char* v = std::getenv("TUVANE_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

}  // namespace testenv
