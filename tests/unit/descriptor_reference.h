// The descriptor reading written out step by step, as described, for
// comparison with the fast reading on generated input.
#pragma once

#include <string>
#include <string_view>

namespace firmname::test {

inline constexpr std::string_view kDescriptorTags[4][2] = {{"<content-revision>", "</content-revision>"},
                                                           {"<phone-name>", "</phone-name>"},
                                                           {"<language-variant-name>", "</language-variant-name>"},
                                                           {"<content-number>", "</content-number>"}};

// Each element at its first opening tag whose first closing tag after it
// starts 1 to 31 bytes on, with no 0 byte before; the texts joined as the
// name, phone_revision_number_language, or empty when one is missing.
inline std::string reference_descriptor(std::string_view content) {
  std::string texts[4];
  for (int f = 0; f < 4; ++f) {
    const std::string_view opening = kDescriptorTags[f][0];
    for (std::size_t i = content.find(opening); i != std::string_view::npos; i = content.find(opening, i + 1)) {
      const std::size_t start = i + opening.size();
      const std::size_t close = content.find(kDescriptorTags[f][1], start);
      if (close == std::string_view::npos || close - start > 31 || close == start) continue;
      const std::string_view text = content.substr(start, close - start);
      if (text.find('\0') != std::string_view::npos) continue;
      texts[f] = std::string(text);
      break;
    }
    if (texts[f].empty()) return "";
  }
  return texts[1] + "_" + texts[0] + "_" + texts[3] + "_" + texts[2];
}

}  // namespace firmname::test
