// The library's path index and the reindexing of its tree.
//
// A descriptor's path is its name for a root, and the parent's path, a slash
// and its name below. The index maps XXH64 (seed 0) of each visible path to
// its descriptor. When a path is already held by another descriptor, its last
// component is numbered: "Fire/Smoke" becomes "Fire/Smoke.1", then ".2", ...
// (the descriptor's name is not changed). Paths are at most 511 characters;
// longer ones are cut, and a numbered candidate is cut before its suffix so
// that the suffix always fits.
#include "library/library_internal.h"

#include <cstdio>
#include <cstring>

#include "text/text_internal.h"

namespace {

constexpr uint32_t kPathCapacity = sizeof(emb_str512::data);  // 512

// Last occurrence of c in text[0, length), or null.
const char *last_of(const char *text, char c, uint32_t length) {
  for (uint32_t i = length; i > 0; --i)
    if (text[i - 1] == c) return text + i - 1;
  return nullptr;
}

// Characters of a descriptor's name: up to its size field and its first NUL.
uint32_t name_length(const emb_effect_descriptor *d) { return uint32_t(strnlen(d->name.data, d->name.length())); }

uint64_t hash_text(const char *text, uint32_t length) { return emb_Hash(nullptr, text, length, 0); }

// Stores text[0, length) as the descriptor's path (cut to 511 characters) and
// its hash; returns the stored length.
uint32_t store_path(emb_effect_descriptor *d, const char *text, uint32_t length) {
  if (length > kPathCapacity - 1) length = kPathCapacity - 1;
  if (text != d->path.data) std::memmove(d->path.data, text, length);
  std::memset(d->path.data + length, 0, kPathCapacity - length);
  d->path.size = length + 1;
  d->path_hash = hash_text(d->path.data, length);
  return length;
}

bool held_by_other(const emb_effect_library *library, uint64_t hash, const emb_effect_descriptor *d) {
  emb_effect_descriptor *const *holder = library->path_index.Find(hash);
  return holder && *holder != d;
}

// Writes stem[0, stem_length) followed by ".number" into out (capacity bytes),
// cutting the stem so that the suffix fits. Returns the length written.
uint32_t numbered(char *out, uint32_t capacity, const char *stem, uint32_t stem_length, uint32_t number) {
  char suffix[16];
  const int suffix_length = std::snprintf(suffix, sizeof suffix, ".%u", number);
  const uint32_t room = capacity - 1 - uint32_t(suffix_length);
  const uint32_t kept = stem_length < room ? stem_length : room;
  std::memmove(out, stem, kept);
  std::memcpy(out + kept, suffix, size_t(suffix_length) + 1);
  return kept + uint32_t(suffix_length);
}

// Numbers the last component of d's path until no other descriptor holds it.
void make_path_unique(emb_effect_library *library, emb_effect_descriptor *d) {
  const uint32_t length = d->path.length();
  char stem[kPathCapacity];
  const char *slash = last_of(d->path.data, '/', length);
  const uint32_t directory = slash ? uint32_t(slash - d->path.data) + 1 : 0;
  std::memcpy(stem, d->path.data, directory);
  const uint32_t base =
      emb__unique_name_base(stem + directory, kPathCapacity - directory, d->path.data + directory, length - directory);
  const uint32_t stem_length = directory + base;
  char candidate[kPathCapacity];
  for (uint32_t number = 1;; ++number) {
    const uint32_t n = numbered(candidate, kPathCapacity, stem, stem_length, number);
    if (!held_by_other(library, hash_text(candidate, n), d)) {
      store_path(d, candidate, n);
      return;
    }
  }
}

// Indexes d under the path already stored in it (made unique when another
// descriptor holds it) and then its visible children.
void index_subtree(emb_effect_library *library, emb_effect_descriptor *d) {
  if (held_by_other(library, d->path_hash, d)) make_path_unique(library, d);
  library->path_index.Insert(d->path_hash, d);

  const uint32_t length = d->path.length();
  for (emb_effect_descriptor *child : d->children) {
    if (!emb__is_descriptor(child) || (child->property_flags & embPropertyFlag_hidden)) continue;
    // The child's path is assembled in place: parent path, '/', name.
    char *text = child->path.data;
    std::memcpy(text, d->path.data, length);
    uint32_t n = length;
    if (n < kPathCapacity - 1) text[n++] = '/';
    const uint32_t name = name_length(child);
    const uint32_t take = name < kPathCapacity - 1 - n ? name : kPathCapacity - 1 - n;
    std::memmove(text + n, child->name.data, take);
    store_path(child, text, n + take);
    index_subtree(library, child);
  }
}

}  // namespace

uint32_t emb__unique_name_base(char *out, uint32_t capacity, const char *text, uint32_t length) {
  if (capacity == 0) return 0;
  const char *dot = last_of(text, '.', length);
  uint32_t base = dot && dot != text ? uint32_t(dot - text) : length;
  if (base > capacity - 1) base = capacity - 1;
  std::memmove(out, text, base);
  out[base] = 0;
  return base;
}

void emb__add_path_to_index(emb_effect_library *library, emb_effect_descriptor *descriptor, const char *path) {
  if (!library || !emb__is_descriptor(descriptor)) return;
  if (!path) path = "";
  if (path != descriptor->path.data) {
    store_path(descriptor, path, uint32_t(strnlen(path, kPathCapacity)));
  } else {
    descriptor->path_hash = hash_text(descriptor->path.data, descriptor->path.length());
  }
  index_subtree(library, descriptor);
}

void emb__update_library_path_index(emb_effect_library *library) {
  if (!library) return;
  library->path_index.Clear();
  for (emb_effect_descriptor *root : library->roots) {
    if (!emb__is_descriptor(root) || (root->property_flags & embPropertyFlag_hidden)) continue;
    store_path(root, root->name.data, name_length(root));
    index_subtree(library, root);
  }
}

void emb__unique_root_name(emb_str64 *out, const emb_vector<emb_effect_descriptor *> *roots, const char *name) {
  constexpr uint32_t kNameCapacity = sizeof(emb_str64::data);  // 64
  if (!name) name = "";
  char base[kNameCapacity];
  const uint32_t base_length =
      emb__unique_name_base(base, kNameCapacity, name, uint32_t(strnlen(name, kNameCapacity - 1)));
  char candidate[kNameCapacity];
  std::memcpy(candidate, base, base_length + 1);
  uint32_t number = 0;
  bool clash = true;
  while (clash) {
    clash = false;
    for (const emb_effect_descriptor *root : *roots) {
      if (!emb__is_descriptor(root) || (root->property_flags & embPropertyFlag_hidden)) continue;
      if (emb__names_match(root->name.data, candidate)) {
        numbered(candidate, kNameCapacity, base, base_length, ++number);
        clash = true;
        break;
      }
    }
  }
  out->Set(candidate);
}

void emb__make_root_path_unique(emb_effect_descriptor *root) {
  if (!emb__is_descriptor(root) || (root->property_flags & embPropertyFlag_hidden)) return;
  emb_effect_library *library = root->library;
  if (!library) return;
  const uint64_t hash = hash_text(root->path.data, root->path.length());
  if (held_by_other(library, hash, root)) {
    emb_str64 unique;
    emb__unique_root_name(&unique, &library->roots, root->name.data);
    store_path(root, unique.data, unique.length());
  } else {
    root->path_hash = hash;
  }
  index_subtree(library, root);
}

void emb__reindex_children(emb_effect_descriptor *descriptor) {
  if (!emb__is_descriptor(descriptor)) return;
  for (uint32_t i = 0; i < descriptor->children.size; ++i) {
    emb_effect_descriptor *child = descriptor->children.data[i];
    if (!emb__is_descriptor(child)) continue;
    child->index = i;
    child->parent = descriptor;
    emb__reindex_children(child);
  }
}

void emb__reindex_library(emb_effect_library *library) {
  if (!library) return;
  for (uint32_t i = 0; i < library->roots.size; ++i) {
    emb_effect_descriptor *root = library->roots.data[i];
    if (!emb__is_descriptor(root)) continue;
    root->index = i;
    root->parent = nullptr;
    emb__reindex_children(root);
  }
}

emb_effect_descriptor *emb_GetEffectFromPath(emb_effect_library *library, const char *path) {
  if (!library || !path) return nullptr;
  emb_effect_descriptor *const *found = library->path_index.Find(hash_text(path, uint32_t(std::strlen(path))));
  return found ? *found : nullptr;
}

bool emb_IsValidEffectPath(emb_effect_library *library, const char *path) {
  return emb_GetEffectFromPath(library, path) != nullptr;
}
