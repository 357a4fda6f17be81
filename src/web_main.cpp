// veldo in a web page: the same program on the browser host.
#include "console/web/web_host.hpp"
#include "flow/run.hpp"

int main() {
  veldo::web::WebHost host;
  const int status = veldo::run_program(host);
  host.ended(status);
  return status;
}
