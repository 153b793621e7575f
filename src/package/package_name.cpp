#include "package/package_name.h"

namespace firmname {

void write_package_name(NameBuffer& out, NativeView stem, StemOrigin origin, const VariantLabel& label,
                        std::string_view extension) {
  clear(out);
  if (origin == StemOrigin::content && !is_bare_file_name(stem)) return;
  if (!append(out, stem) || !append_ascii(out, ".") || !append_ascii(out, label.view()) ||
      !append_ascii(out, extension)) {
    clear(out);
  }
}

}  // namespace firmname
