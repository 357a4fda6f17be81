#include "console/sound/sound_report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veldo {

std::string sound_report_path(const char* value) {
  constexpr std::size_t kMaxLength = 4096;
  if (value == nullptr || *value == '\0') return "";
  const std::string path(value);
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("._/-", c) != nullptr);
  };
  if (path.size() > kMaxLength || !std::all_of(path.begin(), path.end(), plain)) return "";
  if (path.back() == '/') return "";
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t to = std::min(path.find('/', from), path.size());
    if (path.compare(from, to - from, "..") == 0) return "";
    from = to + 1;
  }
  return path;
}

bool write_sound_report(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == text.size();
}

}  // namespace veldo
