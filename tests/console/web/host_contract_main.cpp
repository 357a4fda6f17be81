// The host contract on the browser host: the same checks as the native tests, built with
// Emscripten and run in a page by web/test/host_contract.mjs, which reads the results.
#include <emscripten.h>

#include <string>

#include "console/host_contract.hpp"
#include "console/web/web_host.hpp"

// The page's side (web/test/host_contract.mjs): key events as the user's, and the results.
// clang-format off
EM_JS(void, contract_type, (const char* letters, double after_ms), {
  Module.hostContract.type(UTF8ToString(letters), after_ms);
});
EM_JS(void, contract_result, (const char* name, const char* failures), {
  Module.hostContract.result(UTF8ToString(name), UTF8ToString(failures));
});
EM_JS(void, contract_done, (), { Module.hostContract.done = true; });
// The tones that reached the page, kept by it as [start, end, frequency] in model cycles.
EM_JS(int, contract_tone_count, (), { return Module.hostContract.tones.length; });
// Whether row `row` of the canvas, as drawn, starts with `text`.
EM_JS(int, contract_shows, (int row, const char* text), {
  return Module.hostContract.shows(row, UTF8ToString(text)) ? 1 : 0;
});
EM_JS(double, contract_tone_field, (int i, int field), { return Module.hostContract.tones[i][field]; });
// clang-format on

namespace veldo::contract {
namespace {

class WebDriver final : public Driver {
 public:
  Host& host() override { return host_; }
  void type(std::string_view letters) override { contract_type(std::string(letters).c_str(), 0); }
  void type_after(std::chrono::milliseconds after, std::string_view letters) override {
    contract_type(std::string(letters).c_str(), static_cast<double>(after.count()));
  }
  // The page's events run only while the program sleeps.
  void pause(std::chrono::milliseconds how_long) override { emscripten_sleep(static_cast<unsigned>(how_long.count())); }
  // The page draws as it is presented.
  bool shows(int row, std::string_view text, std::chrono::milliseconds) override {
    return contract_shows(row, std::string(text).c_str()) != 0;
  }
  std::vector<ToneSpan> tones_heard() override {
    std::vector<ToneSpan> out;
    const auto field = [](int i, int f) { return static_cast<std::int64_t>(contract_tone_field(i, f)); };
    for (int i = 0; i < contract_tone_count(); ++i)
      out.push_back({Cycles{field(i, 0)}, Cycles{field(i, 1)}, static_cast<int>(field(i, 2))});
    return out;
  }

 private:
  web::WebHost host_;
};

}  // namespace
}  // namespace veldo::contract

int main() {
  using namespace veldo::contract;
  for (const NamedCheck& c : kChecks) {
    WebDriver driver;
    Failures failures;
    c.check(driver, failures);
    std::string text;
    for (const std::string& f : failures) text += f + "\n";
    contract_result(c.name, text.c_str());
  }
  contract_done();
  return 0;
}
