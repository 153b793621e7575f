// Fuzz target: the two name sources on their own. The descriptor reader
// takes the input as a whole content. The revision scanner takes it as the
// tail of a content just past the scan start, laid so that the content ends
// where its allocation ends: a read past the content lands outside it. Both
// run once more in steps, as the image rule runs them, to ends that the
// input's first byte sets; the steps must give the same names. The
// descriptor is read once more in parts, as a large content is, of a size
// the input's last byte sets, and the revision scan once more from a later
// row, as a part starts. Each must also find what its reading written out
// step by step finds. Each input runs in one of the instruction sets the
// processor has, by its length, so every set's scans meet the references.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "descriptor_reference.h"
#include "input_set.h"
#include "part_runners.h"
#include "revision_reference.h"
#include "sources/descriptor.h"
#include "sources/name_search.h"
#include "sources/revision.h"

namespace {

using namespace firmname;

// Tails beyond this are cut; libFuzzer runs with -max_len of this size.
constexpr std::size_t kMaxTail = 4096;

void write_model(std::span<char, kModelFieldSize> model, std::string_view name) {
  std::fill(model.begin(), model.end(), '\0');
  std::copy(name.begin(), name.end(), model.begin());
}

// Stands in for models.ini: a short name, an empty region code's entry and
// a model of the longest length a field holds.
void fuzz_lookup(std::string_view region_code, std::span<char, kModelFieldSize> model) {
  if (region_code == "YY") return write_model(model, "Phone7");
  if (region_code.empty()) return write_model(model, "Blank");
  if (region_code == "LL") return write_model(model, std::string_view("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
  write_model(model, "");
}

void check_name(const NameBuffer& out) {
  if (out.length >= out.units.size() || out.units[out.length] != 0 || out.wide_length > NameBuffer::kMaxWideLength) {
    std::abort();
  }
}

bool same_text(const NameBuffer& a, const NameBuffer& b) { return text_of(a) == text_of(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test::choose_set_for_input(size);
  NameBuffer descriptor;
  read_descriptor_name(Content{data, size}, descriptor);
  check_name(descriptor);
  const std::string expected_descriptor = test::reference_descriptor({reinterpret_cast<const char*>(data), size});
  NameBuffer expected_descriptor_name;
  if (!append_ansi(expected_descriptor_name,
                   {reinterpret_cast<const std::uint8_t*>(expected_descriptor.data()), expected_descriptor.size()})) {
    clear(expected_descriptor_name);
  }
  if (!same_text(expected_descriptor_name, descriptor)) std::abort();
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 200;

  DescriptorSearch descriptor_steps = start_descriptor_search(Content{data, size});
  for (std::size_t end = step; !continue_descriptor_search(descriptor_steps, end) && end < size;) end += step;
  NameBuffer stepped;
  write_descriptor_name(descriptor_steps, stepped);
  if (!same_text(stepped, descriptor)) std::abort();

  constexpr std::size_t kBlock = 64;
  const std::uint8_t last = size == 0 ? 0 : data[size - 1];
  for (const PartRunner run : {test::in_order, test::last_first}) {
    NameBuffer in_parts;
    write_descriptor_name(search_names_in_parts(Content{data, size}, false, kBlock * (1 + last % 4), run).descriptor,
                          in_parts);
    if (!same_text(in_parts, descriptor)) std::abort();
  }

  static std::uint8_t* const buffer = static_cast<std::uint8_t*>(std::calloc(kRevisionScanStart + kMaxTail, 1));
  static std::size_t previous_tail = 0;
  if (buffer == nullptr) std::abort();
  std::uint8_t* const end = buffer + kRevisionScanStart + kMaxTail;
  const std::size_t tail = std::min(size, kMaxTail);
  // Bytes of a longer earlier tail now lie before the scan start; cleared
  // so that every input runs on the same content.
  if (previous_tail > tail) std::memset(end - previous_tail, 0, previous_tail - tail);
  previous_tail = tail;
  if (tail != 0) std::memcpy(end - tail, data, tail);

  NameBuffer revision;
  const RevisionOutcome outcome =
      scan_revision_name(Content{end - tail - kRevisionScanStart, kRevisionScanStart + tail}, revision, fuzz_lookup);
  check_name(revision);
  if ((outcome == RevisionOutcome::found) == is_empty(revision)) std::abort();

  const Content content{end - tail - kRevisionScanStart, kRevisionScanStart + tail};
  const test::Reference expected = test::reference_scan(content, fuzz_lookup);
  NameBuffer expected_name;
  if (!append_ansi(expected_name,
                   {reinterpret_cast<const std::uint8_t*>(expected.name.data()), expected.name.size()}) ||
      expected.outcome != outcome || !same_text(expected_name, revision)) {
    std::abort();
  }

  RevisionSearch revision_steps = start_revision_search(content);
  for (std::size_t end_at = kRevisionScanStart + step;
       !continue_revision_search(revision_steps, end_at) && end_at < content.size();) {
    end_at += step;
  }
  NameBuffer revision_stepped;
  if (write_revision_name(revision_steps, revision_stepped, fuzz_lookup) != outcome ||
      !same_text(revision_stepped, revision)) {
    std::abort();
  }

  // From a row of positions chosen by the input's last byte: what the scan
  // finds with the candidates before it made 0 bytes, which can start no
  // string and end none that starts after them.
  const std::size_t from_row = last % (tail / kBlock + 1) * kBlock;
  RevisionSearch revision_from = start_revision_search(content, kRevisionScanStart + from_row);
  continue_revision_search(revision_from, content.size());
  NameBuffer from_row_name;
  const RevisionOutcome from_row_outcome = write_revision_name(revision_from, from_row_name, fuzz_lookup);
  std::memset(end - tail, 0, from_row);
  NameBuffer rest_revision;
  const RevisionOutcome rest_outcome = scan_revision_name(content, rest_revision, fuzz_lookup);
  if (tail != 0) std::memcpy(end - tail, data, tail);
  if (from_row_outcome != rest_outcome || !same_text(from_row_name, rest_revision)) std::abort();
  return 0;
}
