#include "driver/process_path.h"

#include "recognition/chain.h"

namespace firmname {

void process_path(const platform::NativeChar* source_path) {
  NameBuffer new_name;
  {
    platform::LoadedFile file;
    if (!platform::load_regular_file(source_path, file)) return;
    if (!classify_content(file.content(), source_path, new_name)) return;
  }  // The content is released, and the file was closed, before the move.
  if (is_empty(new_name)) return;
  platform::move_without_replacing(source_path, c_str(new_name));
}

}  // namespace firmname
