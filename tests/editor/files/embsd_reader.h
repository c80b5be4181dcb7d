// A reader of ".embsd" sprite-data packages, written from the format's
// layout and not from the editor's writer: the package header and inventory
// (every entry's data in order after the 64-byte header) and the grammar of
// "data.txt" (block codes, then its lines in their order).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace embsd {

// --- A reader of the package format.

struct PackageFile {
  // Becomes true only when the inventory ends exactly at the end of the file. After an early
  // return the other members may hold the entries read so far, so check this first.
  bool ok = false;
  uint32_t file_version = 0;
  uint64_t caller_value = 0;
  std::vector<std::string> order;  // entry names in inventory order
  // Name to raw data. A repeated name would keep its last data here but appear twice in order.
  std::map<std::string, std::string> entries;
};

// Copies the value out because names of any length leave the numbers behind them unaligned. A read
// past the end gives zero, so a cut-off inventory shows up in ReadPackage as a name length of 0
// and is refused.
template <class T>
inline T Read(const std::string &bytes, uint64_t at) {
  T value{};
  if (at + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// A file that cannot be opened yields no bytes and fails the size check like one that is too
// short, so a missing package is reported through ok as well.
inline PackageFile ReadPackage(const std::string &path) {
  PackageFile p;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 64 || bytes.compare(0, 4, "EMB!") != 0) return p;
  p.file_version = Read<uint32_t>(bytes, 4);
  const uint64_t inventory = Read<uint64_t>(bytes, 16);
  p.caller_value = Read<uint64_t>(bytes, 24);
  if (inventory + 8 > bytes.size() || bytes.compare(inventory, 4, "INV!") != 0) return p;
  const uint32_t count = Read<uint32_t>(bytes, inventory + 4);
  uint64_t at = inventory + 8;
  uint64_t expected_offset = 64;  // entry data follows the header with no padding
  for (uint32_t i = 0; i < count; ++i) {
    // An entry is a 4-byte name length that counts the closing NUL, the name, then an 8-byte size
    // and an 8-byte offset. For "data.txt" the length is 9 and the entry takes 4 + 9 + 16 = 29
    // bytes.
    const uint32_t length = Read<uint32_t>(bytes, at);
    if (length == 0 || at + 4 + length + 16 > bytes.size() || bytes[at + 4 + length - 1] != '\0') return p;
    const std::string name = bytes.substr(at + 4, length - 1);
    const uint64_t size = Read<uint64_t>(bytes, at + 4 + length);
    const uint64_t offset = Read<uint64_t>(bytes, at + 4 + length + 8);
    // Data must follow in inventory order without gaps: after a first entry of 100 bytes at 64,
    // the second has to start at 164.
    if (offset != expected_offset || offset + size > inventory) return p;
    expected_offset += size;
    p.order.push_back(name);
    p.entries[name] = bytes.substr(offset, size);
    at += 4 + length + 16;
  }
  p.ok = at == bytes.size();
  return p;
}

// "data.txt" read by its grammar.
struct TextFrame {
  // These arrays have no initial values, so create a frame with braces, as ParseDataText does, to
  // start from zeros.
  uint32_t index_offset[4], sprite_count[4], total_sprites;
  float min_corner[3], max_corner[3];
};
struct TextEffect {
  std::map<std::string, std::string> values;
  std::vector<TextFrame> frames;
  // Only the number of such blocks is kept, not what they contain.
  uint32_t ribbon_frames = 0, frame_values = 0;
};
struct TextEmitter {
  std::map<std::string, std::string> values;
};
struct DataText {
  bool ok = false;
  // Set together with a false ok; the effects and emitters completed before the failure stay in
  // the lists.
  std::string error;
  std::vector<TextEffect> effects;
  std::vector<TextEmitter> emitters;
  std::vector<std::string> images;
};

// Reads "sprite_count,1,2,3,4" as four numbers. A line with another label gives an empty list,
// which the caller's check for four entries turns into an error. An item that is not a number
// makes stoul throw.
inline std::vector<uint32_t> Numbers(const std::string &line, const char *label) {
  std::vector<uint32_t> out;
  if (line.rfind(std::string(label) + ",", 0) != 0) return out;
  std::stringstream s(line.substr(std::strlen(label) + 1));
  std::string item;
  while (std::getline(s, item, ',')) out.push_back(uint32_t(std::stoul(item)));
  return out;
}

// Walks the lines once with a single cursor, i, that the helpers below share and move forward. The
// grammar has a fixed order, so a missing, extra or swapped line ends the parse with an error. The
// EXPECT checks mark the running test as failed but do not stop the parse.
inline DataText ParseDataText(const std::string &text) {
  DataText d;
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\0'), std::string::npos) << "no terminating NUL";
  size_t i = 0;
  auto fail = [&](const std::string &why) {
    d.error = why + " at line " + std::to_string(i + 1) + ": " + (i < lines.size() ? lines[i] : "(end)");
    return d;
  };
  // Past the end this keeps returning an empty line, so a cut-off text fails at the next key. That
  // line is static because the helper returns a reference, which must outlive the call.
  auto next = [&]() -> const std::string & {
    static const std::string empty;
    return i < lines.size() ? lines[i++] : empty;
  };
  // Moves on only when the whole line is the code in decimal, for example "16776979" for 0xFFFF13.
  // A line that does not match stays in place, which lets the loops below use this as their
  // condition and leaves the line for the next check or the error text.
  auto expect = [&](int code) { return i < lines.size() && lines[i] == std::to_string(code) ? (++i, true) : false; };
  // Takes the next line whether it fits or not, so it suits required keys and not optional ones.
  // The value is everything after the first "=", and may contain more of them.
  auto key_value = [&](std::map<std::string, std::string> *values, const char *key) {
    const std::string &line = next();
    const std::string prefix = std::string(key) + "=";
    if (line.rfind(prefix, 0) != 0) return false;
    (*values)[key] = line.substr(prefix.size());
    return true;
  };
  // The order is part of the check, since the keys are matched one line at a time.
  const char *effect_keys[] = {"name",
                               "path_hash",
                               "frames_after_compression",
                               "real_frames",
                               "frame_count",
                               "animation_length_in_time",
                               "total_sprites",
                               "total_memory_for_sprites",
                               "start_offset",
                               "total_ribbons",
                               "total_memory_for_ribbons",
                               "ribbon_start_offset",
                               "ribbon_segment_start_offset",
                               "ribbon_property_start",
                               "ribbon_property_count",
                               "flags",
                               "animation_flags"};
  while (expect(0xFFFF13)) {
    TextEffect effect;
    for (const char *key : effect_keys)
      if (!key_value(&effect.values, key)) return fail(std::string("effect key ") + key);
    while (expect(0xFFFF15)) {
      TextFrame frame{};
      if (!expect(0xFFFF17)) return fail("frame layers");
      std::vector<uint32_t> offsets = Numbers(next(), "index_offset");
      std::vector<uint32_t> counts = Numbers(next(), "sprite_count");
      // Checked before the copies, which would otherwise overrun or only partly fill the arrays of
      // four.
      if (offsets.size() != 4 || counts.size() != 4) return fail("four layers");
      std::copy(offsets.begin(), offsets.end(), frame.index_offset);
      std::copy(counts.begin(), counts.end(), frame.sprite_count);
      if (!expect(0xFFFF18)) return fail("frame layers end");
      std::map<std::string, std::string> v;
      if (!key_value(&v, "total_sprites") || !key_value(&v, "min_corner") || !key_value(&v, "max_corner"))
        return fail("frame values");
      frame.total_sprites = uint32_t(std::stoul(v["total_sprites"]));
      // A count below 3 means a coordinate is missing or unreadable; without the check it would
      // silently stay zero.
      if (std::sscanf(v["min_corner"].c_str(), "%f,%f,%f", &frame.min_corner[0], &frame.min_corner[1],
                      &frame.min_corner[2]) != 3 ||
          std::sscanf(v["max_corner"].c_str(), "%f,%f,%f", &frame.max_corner[0], &frame.max_corner[1],
                      &frame.max_corner[2]) != 3)
        return fail("corners");
      if (!expect(0xFFFF16)) return fail("frame end");
      effect.frames.push_back(frame);
    }
    // The three keys must be present in this order, but their values are dropped with v.
    while (expect(0xFFFF1F)) {
      std::map<std::string, std::string> v;
      if (!key_value(&v, "index_offset") || !key_value(&v, "ribbon_count") || !key_value(&v, "captured_offset") ||
          !expect(0xFFFF20))
        return fail("ribbon frame");
      ++effect.ribbon_frames;
    }
    while (expect(0xFFFF21)) {
      // The one line between the two codes is skipped without a look at its content.
      next();
      if (!expect(0xFFFF22)) return fail("frame value");
      ++effect.frame_values;
    }
    if (!expect(0xFFFF14)) return fail("effect end");
    d.effects.push_back(effect);
  }
  // Emitters form one list after all the effects and are not nested in them.
  while (expect(0xFFFF02)) {
    TextEmitter emitter;
    for (const char *key : {"animation_frames", "flags", "handle", "start_frame_index", "color_ramp_index"})
      if (!key_value(&emitter.values, key)) return fail(std::string("emitter key ") + key);
    if (!expect(0xFFFF03)) return fail("emitter end");
    d.emitters.push_back(emitter);
  }
  if (!expect(0xFFFF06)) return fail("images");
  while (i < lines.size() && lines[i] != std::to_string(0xFFFF07)) d.images.push_back(next());
  // The images end either at this code or at the end of the text, and the second case fails here.
  if (!expect(0xFFFF07) || !expect(0xFFFF0C)) return fail("images end");
  // Anything after the final code is an error, so a writer that adds lines at the end is noticed.
  if (i != lines.size()) return fail("trailing lines");
  d.ok = true;
  return d;
}

}  // namespace embsd
