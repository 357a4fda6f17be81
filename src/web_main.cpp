// veldo in a web page: the same program on the browser host, which runs a simulated copy of
// it to know the tones ahead.
#include <emscripten.h>

#include <string>

#include "console/web/web_host.hpp"
#include "elements/digit_font.hpp"
#include "flow/run.hpp"

// clang-format off
// The big digits' font, glyph 1 (the digit 1) to glyph 10 (the digit 0), 16 rows of 18 codes
// each, so that the page's text mirror reads the big numbers out as numbers.
EM_JS(void, veldo_page_digit_font, (const char* codes, int size), {
  Module.veldoPage.digitFont(HEAPU8.slice(codes, codes + size));
});
// clang-format on

int main() {
  veldo::web::WebHost host{veldo::web::CueForecast{[](veldo::Host& copy) { veldo::run_program(copy); }}};
  std::string font;
  for (int glyph = 1; glyph <= 10; ++glyph)
    for (int row = 1; row <= veldo::kGlyphRows; ++row) font.append(veldo::glyph_row(glyph, row));
  veldo_page_digit_font(font.data(), static_cast<int>(font.size()));
  const int status = veldo::run_program(host);
  host.ended(status);
  return status;
}
