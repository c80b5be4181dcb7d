// Collision-free file names.
#include <cstring>

#include "files/files_internal.h"
#include "text/text_internal.h"

// Finds a file name that repeats no entry of a list of used names, ignoring ASCII case. Each
// candidate is formatted within the string's capacity and counted against the list, and a taken
// one is followed by a longer suffix until one is free. The chosen name joins the list, so later
// calls with the same list avoid it.
uint32_t emb__count_name_matches(const emb_vector<emb_str256> *names, const char *name) {
  if (!names) return 0;
  uint32_t count = 0;
  for (const emb_str256 &entry : *names)
    if (emb__names_match(entry.data, name)) ++count;
  return count;
}

namespace {

// Formats base + suffix + extension, shortening the base (and, for an absurdly
// long extension, the extension) so that the suffix always survives.
void candidate(emb_str256 *out, const char *base, size_t base_length, const char *suffix, const char *extension) {
  constexpr size_t room = emb_str256::capacity - 1;
  size_t suffix_length = strlen(suffix);
  size_t extension_length = strlen(extension);
  // The suffix is never cut, since it tells candidates apart; the extension gives way to it, and
  // the base gets what remains.
  if (extension_length > room - suffix_length) extension_length = room - suffix_length;
  size_t base_room = room - suffix_length - extension_length;
  if (base_length > base_room) base_length = base_room;
  out->Setf("%.*s%s%.*s", static_cast<int>(base_length), base, suffix, static_cast<int>(extension_length), extension);
  if (out->size == 0) out->Set("");
}

}  // namespace

bool emb__make_unique_file_name(const emb_str256 *base, const char *extension, uint32_t hash, bool with_hash,
                                emb_vector<emb_str256> *used, emb_str256 *result) {
  const char *stem = base ? base->data : "";
  size_t stem_length = strnlen(stem, emb_str256::capacity - 1);
  if (!extension) extension = "";
  char suffix[32];
  uint32_t counter;
  if (with_hash) {
    snprintf(suffix, sizeof suffix, "_%08x", hash);
    counter = 1;
  } else {
    suffix[0] = 0;
    counter = 0;
  }
  candidate(result, stem, stem_length, suffix, extension);
  // With base "tree", ".png" and hash 0x1a, the tries are "tree.png", "tree_0000001a.png", then
  // "tree_0000001a_1.png".
  while (used && used->size > 0 && emb__count_name_matches(used, result->data) != 0) {
    if (counter == 0) {
      snprintf(suffix, sizeof suffix, "_%08x", hash);
      counter = 1;
    } else {
      snprintf(suffix, sizeof suffix, "_%08x_%u", hash, counter);
      ++counter;
    }
    candidate(result, stem, stem_length, suffix, extension);
  }
  return !used || used->push_back(*result) != nullptr;
}
