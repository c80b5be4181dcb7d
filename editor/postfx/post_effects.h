// Post effects: the image-processing steps that run on the rendered frames of
// a sprite sheet, after the particles are drawn.
//
// Every export profile owns a PostEffectStack, an ordered list of PostEffect
// records run top to bottom. Each numeric setting of an effect is a
// PostEffectCurve over the normalised animation time (0 the first frame, 1 the
// end), a constant unless the user adds nodes. The catalogue below fixes the
// 24 effect types, their parameters and the extra settings each carries.
//
// This header holds:
// - the catalogue (PostEffectInfo, PostEffectParamInfo) and its look-ups;
// - the PostEffect record, the curve record and the curve operations and
//   evaluation;
// - the stack's text lines inside "animation_profiles.txt": the key types
//   (RegisterPostEffectKeys), the writer and the line appliers of the reader;
// - PostEffectHistory, the in-memory undo list of one profile's stack.
//
// Everything is plain data and arithmetic on the main thread; nothing here
// touches the GPU or a file. Stacks and history arrays use the runtime
// allocator (emb_vector), so a runtime memory context must exist.
#pragma once

#include <cstddef>
#include <cstdint>

#include "emberloom.h"

struct emb_key_type_map;

namespace emb_editor {

// ---------------------------------------------------------------------------
// Limits.

inline constexpr int32_t kPostEffectTypeCount = 24;
inline constexpr uint32_t kPostEffectParamSlots = 10;  // curves per effect
inline constexpr int32_t kPostEffectMaxParams = 9;  // most slots an entry uses
inline constexpr int32_t kPostEffectCurveMaxNodes = 16;
inline constexpr uint32_t kPostEffectStackLimit = 16;  // effects that render; readers add no more
inline constexpr int32_t kPostEffectPaletteMax = 16;
inline constexpr uint32_t kPostEffectNameCapacity = 64;  // image name, NUL included
inline constexpr uint32_t kPostEffectHistoryMaxSteps = 64;
inline constexpr uint32_t kPostEffectCategoryCount = 6;

// The characters a name read from a text keeps: at most `capacity`, less the
// spaces and carriage returns the cut then leaves at its end, as the end of
// a line loses them, so that the name written reads back the same.
inline size_t KeptNameLength(const char *value, size_t capacity) {
  size_t n = 0;
  while (n < capacity && value[n]) ++n;
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\r')) --n;
  return n;
}

// ---------------------------------------------------------------------------
// The catalogue.

// Type numbers: the index of the effect's catalogue entry.
enum PostEffectType : int32_t {
  PostEffectType_Blur = 0,
  PostEffectType_Glow = 1,
  PostEffectType_RadialBlur = 2,
  PostEffectType_Vignette = 3,
  PostEffectType_WhiteMask = 4,
  PostEffectType_Tonemap = 5,
  PostEffectType_Outline = 6,
  PostEffectType_AlphaDither = 7,
  PostEffectType_ColorGrade = 8,
  PostEffectType_AlphaLevels = 9,
  PostEffectType_Palette = 10,
  PostEffectType_Shatter = 11,
  PostEffectType_Sharpen = 12,
  PostEffectType_LumaFade = 13,
  PostEffectType_Hue = 14,
  PostEffectType_ChromaticAberration = 15,
  PostEffectType_ColorBalance = 16,
  PostEffectType_Dissolve = 17,
  PostEffectType_Swirl = 18,
  PostEffectType_NoiseDisplace = 19,
  PostEffectType_Pinch = 20,
  PostEffectType_Ripple = 21,
  PostEffectType_ImageMask = 22,
  PostEffectType_ImageLayer = 23,
};

// Feature bits of a catalogue entry: the extra settings (and their text keys)
// an effect carries besides its parameter curves.
enum PostEffectFeature : uint32_t {
  PostEffectFeature_Invert = 1,  // "invert" (flag bit 1)
  PostEffectFeature_BloomMips = 2,  // "bloom_mip_count"
  PostEffectFeature_Outline = 4,  // "outline_placement", "outline_color"
  PostEffectFeature_Palette = 8,  // "palette", "palette_use_all"
  PostEffectFeature_ColorBalance = 16,  // "lift", "gamma", "gain"
  PostEffectFeature_EdgeColor = 32,  // "edge_color"
  PostEffectFeature_Image = 64,  // "shape", "shape_name", "shape_fit", "shape_channel", "shape_filter", "shape_flip"
  PostEffectFeature_ImageLayer = 128,  // "image_placement", "image_blend", "image_tint", "light_auto"
};

// Kind bits of a parameter: when its value matters.
enum PostEffectParamKind : uint32_t {
  PostEffectParamKind_ImageFrame = 1,  // picks the frame of an animated image (more than one frame)
  PostEffectParamKind_BehindOnly = 2,  // only while the image is placed "Behind"
  PostEffectParamKind_ManualLight = 4,  // only while "Auto Light" is off
};

// One parameter of a catalogue entry. Parameter i is animated by curve i of
// a PostEffect; `key` is also the name its curve is written under.
struct PostEffectParamInfo {
  const char *key;
  const char *label;
  const char *tooltip;
  float default_value;  // the constant of a new effect's curve
  float minimum;  // read and edited values are clamped to minimum..maximum
  float maximum;
  float step;  // drag speed of the value widget
  uint32_t kind;  // PostEffectParamKind bits
};

// One catalogue entry.
struct PostEffectInfo {
  const char *key;  // written on the effect's "fx=" line
  const char *label;  // display name; also the name of its passes
  uint32_t category;  // index into PostEffectCategoryName
  uint32_t pass_count;  // compute passes the effect adds to the chain
  int32_t param_count;  // parameter slots used, 0 to 9
  PostEffectParamInfo params[kPostEffectParamSlots];
  uint32_t features;  // PostEffectFeature bits
  bool skip_when_fitting;  // switched off while auto-fit measures the bounds
};

// The 24 entries, indexed by type number.
extern const PostEffectInfo kPostEffectCatalogue[kPostEffectTypeCount];

// The catalogue entry of a type, or null outside 0..23.
const PostEffectInfo *GetPostEffectInfo(int32_t type);

// Category names by index: "Blur & Glow", "Color", "Alpha & Mask",
// "Stylize", "Distort", "Image"; "" outside 0..5.
const char *PostEffectCategoryName(uint32_t category);

// True and the type when `key` is an effect key (exact, case-sensitive).
bool FindPostEffectType(const char *key, int32_t *type);

// Slot of the parameter with that key within the type's entry, or -1 (also
// for a type outside the catalogue or a null key).
int32_t FindPostEffectParam(int32_t type, const char *key);

// First slot of the type's entry whose kind shares a bit with `bits`, or -1.
int32_t FindPostEffectParamByKind(int32_t type, uint32_t bits);

// ---------------------------------------------------------------------------
// Curves.

// Easing of a curve node: how the value moves on to the next node.
enum PostEffectEasing : int32_t {
  PostEffectEasing_Constant = 0,
  PostEffectEasing_Linear = 1,
  PostEffectEasing_In = 2,
  PostEffectEasing_Out = 3,
  PostEffectEasing_OutIn = 4,
  PostEffectEasing_InOut = 5,
  PostEffectEasing_Smoothstep = 6,
};
inline constexpr int32_t kPostEffectEasingCount = 7;

// Node flag bit 0: the segments on either side of the node are Bezier
// curves through the handles ("Curve").
inline constexpr uint32_t kPostEffectNodeCurved = 1;

struct PostEffectCurveNode {
  float time;  // 0 (first frame) to 1 (end of the animation)
  float value;
  float in_handle;  // value of the control point leading into this node
  float out_handle;  // value of the control point leaving this node
  int32_t easing;  // PostEffectEasing
  uint32_t flags;  // kPostEffectNodeCurved
};

// Nodes in time order; node 0 always stays first and is never removed. A
// constant is one node at time 0 whose value and handles equal the constant,
// easing Linear, flags 0. No nodes evaluates to 0.
struct PostEffectCurve {
  PostEffectCurveNode nodes[kPostEffectCurveMaxNodes];
  int32_t count;
};

// The easing shape E(type, x) on 0..1: 2 x^2; 3 (2 - x) x; 4 (2 - 2x) x below
// 0.5 and 2 (x - 0.5)^2 + 0.5 from there; 5 2x^2 below 0.5 and (4 - 2x) x - 1
// from there; 6 (3 - 2x) x^2; any other type x.
double EvaluatePostEffectEasing(int32_t type, double x);

// Display name of an easing: "Constant", "Linear", "In", "Out", "Out In",
// "In Out", "Smoothstep"; "" for any other value.
const char *PostEffectEasingName(int32_t easing);

// Makes the curve the constant `value` (every other node slot zeroed).
void InitPostEffectCurve(PostEffectCurve *curve, float value);

// Inserts a node in time order (never before node 0) with easing Linear and
// handles placed a third of the way to its neighbours. The index of the new
// node, or -1 (curve unchanged) when the curve is empty or full.
int32_t InsertPostEffectCurveNode(PostEffectCurve *curve, float time, float value);

// Removes node `index`; node 0 and indexes outside the curve are ignored.
void RemovePostEffectCurveNode(PostEffectCurve *curve, int32_t index);

// Keeps only the first node's value, as a constant (0 for an empty curve).
void FlattenPostEffectCurve(PostEffectCurve *curve);

// Adds delta to every node's value and handles, each clamped to
// minimum..maximum. Times do not change.
void OffsetPostEffectCurve(PostEffectCurve *curve, float delta, float minimum, float maximum);

// Re-places node `index`'s handles from its neighbours (its own easing for
// the out handle, the previous node's for the in handle); ignored outside
// the curve.
void UpdatePostEffectCurveHandles(PostEffectCurve *curve, int32_t index);

// The curve's value at `time`: before the first node the first value, after
// the last node the last value; in between the segment's easing, or a cubic
// Bezier through the handles when either end node is curved. Computed in
// double precision.
float EvaluatePostEffectCurve(const PostEffectCurve *curve, float time);

// ---------------------------------------------------------------------------
// Effects and stacks.

// Flag bits of a PostEffect.
enum PostEffectFlag : uint32_t {
  PostEffectFlag_Enabled = 1,
  PostEffectFlag_Invert = 2,  // "Invert"
  PostEffectFlag_LightAuto = 4,  // "Auto Light"
};

// One effect of a stack: a flat record without padding, copied by value and
// compared byte for byte (so it is always made by MakePostEffect, which
// zero-fills it, node slots and name bytes included).
struct PostEffect {
  int32_t type;  // catalogue index
  uint32_t flags;  // PostEffectFlag
  uint64_t image_hash;  // "shape": the image library's key; 0 none
  PostEffectCurve curves[kPostEffectParamSlots];  // curve i animates parameter slot i
  uint32_t palette[kPostEffectPaletteMax];  // colours, red in bits 0-7 .. alpha 24-31
  int32_t palette_count;  // 0 to 16
  int32_t palette_use_all;  // 0 or 1: map by brightness across the whole palette
  int32_t outline_placement;  // 0 "Outside", 1 "Inside", 2 "Centred"
  uint32_t outline_color;
  uint32_t edge_color;  // the dissolve edge band
  int32_t bloom_mip_count;  // 1 to 6
  float lift[3];  // red, green, blue
  float gamma[3];
  float gain[3];
  int32_t shape_fit;  // 0 "Fit", 1 "Fill", 2 "Stretch", 3 "Native Size"
  int32_t shape_channel;  // 0 "Alpha", 1 "Luminance"
  int32_t shape_filter;  // 0 "Linear", 1 "Nearest"
  int32_t shape_flip;  // bit 0 "Flip X", bit 1 "Flip Y"
  int32_t image_placement;  // 0 "Behind", 1 "In Front"
  int32_t image_blend;  // 0 "Normal", 1 "Additive"
  uint32_t image_tint;
  char image_name[kPostEffectNameCapacity];  // NUL-terminated, at most 63 characters
};

// The processing order, first to last; only the first 16 render.
using PostEffectStack = emb_vector<PostEffect>;

// A new effect of a catalogue type: zero-filled, enabled, every used slot the
// constant of its default, outline colour opaque black, edge colour opaque
// orange, 6 bloom mips, neutral lift, gamma and gain, white tint, and Auto
// Light on for the image layer. A type outside the catalogue gives an
// enabled effect of that type with no curves.
PostEffect MakePostEffect(int32_t type);

// Effects of the stack that take part in rendering: at most the first 16.
uint32_t PostEffectRenderCount(const PostEffectStack *stack);

// True when one of the first 16 effects has that type and is enabled.
bool PostEffectStackHasType(const PostEffectStack *stack, int32_t type);

// ---------------------------------------------------------------------------
// Stack text: the post-effect lines of "animation_profiles.txt", written
// after the lines of the profile that owns the stack.

// Enters the post-effect keys and their value types into the profile key
// map, after the profile's own keys: the settings keys, then for each
// parameter of each entry its key (float) and key + "_node" (string). False
// when the map could not grow.
bool RegisterPostEffectKeys(emb_key_type_map *schema);

// Appends the lines of every effect of the stack (all of them, not only the
// first 16) to the stream. False when the stream could not grow; the lines
// written so far stay.
bool WritePostEffectStack(const PostEffectStack *stack, emb_stream *stream);

// Applies one line to the effect being read. `type` is the key's value type
// from the schema; `reset_mask` holds one bit per parameter slot and is
// cleared by the caller when it opens an effect (the first node line of a
// parameter replaces the curve). Never fails: unknown keys and unreadable
// values are dropped, and every stored value is clamped into range.
void ReadPostEffectKey(PostEffect *effect, const char *key, const char *value, uint32_t type, uint32_t *reset_mask);

// The reading state of one profile's stack while "animation_profiles.txt"
// is read: the stack and the index of the effect open for its lines.
struct PostEffectStackReader {
  PostEffectStack *stack;
  int32_t open;  // index of the open effect in the stack, -1 none
  uint32_t reset_mask;  // parameter slots whose node lines have begun
};

// Starts reading into the stack (no effect open).
void BeginPostEffectStackRead(PostEffectStackReader *reader, PostEffectStack *stack);

// Hands one key=value line of the profile file to the post-effect reader.
// "fx" opens an effect of that key when the key is known and the stack holds
// fewer than 16 effects (an unknown key, a full stack or a failed allocation
// leave none open); "profile" and "effect" close the open effect; every
// other key of the schema except "active_profile" and "batch_export" goes to
// ReadPostEffectKey while an effect is open. True when the line was a
// post-effect line (taken or dropped here), false when it is the profile
// reader's.
bool ReadPostEffectLine(PostEffectStackReader *reader, const emb_key_type_map *schema, const char *key,
                        const char *value);

// Reads post-effect lines from a text (LF or CR LF line ends; key and value
// split at the first '=') into the stack through ReadPostEffectLine. Lines
// without '=' and lines the post-effect reader does not take are skipped.
void ReadPostEffectStackText(PostEffectStack *stack, const emb_key_type_map *schema, const char *text, size_t length);

// ---------------------------------------------------------------------------
// History: whole copies of one profile's stack, at most 64 steps.

struct PostEffectHistoryStep {
  uint32_t first;  // index of the step's first record in the pool
  uint32_t count;  // the stack's length (0 allowed)
};

// A zero-filled history is empty as well as one with position -1.
struct PostEffectHistory {
  emb_vector<PostEffect> records;  // the steps' stacks one after another
  emb_vector<PostEffectHistoryStep> steps;  // oldest first, consecutive pool ranges
  int32_t position;  // current step, -1 when nothing is recorded
};

// Records the stack as a new step unless it equals the current step byte for
// byte. A push after an undo drops the steps ahead; at 64 steps the oldest
// goes. False when the history could not grow; it is then unchanged.
bool PushPostEffectHistory(PostEffectHistory *history, const PostEffectStack *stack);

// Moves one step back (forward) and makes the stack a copy of that step.
// False, with nothing changed, when there is no such step or the stack could
// not grow.
bool UndoPostEffect(PostEffectHistory *history, PostEffectStack *stack);
bool RedoPostEffect(PostEffectHistory *history, PostEffectStack *stack);

bool PostEffectHistoryCanUndo(const PostEffectHistory *history);
bool PostEffectHistoryCanRedo(const PostEffectHistory *history);

// Empties both arrays (keeping their storage); position -1.
void ClearPostEffectHistory(PostEffectHistory *history);
// Frees both arrays; position -1.
void FreePostEffectHistory(PostEffectHistory *history);

}  // namespace emb_editor
