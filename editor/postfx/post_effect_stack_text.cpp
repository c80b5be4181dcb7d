// The post-effect lines of "animation_profiles.txt": key types, writer and
// line appliers.
//
// Numbers are written through the runtime's formatters and read with the
// *_l parsers in the "C" locale, so a decimal-comma locale cannot change the
// text. Floats are written with nine significant digits, which read back
// every f32 exactly.
#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "keyvalue/keyvalue_internal.h"
#include "memory/memory_internal.h"
#include "postfx/post_effects.h"

namespace emb_editor {

namespace {

// The settings keys, in the order they are entered into the key map.
struct SettingKey {
  const char *key;
  // ReadPostEffectKey falls back on this type for keys it does not match by name, so a settings
  // key needs its own branch there; "fx" has its own in ReadPostEffectLine.
  uint32_t type;
};
constexpr SettingKey kSettingKeys[] = {
    {"fx", embValueType_string},
    {"enabled", embValueType_bool},
    {"invert", embValueType_bool},
    {"bloom_mip_count", embValueType_int},
    {"outline_placement", embValueType_int},
    {"outline_color", embValueType_color},
    {"edge_color", embValueType_color},
    {"palette", embValueType_string},
    {"palette_use_all", embValueType_bool},
    {"lift", embValueType_string},
    {"gamma", embValueType_string},
    {"gain", embValueType_string},
    {"shape", embValueType_uint64},
    {"shape_name", embValueType_string},
    {"shape_fit", embValueType_int},
    {"shape_channel", embValueType_int},
    {"shape_filter", embValueType_int},
    {"shape_flip", embValueType_int},
    {"image_placement", embValueType_int},
    {"image_blend", embValueType_int},
    {"image_tint", embValueType_color},
    {"light_auto", embValueType_bool},
};

// ---------------------------------------------------------------------------
// Number readers. Each takes the text at *p, skips leading blanks, and on
// success stores the number and moves *p past it; on failure *p is left.

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Stops at the terminating NUL, since NUL is not a blank, so an empty or all-blank text gives a
// pointer to its end.
const char *skip_blanks(const char *p) {
  while (is_blank(*p)) ++p;
  return p;
}

// A finite float. Infinities and NaN are not values any setting can hold.
bool read_float(const char **p, float *out) {
  const char *start = skip_blanks(*p);
  char *end = nullptr;
  locale_t c = emb__c_locale();
  // Without a C locale handle the parse falls back to strtof, which follows the process locale.
  float value = c ? strtof_l(start, &end, c) : std::strtof(start, &end);
  // An unmoved end means no number was there. A number too large for a float, such as "1e99",
  // comes back as infinity and is refused along with "inf" and "nan".
  if (end == start || !std::isfinite(value)) return false;
  *out = value;
  *p = end;
  return true;
}

// A signed decimal integer; values past the 32-bit range saturate.
bool read_int(const char **p, int32_t *out) {
  const char *start = skip_blanks(*p);
  const char *digits = start + ((*start == '-' || *start == '+') ? 1 : 0);
  // strtoll would report a text without digits as 0, the same as a real zero, so at least one
  // digit is required before it is called.
  if (*digits < '0' || *digits > '9') return false;
  char *end = nullptr;
  errno = 0;
  // On overflow strtoll returns its own largest or smallest value and still moves past all the
  // digits, so the two limits below cover that case too: "99999999999999999999" reads as
  // 2147483647.
  long long value = std::strtoll(start, &end, 10);
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *out = int32_t(value);
  *p = end;
  return true;
}

// An unsigned decimal integer of at most `maximum`; a sign or a number past
// the maximum cannot be read.
bool read_unsigned(const char **p, unsigned long long maximum, unsigned long long *out) {
  const char *start = skip_blanks(*p);
  if (*start == '+') ++start;
  // strtoull would accept "-1" and wrap it to the largest value, so the number has to begin with a
  // digit here.
  if (*start < '0' || *start > '9') return false;
  char *end = nullptr;
  // strtoull sets errno on failure but does not clear it on success, so a stale ERANGE from an
  // earlier call would reject a good number.
  errno = 0;
  unsigned long long value = std::strtoull(start, &end, 10);
  // The errno test is what catches overflow when maximum is UINT64_MAX, because value can never
  // exceed that.
  if (errno == ERANGE || value > maximum) return false;
  *out = value;
  *p = end;
  return true;
}

// Moves past one ',' (after optional blanks) when there is one.
void skip_comma(const char **p) {
  // Works on a copy so that *p stays put when no comma follows. The comma is therefore optional:
  // "1 2 3" reads like "1,2,3", while the second comma of "1,,3" makes the next number reader
  // fail.
  const char *q = skip_blanks(*p);
  if (*q == ',') *p = q + 1;
}

// Text after the number is ignored, so "12abc" gives 12. Callers clamp the result, which turns
// unreadable text into the setting's nearest allowed value to 0.
int32_t int_or_zero(const char *text) {
  int32_t value = 0;
  const char *p = text;
  return read_int(&p, &value) ? value : 0;
}

// Unlike int_or_zero, a number past the range gives 0 and does not saturate: "4294967295" is kept,
// "4294967296" becomes 0.
uint32_t uint_or_zero(const char *text) {
  unsigned long long value = 0;
  const char *p = text;
  return read_unsigned(&p, UINT32_MAX, &value) ? uint32_t(value) : 0u;
}

int32_t clamp_int(int32_t x, int32_t minimum, int32_t maximum) {
  return x < minimum ? minimum : (x > maximum ? maximum : x);
}

// A NaN would fail both comparisons and pass through unchanged; the values given here come from
// read_float, which refuses NaN, or are 0.
float clamp_float(float x, float minimum, float maximum) { return x < minimum ? minimum : (x > maximum ? maximum : x); }

// Any non-zero number sets the flag, "2" and "-1" included; text that is not a number, such as
// "true", clears it.
void set_flag(PostEffect *effect, uint32_t flag, const char *value) {
  if (int_or_zero(value) != 0)
    effect->flags |= flag;
  else
    effect->flags &= ~flag;
}

// "r,g,b" into a colour-balance triple: all three or nothing.
void read_triple(float destination[3], const char *value, float minimum, float maximum) {
  // Collected locally first, so a line that breaks off at the second or third number leaves the
  // destination as it was.
  float read[3];
  const char *p = value;
  for (int i = 0; i < 3; ++i) {
    if (!read_float(&p, &read[i])) return;
    skip_comma(&p);
  }
  for (int i = 0; i < 3; ++i) destination[i] = clamp_float(read[i], minimum, maximum);
}

// Unlike read_triple, this keeps the colours read before a bad entry: "1,2,x,4" gives a palette of
// two. An empty value gives an empty palette.
void read_palette(PostEffect *effect, const char *value) {
  // Entries past the count stay zero, as in a new effect, so that stacks that
  // differ only there compare equal.
  std::memset(effect->palette, 0, sizeof(effect->palette));
  effect->palette_count = 0;
  const char *p = value;
  // Looking past blanks for the end of the text lets a trailing comma or space end the list
  // normally; colours after the sixteenth are dropped.
  while (*skip_blanks(p) && effect->palette_count < kPostEffectPaletteMax) {
    unsigned long long colour = 0;
    if (!read_unsigned(&p, UINT32_MAX, &colour)) break;
    effect->palette[effect->palette_count++] = uint32_t(colour);
    skip_comma(&p);
  }
}

// "time,value,in,out,easing,flags": one node of the parameter's curve.
void read_node(PostEffect *effect, int32_t slot, const char *value, uint32_t *reset_mask) {
  // The type is used as an index without a check here. The caller has just obtained slot from
  // FindPostEffectParam, which gives -1 for a type outside the catalogue, so both indexes are
  // valid.
  const PostEffectParamInfo &param = kPostEffectCatalogue[effect->type].params[slot];
  // All fields are parsed before the curve or the mask is touched, so a malformed first node line
  // does not wipe the existing curve.
  float numbers[4];
  const char *p = value;
  for (int i = 0; i < 4; ++i) {
    if (!read_float(&p, &numbers[i])) return;
    skip_comma(&p);
  }
  int32_t easing = 0;
  if (!read_int(&p, &easing)) return;
  skip_comma(&p);
  unsigned long long flags = 0;
  // The flags field may be missing or unreadable and then counts as 0, whereas the four floats and
  // the easing are required.
  if (!read_unsigned(&p, UINT32_MAX, &flags)) flags = 0;

  PostEffectCurve &curve = effect->curves[slot];
  const uint32_t bit = 1u << slot;
  if (!(*reset_mask & bit)) {
    // The first node line of a parameter replaces whatever the curve held.
    *reset_mask |= bit;
    // Unused nodes must be zero because effects are compared byte for byte; leftovers from a
    // longer curve would make equal curves differ.
    std::memset(curve.nodes, 0, sizeof(curve.nodes));
    curve.count = 0;
  }
  if (curve.count >= kPostEffectCurveMaxNodes || curve.count < 0) return;
  const float time = clamp_float(numbers[0], 0.0f, 1.0f);
  // Nodes must stay in time order, and a node that goes back is dropped, not sorted in: times 0,
  // 0.6, 0.4 keep the first two. Equal times are kept, and since clamping comes first, 1.2
  // followed by 1.5 gives two nodes at 1.
  if (curve.count > 0 && time < curve.nodes[curve.count - 1].time) return;

  PostEffectCurveNode &node = curve.nodes[curve.count++];
  node.time = time;
  node.value = clamp_float(numbers[1], param.minimum, param.maximum);
  node.in_handle = numbers[2];
  node.out_handle = numbers[3];
  node.easing = easing >= 0 && easing < kPostEffectEasingCount ? easing : PostEffectEasing_Linear;
  // Unknown bits are masked off, so flags of 3 are stored as 1.
  node.flags = uint32_t(flags) & kPostEffectNodeCurved;
}

// The minimum of 6 asks for at least one character before the suffix, so "_node" alone is refused
// and the caller can subtract 5 from the length without wrapping.
bool ends_with_node(const char *key, size_t length) {
  return length >= 6 && std::strcmp(key + length - 5, "_node") == 0;
}

// The image name as written: at most 63 characters, cut at a line break (a
// name with one would otherwise end its line early and start another), and
// without the spaces it then ends in, which the reader would drop.
int written_name_length(const PostEffect &effect) {
  // The bound keeps the scan inside the array even if the name has no terminator.
  size_t n = strnlen(effect.image_name, kPostEffectNameCapacity - 1);
  for (size_t i = 0; i < n; ++i)
    if (effect.image_name[i] == '\n' || effect.image_name[i] == '\r') {
      n = i;
      break;
    }
  while (n > 0 && effect.image_name[n - 1] == ' ') --n;
  return int(n);
}

// Writes the "fx" line first, because the reader opens a new effect on it and applies the lines
// after it to that effect. Extra settings are written just for the features the entry has, and the
// first failed append stops the rest.
bool write_effect(const PostEffect &effect, const PostEffectInfo &info, emb_stream *s) {
  const uint32_t features = info.features;
  bool ok = s->AppendLine("fx=%s", info.key) != nullptr;
  ok = ok && s->AppendLine("enabled=%i", (effect.flags & PostEffectFlag_Enabled) ? 1 : 0);
  if (ok && (features & PostEffectFeature_Invert))
    ok = s->AppendLine("invert=%i", (effect.flags & PostEffectFlag_Invert) ? 1 : 0);
  if (ok && (features & PostEffectFeature_BloomMips)) ok = s->AppendLine("bloom_mip_count=%i", effect.bloom_mip_count);
  if (ok && (features & PostEffectFeature_Outline)) {
    ok = s->AppendLine("outline_placement=%i", effect.outline_placement) &&
         s->AppendLine("outline_color=%u", effect.outline_color);
  }
  if (ok && (features & PostEffectFeature_EdgeColor)) ok = s->AppendLine("edge_color=%u", effect.edge_color);
  if (ok && (features & PostEffectFeature_Palette)) {
    ok = s->AppendLine("palette_use_all=%i", effect.palette_use_all ? 1 : 0);
    // Limits the count to the array before it is used as a loop bound; an empty palette writes no
    // line, which matches the zero count of a new effect.
    const int32_t count = clamp_int(effect.palette_count, 0, kPostEffectPaletteMax);
    if (ok && count > 0) {
      // Sixteen colours of up to 10 digits with 15 commas take at most 175 characters, well within
      // this string.
      emb_str512 colours;
      colours.Setf("%u", effect.palette[0]);
      for (int32_t i = 1; i < count; ++i) colours.Appendf(",%u", effect.palette[i]);
      ok = s->AppendLine("palette=%s", colours.c_str());
    }
  }
  if (ok && (features & PostEffectFeature_ColorBalance)) {
    ok = s->AppendLine("lift=%.9g,%.9g,%.9g", double(effect.lift[0]), double(effect.lift[1]), double(effect.lift[2])) &&
         s->AppendLine("gamma=%.9g,%.9g,%.9g", double(effect.gamma[0]), double(effect.gamma[1]),
                       double(effect.gamma[2])) &&
         s->AppendLine("gain=%.9g,%.9g,%.9g", double(effect.gain[0]), double(effect.gain[1]), double(effect.gain[2]));
  }
  if (ok && (features & PostEffectFeature_Image)) {
    ok = s->AppendLine("shape=%llu", static_cast<unsigned long long>(effect.image_hash));
    const int name_length = written_name_length(effect);
    if (ok && name_length > 0) ok = s->AppendLine("shape_name=%.*s", name_length, effect.image_name);
    ok = ok && s->AppendLine("shape_fit=%i", effect.shape_fit) &&
         s->AppendLine("shape_channel=%i", effect.shape_channel) &&
         s->AppendLine("shape_filter=%i", effect.shape_filter) && s->AppendLine("shape_flip=%i", effect.shape_flip);
  }
  if (ok && (features & PostEffectFeature_ImageLayer)) {
    ok = s->AppendLine("image_placement=%i", effect.image_placement) &&
         s->AppendLine("image_blend=%i", effect.image_blend) && s->AppendLine("image_tint=%u", effect.image_tint) &&
         s->AppendLine("light_auto=%i", (effect.flags & PostEffectFlag_LightAuto) ? 1 : 0);
  }
  for (int32_t slot = 0; ok && slot < info.param_count; ++slot) {
    const char *key = info.params[slot].key;
    const PostEffectCurve &curve = effect.curves[slot];
    const int32_t count = clamp_int(curve.count, 0, kPostEffectCurveMaxNodes);
    // A curve with fewer than two nodes is written as a constant: just the value of node 0,
    // without its time, handles, easing or flags. The reader rebuilds those through
    // InitPostEffectCurve.
    if (count < 2) {
      ok = s->AppendLine("%s=%.9g", key, double(curve.nodes[0].value));
      continue;
    }
    for (int32_t i = 0; ok && i < count; ++i) {
      const PostEffectCurveNode &node = curve.nodes[i];
      ok = s->AppendLine("%s_node=%.9g,%.9g,%.9g,%.9g,%i,%u", key, double(node.time), double(node.value),
                         double(node.in_handle), double(node.out_handle), node.easing, node.flags);
    }
  }
  return ok;
}

}  // namespace

bool RegisterPostEffectKeys(emb_key_type_map *schema) {
  if (!schema) return false;
  bool ok = true;
  // The call stands before "&& ok" so that it still runs after an earlier failure; one key that
  // cannot be added does not keep the others out.
  for (const SettingKey &entry : kSettingKeys) ok = emb__add_key_type(schema, entry.key, entry.type) && ok;
  for (const PostEffectInfo &info : kPostEffectCatalogue) {
    for (int32_t i = 0; i < info.param_count; ++i) {
      ok = emb__add_key_type(schema, info.params[i].key, embValueType_float) && ok;
      emb_str64 node_key;
      node_key.Setf("%s_node", info.params[i].key);
      // Node lines hold a comma-separated list, hence the string type, which also routes them to
      // the node branch of ReadPostEffectKey.
      ok = emb__add_key_type(schema, node_key.c_str(), embValueType_string) && ok;
    }
  }
  return ok;
}

bool WritePostEffectStack(const PostEffectStack *stack, emb_stream *stream) {
  if (!stack || !stream) return false;
  for (uint32_t i = 0; i < stack->size; ++i) {
    const PostEffect &effect = stack->data[i];
    const PostEffectInfo *info = GetPostEffectInfo(effect.type);
    if (!info) continue;  // only catalogue types are ever made; nothing to name another by
    if (!write_effect(effect, *info, stream)) return false;
  }
  return true;
}

// Settings are matched by name first and stored whatever the effect's type or features; what
// remains is treated as a parameter constant or a node line according to its value type.
void ReadPostEffectKey(PostEffect *effect, const char *key, const char *value, uint32_t type, uint32_t *reset_mask) {
  if (!effect || !key || !value) return;
  uint32_t unused_mask = 0;
  // A null mask starts empty on each call, so every accepted node line would replace the curve. A
  // caller reading curves of several nodes must pass the same mask for all lines of one effect.
  if (!reset_mask) reset_mask = &unused_mask;

  if (!std::strcmp(key, "enabled")) return set_flag(effect, PostEffectFlag_Enabled, value);
  if (!std::strcmp(key, "invert")) return set_flag(effect, PostEffectFlag_Invert, value);
  if (!std::strcmp(key, "light_auto")) return set_flag(effect, PostEffectFlag_LightAuto, value);
  if (!std::strcmp(key, "bloom_mip_count")) {
    // Unreadable text counts as 0 and so ends up as 1, while "9" is stored as 6.
    effect->bloom_mip_count = clamp_int(int_or_zero(value), 1, 6);
    return;
  }
  if (!std::strcmp(key, "outline_placement")) {
    effect->outline_placement = clamp_int(int_or_zero(value), 0, 2);
    return;
  }
  if (!std::strcmp(key, "outline_color")) {
    effect->outline_color = uint_or_zero(value);
    return;
  }
  if (!std::strcmp(key, "edge_color")) {
    effect->edge_color = uint_or_zero(value);
    return;
  }
  if (!std::strcmp(key, "image_tint")) {
    effect->image_tint = uint_or_zero(value);
    return;
  }
  if (!std::strcmp(key, "palette_use_all")) {
    effect->palette_use_all = int_or_zero(value) != 0 ? 1 : 0;
    return;
  }
  if (!std::strcmp(key, "palette")) return read_palette(effect, value);
  if (!std::strcmp(key, "lift")) return read_triple(effect->lift, value, -1.0f, 1.0f);
  if (!std::strcmp(key, "gamma")) return read_triple(effect->gamma, value, 0.01f, 3.0f);
  if (!std::strcmp(key, "gain")) return read_triple(effect->gain, value, 0.0f, 5.0f);
  if (!std::strcmp(key, "shape")) {
    unsigned long long hash = 0;
    const char *p = value;
    effect->image_hash = read_unsigned(&p, UINT64_MAX, &hash) ? uint64_t(hash) : 0;
    return;
  }
  if (!std::strcmp(key, "shape_name")) {
    const size_t n = KeptNameLength(value, kPostEffectNameCapacity - 1);
    // Clears the whole array, not just the end of the text: this supplies the terminator, as n is
    // at most 63, and leaves no old bytes to upset the byte comparison.
    std::memset(effect->image_name, 0, sizeof(effect->image_name));
    std::memcpy(effect->image_name, value, n);
    return;
  }
  if (!std::strcmp(key, "shape_fit")) {
    effect->shape_fit = clamp_int(int_or_zero(value), 0, 3);
    return;
  }
  if (!std::strcmp(key, "shape_channel")) {
    effect->shape_channel = clamp_int(int_or_zero(value), 0, 1);
    return;
  }
  if (!std::strcmp(key, "shape_filter")) {
    effect->shape_filter = clamp_int(int_or_zero(value), 0, 1);
    return;
  }
  if (!std::strcmp(key, "image_placement")) {
    effect->image_placement = clamp_int(int_or_zero(value), 0, 1);
    return;
  }
  if (!std::strcmp(key, "image_blend")) {
    effect->image_blend = clamp_int(int_or_zero(value), 0, 1);
    return;
  }
  if (!std::strcmp(key, "shape_flip")) {
    // Keeps the two flip bits and drops the rest, so 5 is stored as 1.
    effect->shape_flip = int_or_zero(value) & 3;
    return;
  }

  if (type == embValueType_float) {
    const int32_t slot = FindPostEffectParam(effect->type, key);
    if (slot < 0) return;
    const PostEffectParamInfo &param = kPostEffectCatalogue[effect->type].params[slot];
    float number = 0.0f;
    const char *p = value;
    // An unreadable number becomes 0 and is then clamped, so the curve gets the parameter's
    // minimum if that lies above 0.
    if (!read_float(&p, &number)) number = 0.0f;
    InitPostEffectCurve(&effect->curves[slot], clamp_float(number, param.minimum, param.maximum));
    // Node lines after a constant start the curve afresh.
    *reset_mask &= ~(1u << slot);
    return;
  }
  if (type == embValueType_string) {
    const size_t length = std::strlen(key);
    // The name without its suffix must leave room for the NUL in the 64-byte buffer, so it can
    // have at most 63 characters.
    if (!ends_with_node(key, length) || length - 5 >= 64) return;
    char name[64];
    std::memcpy(name, key, length - 5);
    name[length - 5] = 0;
    const int32_t slot = FindPostEffectParam(effect->type, name);
    if (slot < 0) return;
    read_node(effect, slot, value, reset_mask);
  }
}

// Does not empty the stack: effects read afterwards are appended to those already in it.
void BeginPostEffectStackRead(PostEffectStackReader *reader, PostEffectStack *stack) {
  reader->stack = stack;
  reader->open = -1;
  reader->reset_mask = 0;
}

bool ReadPostEffectLine(PostEffectStackReader *reader, const emb_key_type_map *schema, const char *key,
                        const char *value) {
  if (!reader || !key) return false;
  if (!value) value = "";
  if (!std::strcmp(key, "fx")) {
    // Closes the previous effect before the new key is looked up, so the lines after an unknown or
    // refused "fx" do not change the effect before it.
    reader->open = -1;
    int32_t type = 0;
    PostEffectStack *stack = reader->stack;
    if (stack && FindPostEffectType(value, &type) && stack->size < kPostEffectStackLimit) {
      const PostEffect effect = MakePostEffect(type);
      if (stack->push_back(effect)) {
        // An index is kept, not a pointer, because a later push_back may move the records.
        reader->open = int32_t(stack->size - 1);
        reader->reset_mask = 0;
      }
    }
    return true;
  }
  // These lines close the open effect yet return false, because the profile reader still has to
  // handle them.
  if (!std::strcmp(key, "profile") || !std::strcmp(key, "effect")) {
    reader->open = -1;
    return false;
  }
  if (!std::strcmp(key, "active_profile") || !std::strcmp(key, "batch_export")) return false;
  uint32_t type = 0;
  // The schema also holds the profile's own keys. While an effect is open, such a key is passed on
  // and reported as taken, so profile lines belong before the first "fx" line.
  if (!emb__find_key_type(schema, key, &type)) return false;
  // The size check covers a stack that became shorter after the effect was opened.
  if (reader->open < 0 || !reader->stack || uint32_t(reader->open) >= reader->stack->size) return false;
  ReadPostEffectKey(&reader->stack->data[reader->open], key, value, type, &reader->reset_mask);
  return true;
}

// The text need not be NUL-terminated, as the scan stays within length; a last line without a line
// end is read too.
void ReadPostEffectStackText(PostEffectStack *stack, const emb_key_type_map *schema, const char *text, size_t length) {
  if (!stack || !text) return;
  PostEffectStackReader reader;
  BeginPostEffectStackRead(&reader, stack);
  // Longest line taken: the longest any writer produces is well within it.
  constexpr size_t kLineLimit = 1023;
  char key[kLineLimit + 1];
  const char *end = text + length;
  const char *line = text;
  while (line < end) {
    const char *stop = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
    if (!stop) stop = end;
    size_t n = size_t(stop - line);
    if (n > 0 && line[n - 1] == '\r') --n;
    const char *equals = static_cast<const char *>(std::memchr(line, '=', n));
    // A line over the limit is skipped whole, not cut, so half a value is never applied; a line
    // with nothing before its '=' is skipped as well.
    if (equals && n <= kLineLimit && equals != line) {
      std::memcpy(key, line, n);
      key[n] = 0;
      // Overwriting the first '=' splits the one buffer into two strings: "gain=1,1,1" becomes
      // "gain" at offset 0 and "1,1,1" at offset 5. Later '=' characters stay in the value, so a
      // name may contain them.
      key[equals - line] = 0;
      ReadPostEffectLine(&reader, schema, key, key + (equals - line) + 1);
    }
    line = stop + 1;
  }
}

}  // namespace emb_editor
