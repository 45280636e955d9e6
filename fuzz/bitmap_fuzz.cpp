// Fuzz target: the BMP decoder over arbitrary bytes.
//
// Checks: a file is either refused as an invalid picture, naming it, or decoded into a surface of
// width x height pixels whose words hold colour bits only.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "vcl/graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    const vcl::TSurface s = vcl::DecodeBitmap(bytes, "fuzz.bmp");
    FUZZ_CHECK(s.width() > 0 && s.height() > 0);
    FUZZ_CHECK(s.data().size() == static_cast<std::size_t>(s.width()) * static_cast<std::size_t>(s.height()));
    for (const std::uint32_t p : s.data()) FUZZ_CHECK((p & 0xFF000000u) == 0);
  } catch (const vcl::EInvalidGraphic& e) {
    FUZZ_CHECK(e.Message().find("\"fuzz.bmp\"") != std::string::npos);
  }
  return 0;
}
