// Editing operations on a profile's post-effect stack (see
// post_effect_editing.h), and the image library's walk over every post
// effect of the open library's profiles.
#include "postfx/post_effect_editing.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/editor.h"
#include "files/animation_profiles.h"
#include "history/history.h"
#include "images/editor_images.h"
#include "library/queries_internal.h"
#include "postfx/post_effect_images.h"

namespace emb_editor {

namespace {

// Reorders layers in a post-effect stack, drags an image layer's position, scale and rotation on a
// canvas, reduces an effect's colour ramps to a small palette, and walks stored post effects. The
// canvas tool looks its layer up again from stored indices on each call, builds a quad from the
// curves at the playback time, tests the mouse against it and shifts the curves to follow the
// drag. The selection and drag state live in editor.post_effects.editing.selection between frames,
// and history is pushed once, when the drag ends.
constexpr float kPi = 3.14159265358979f;

// Profiles are keyed by the id of the effect's edit record, so an effect without a record yields
// null, as does a null effect. The result points into the map entry itself, so edits through it
// are kept.
EffectProfiles *ProfilesOf(Editor &editor, emb_effect_descriptor *effect) {
  const EditRecord *record = effect ? FindEditRecord(editor.history, effect) : nullptr;
  if (!record) return nullptr;
  auto found = editor.files.current.profiles.find(record->id);
  return found == editor.files.current.profiles.end() ? nullptr : &found->second;
}

float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

ImVec2 Add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
ImVec2 Sub(ImVec2 a, ImVec2 b) { return ImVec2(a.x - b.x, a.y - b.y); }
ImVec2 Mul(ImVec2 a, float k) { return ImVec2(a.x * k, a.y * k); }
float Dot(ImVec2 a, ImVec2 b) { return a.x * b.x + a.y * b.y; }
float Length(ImVec2 a) { return std::sqrt(Dot(a, a)); }

// The curve value of slot `param` at `time`, clamped to its range.
float ParamAt(const PostEffect &layer, int32_t param, float time) {
  // The type and slot index the catalogue unchecked, so callers must reject a negative slot from
  // FindPostEffectParam first.
  const PostEffectParamInfo &p = kPostEffectCatalogue[layer.type].params[param];
  return Clamp(EvaluatePostEffectCurve(&layer.curves[param], time), p.minimum, p.maximum);
}

}  // namespace

bool PushPostEffect(PostEffectStack *stack, const PostEffect &effect) {
  return stack && stack->push_back(effect) != nullptr;
}

// `to` is a gap between rows, counted before the move, from 0 to count. With layers A B C D,
// moving 1 to gap 3 lowers `to` to 2 and gives A C B D. Gaps 1 and 2 both leave B where it is, so
// they return false.
bool MovePostEffectLayer(PostEffectStack *stack, int32_t from, int32_t to) {
  // The limit also bounds the fixed arrays below, which are indexed by layer.
  if (!stack || stack->size > kPostEffectStackLimit) return false;
  const int32_t count = int32_t(stack->size);
  if (from < 0 || from >= count || to < 0 || to > count) return false;
  if (to > from) --to;
  if (to == from) return false;
  // The rows' open states, when drawn inside a toolkit window.
  ImGuiWindow *window = ImGui::GetCurrentContext() ? ImGui::GetCurrentWindowRead() : nullptr;
  ImGuiID ids[kPostEffectStackLimit] = {};
  int open[kPostEffectStackLimit] = {};
  // The id hashes the row index and the label on top of the window's current ID stack, so it
  // matches the drawn rows only when this runs at the same ID stack level as they do.
  auto row_id = [&](int32_t i, int32_t type) {
    const PostEffectInfo *info = GetPostEffectInfo(type);
    ImGui::PushID(i);
    const ImGuiID id = ImGui::GetID(info ? info->label : "");
    ImGui::PopID();
    return id;
  };
  // Read before any layer moves, because each id depends on the type currently at that index. A
  // row with no stored state counts as closed.
  if (window)
    for (int32_t i = 0; i < count; ++i) open[i] = window->DC.StateStorage->GetInt(row_id(i, (*stack)[i].type), 0);
  // The shift overwrites this slot first, so the layer has to be copied out beforehand.
  const PostEffect moved = (*stack)[uint32_t(from)];
  const int moved_open = open[from];
  if (to < from) {
    // Walking from the vacated slot towards the target reads each neighbour before it is
    // overwritten. Moving 3 to 1 copies 2 into 3, then 1 into 2, and leaves 1 free for the moved
    // layer.
    for (int32_t i = from; i > to; --i) (*stack)[uint32_t(i)] = (*stack)[uint32_t(i - 1)], open[i] = open[i - 1];
  } else {
    for (int32_t i = from; i < to; ++i) (*stack)[uint32_t(i)] = (*stack)[uint32_t(i + 1)], open[i] = open[i + 1];
  }
  (*stack)[uint32_t(to)] = moved;
  open[to] = moved_open;
  if (window) {
    // The ids are computed again because the labels at these indices have changed, so each open
    // state follows its layer to the new row.
    for (int32_t i = 0; i < count; ++i) ids[i] = row_id(i, (*stack)[i].type);
    for (int32_t i = 0; i < count; ++i) window->DC.StateStorage->SetInt(ids[i], open[i]);
  }
  return true;
}

AnimationProfile *CurrentPostEffectProfile(Editor &editor) {
  emb_effect_descriptor *effect = editor.selection.GetCurrentEffect();
  return effect ? editor.GetActiveProfile(effect) : nullptr;
}

// Resets the whole struct, including the drag mode and the clicked-off mark, so a caller that
// wants the mark must set it afterwards.
void ClearPostEffectLayerSelection(Editor &editor) {
  editor.post_effects.editing.selection = PostEffectLayerSelection{};
}

// Checks the stored indices against the present state: the effect must still be current, the
// profile still active, and the layer in range and of a type with the image feature. If a check
// fails, the selection is cleared. The result points into the stack, so don't hold it across
// changes to the stack.
PostEffect *GetSelectedPostEffectImageLayer(Editor &editor) {
  PostEffectLayerSelection &s = editor.post_effects.editing.selection;
  // Nothing selected: nothing to clear (the clicked-off mark stays for the
  // Export window, which clears it once the button is up).
  if (!s.effect && s.layer < 0) return nullptr;
  emb_effect_descriptor *current = editor.selection.GetCurrentEffect();
  EffectProfiles *profiles = s.effect && s.effect == current ? ProfilesOf(editor, current) : nullptr;
  if (profiles && int32_t(profiles->active) == s.profile && profiles->active < profiles->list.size) {
    PostEffectStack &stack = profiles->list[profiles->active].post_effects;
    if (s.layer >= 0 && uint32_t(s.layer) < stack.size) {
      PostEffect &layer = stack[uint32_t(s.layer)];
      const PostEffectInfo *info = GetPostEffectInfo(layer.type);
      if (info && (info->features & PostEffectFeature_Image)) return &layer;
    }
  }
  ClearPostEffectLayerSelection(editor);
  return nullptr;
}

float PostEffectExportTime(const Editor &editor) {
  // Written as a negated comparison so that NaN is caught along with zero and negative lengths,
  // before the division. Otherwise 500 ms of 2000 ms gives 0.25.
  if (!(editor.animation_length_ms > 0)) return 0.0f;
  return Clamp(editor.animation_playback_ms / editor.animation_length_ms, 0.0f, 1.0f);
}

// `params` holds the slots for x, y, scale and rotation in that order, none negative. Positions
// are fractions of the frame: x = 0.5 on an 800 wide frame at canvas scale 2 puts the centre 800
// pixels right of the origin. handle_distance is already in screen pixels, so the rotate handle
// keeps its gap at any zoom.
void ComputePostEffectImageQuad(PostEffectImageQuad *quad, const PostEffect &layer, const int32_t params[4],
                                const ImageEntry *image, float time, ImVec2 origin, float canvas_scale,
                                float frame_width, float frame_height, float handle_distance) {
  // The centre may lie up to half a frame outside either edge.
  const float x = Clamp(EvaluatePostEffectCurve(&layer.curves[params[0]], time), -0.5f, 1.5f);
  const float y = Clamp(EvaluatePostEffectCurve(&layer.curves[params[1]], time), -0.5f, 1.5f);
  const float scale = Clamp(EvaluatePostEffectCurve(&layer.curves[params[2]], time), 0.01f, 8.0f);
  const float degrees = Clamp(EvaluatePostEffectCurve(&layer.curves[params[3]], time), -360.0f, 360.0f);
  float w = 0, h = 0;
  PostEffectImageSize(layer, image ? image->collection_image : nullptr, frame_width, frame_height, scale, &w, &h);
  const float r = degrees * kPi / 180.0f;
  PostEffectImageQuad &q = *quad;
  q.centre = ImVec2(origin.x + x * frame_width * canvas_scale, origin.y + y * frame_height * canvas_scale);
  q.half_width = w * 0.5f * canvas_scale;
  q.half_height = h * 0.5f * canvas_scale;
  // Both axes have unit length, which the hit test relies on when it compares projections with the
  // half sizes. Screen y points down, so positive angles turn clockwise: at 90 degrees axis_x is
  // (0, 1).
  q.axis_x = ImVec2(std::cos(r), std::sin(r));
  q.axis_y = ImVec2(-std::sin(r), std::cos(r));
  const ImVec2 hx = Mul(q.axis_x, q.half_width), hy = Mul(q.axis_y, q.half_height);
  // Corners run round the outline from the unrotated top left, so a closed polyline through them
  // doesn't cross itself.
  q.corners[0] = Sub(Sub(q.centre, hx), hy);
  q.corners[1] = Sub(Add(q.centre, hx), hy);
  q.corners[2] = Add(Add(q.centre, hx), hy);
  q.corners[3] = Add(Sub(q.centre, hx), hy);
  q.top_middle = Sub(q.centre, hy);
  q.rotate_handle = Sub(q.top_middle, Mul(q.axis_y, handle_distance));
}

// Shifts the curve by the gap between its value at `time` and the target, instead of adding a key.
// A value of 0.4 with target 0.5 gives an offset of 0.1. Returns whether an offset was applied.
bool SetPostEffectCurveValueAt(PostEffectCurve *curve, const PostEffectParamInfo &param, float target, float time) {
  if (!curve) return false;
  // Clamped before the difference is taken, so dragging on past a limit the curve has reached
  // counts as no change.
  target = Clamp(target, param.minimum, param.maximum);
  const float delta = target - EvaluatePostEffectCurve(curve, time);
  if (std::fabs(delta) < 1e-7f) return false;
  OffsetPostEffectCurve(curve, delta, param.minimum, param.maximum);
  return true;
}

// Adds the turn since the grab to the starting angle, both in degrees, taking the shorter way
// round. From 10 degrees, a turn of 350 counts as -10 and gives 0.
float PostEffectDragRotation(float start_rotation, float turned, bool snap) {
  // A difference of two atan2 angles jumps by a full turn when the mouse crosses the negative x
  // axis, so it is wrapped to -180 up to 180. fmod keeps the sign of its input, hence the
  // correction on the next line.
  turned = std::fmod(turned + 180.0f, 360.0f);
  if (turned < 0) turned += 360.0f;
  float degrees = turned - 180.0f + start_rotation;
  // Snaps the resulting angle, not the turn, so it lands on a multiple of 15 whatever the start:
  // 10 plus 27 gives 37, which becomes 30.
  if (snap) degrees = std::round(degrees / 15.0f) * 15.0f;
  while (degrees > 360.0f) degrees -= 720.0f;
  while (degrees < -360.0f) degrees += 720.0f;
  // Now within -360 to 360. Steps of 720 keep the orientation: 400 becomes -320.
  return degrees;
}

// Must run inside the window that shows the canvas, since the hover test and drawing use the
// current window. handles_active only gates new hits; a drag already under way goes on, because
// its mode is kept in the selection.
void EditPostEffectImageTransform(Editor &editor, ImVec2 origin, float canvas_scale, bool handles_active,
                                  ImVec2 clip_min, ImVec2 clip_max) {
  PostEffect *layer = GetSelectedPostEffectImageLayer(editor);
  if (!layer) return;
  PostEffectEditingState &state = editor.post_effects.editing;
  PostEffectLayerSelection &s = state.selection;
  editor.frame.post_effect_stack_edited = 1;
  ImGuiIO &io = ImGui::GetIO();
  // Enter and Escape deselect only when no drag is running and no text field wants the keys, so
  // finishing a text entry keeps the selection.
  if (s.drag_mode == kPostEffectDragNone && !io.WantTextInput &&
      (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_Escape, false))) {
    ClearPostEffectLayerSelection(editor);
    return;
  }
  const ImageEntry *image = FindPostEffectImage(&editor, *layer);
  int32_t params[4] = {FindPostEffectParam(layer->type, "image_x"), FindPostEffectParam(layer->type, "image_y"),
                       FindPostEffectParam(layer->type, "image_scale"),
                       FindPostEffectParam(layer->type, "image_rotation")};
  // Without an image or all four slots there is no quad to edit, but the layer stays selected. The
  // slots are used as array indices from here on.
  if (!image || params[0] < 0 || params[1] < 0 || params[2] < 0 || params[3] < 0) return;
  AnimationProfile *profile = CurrentPostEffectProfile(editor);
  if (!profile) return;
  const float dpi = editor.dpi_factor;
  const float p = 6 * dpi, handle_distance = 24 * dpi;
  // At least 1, because the move branch divides by these.
  const float fw = std::max(profile->settings.frame_width, 1.0f), fh = std::max(profile->settings.frame_height, 1.0f);
  const float time = PostEffectExportTime(editor);
  PostEffectImageQuad q;
  ComputePostEffectImageQuad(&q, *layer, params, image, time, origin, canvas_scale, fw, fh, handle_distance);

  const ImVec2 mouse = io.MousePos;
  int32_t hit = kPostEffectDragNone;
  if (handles_active) {
    // The grab radius is larger than the drawn handle: 9 pixels against 6 at a dpi factor of 1.
    // The order of the tests sets priority: rotate handle, then corners, then body.
    const float reach = 1.5f * p;
    if (Length(Sub(mouse, q.rotate_handle)) <= reach) hit = kPostEffectDragRotate;
    for (int i = 0; i < 4 && hit == kPostEffectDragNone; ++i)
      if (Length(Sub(mouse, q.corners[i])) <= reach) hit = kPostEffectDragScale;
    // Projecting the mouse offset onto the quad's axes makes the inside test work at any rotation.
    const ImVec2 d = Sub(mouse, q.centre);
    if (hit == kPostEffectDragNone && std::fabs(Dot(d, q.axis_x)) <= q.half_width &&
        std::fabs(Dot(d, q.axis_y)) <= q.half_height)
      hit = kPostEffectDragMove;
  }
  const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  // Either button deselects when pressed off the image, while only the left one starts a drag.
  if (clicked && hit == kPostEffectDragNone && s.drag_mode == kPostEffectDragNone &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
    ClearPostEffectLayerSelection(editor);
    // Set after the clear, which would otherwise wipe it.
    s.clicked_off = 1;
    return;
  }
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && hit != kPostEffectDragNone &&
      s.drag_mode == kPostEffectDragNone) {
    // Scale and rotation are measured from these grab values instead of from the last frame, so
    // rounding doesn't build up. Grabbed 100 pixels from the centre at scale 2, pulling out to 150
    // gives 3. The distance is kept at 1 or more because it becomes a divisor.
    s.drag_mode = hit;
    s.start_scale = ParamAt(*layer, params[2], time);
    s.start_distance = std::max(Length(Sub(mouse, q.centre)), 1.0f);
    s.start_rotation = ParamAt(*layer, params[3], time);
    s.start_angle = std::atan2(mouse.y - q.centre.y, mouse.x - q.centre.x);
  }
  if (s.drag_mode != kPostEffectDragNone) {
    // Only the button keeps the drag alive, so the mouse may leave the handle.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      const PostEffectParamInfo *infos = kPostEffectCatalogue[layer->type].params;
      bool changed = false;
      auto set = [&](int32_t slot, float value) {
        changed |= SetPostEffectCurveValueAt(&layer->curves[slot], infos[slot], value, time);
      };
      if (s.drag_mode == kPostEffectDragMove) {
        const float scale = canvas_scale > 0 ? canvas_scale : 1.0f;
        // Moves by this frame's mouse delta, turned from screen pixels into a fraction of the
        // frame: 40 pixels at canvas scale 2 on an 800 wide frame is 0.025.
        if (io.MouseDelta.x != 0) set(params[0], ParamAt(*layer, params[0], time) + io.MouseDelta.x / scale / fw);
        if (io.MouseDelta.y != 0) set(params[1], ParamAt(*layer, params[1], time) + io.MouseDelta.y / scale / fh);
      } else if (s.drag_mode == kPostEffectDragScale) {
        set(params[2], s.start_scale * Length(Sub(mouse, q.centre)) / s.start_distance);
      } else {
        const float turned = (std::atan2(mouse.y - q.centre.y, mouse.x - q.centre.x) - s.start_angle) * 180.0f / kPi;
        set(params[3], PostEffectDragRotation(s.start_rotation, turned, io.KeyShift));
      }
      if (changed) {
        editor.MarkLibraryChanged();
        // Rebuilt so the outline drawn below matches the edited curves in this same frame.
        ComputePostEffectImageQuad(&q, *layer, params, image, time, origin, canvas_scale, fw, fh, handle_distance);
      }
    } else {
      s.drag_mode = kPostEffectDragNone;
      // Pushed on release with the finished stack, so a drag over many frames makes one history
      // entry.
      PushPostEffectHistory(&profile->history, &profile->post_effects);
    }
  }
  // A running drag keeps its cursor even when the mouse is over another handle or none.
  const int32_t shown = s.drag_mode != kPostEffectDragNone ? s.drag_mode : hit;
  if (shown == kPostEffectDragMove) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  if (shown == kPostEffectDragScale) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
  if (shown == kPostEffectDragRotate) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  ImDrawList *draw = ImGui::GetWindowDrawList();
  // Intersected with the window's own clip rectangle. There must be no return before the matching
  // pop.
  draw->PushClipRect(clip_min, clip_max, true);
  const ImU32 white = 0xFFFFFFFFu, accent = 0xE63399FFu, shade = 0x96000000u;
  // A wider dark line underneath keeps the outline visible on bright images.
  draw->AddPolyline(q.corners, 4, shade, ImDrawFlags_Closed, 3.75f * dpi);
  draw->AddPolyline(q.corners, 4, s.drag_mode == kPostEffectDragMove ? white : accent, ImDrawFlags_Closed, 1.5f * dpi);
  draw->AddLine(q.top_middle, q.rotate_handle, accent, 1.5f * dpi);
  draw->AddCircleFilled(q.rotate_handle, p + dpi, 0xFF000000u);
  draw->AddCircleFilled(q.rotate_handle, p, s.drag_mode == kPostEffectDragRotate ? white : accent);
  const float k = 0.8f * p;
  for (const ImVec2 &c : q.corners) {
    draw->AddRectFilled(ImVec2(c.x - k - dpi, c.y - k - dpi), ImVec2(c.x + k + dpi, c.y + k + dpi), 0xFF000000u);
    draw->AddRectFilled(ImVec2(c.x - k, c.y - k), ImVec2(c.x + k, c.y + k),
                        s.drag_mode == kPostEffectDragScale ? white : accent);
  }
  const float cross = 5 * dpi;
  draw->AddLine(ImVec2(q.centre.x - cross, q.centre.y), ImVec2(q.centre.x + cross, q.centre.y), accent, dpi);
  draw->AddLine(ImVec2(q.centre.x, q.centre.y - cross), ImVec2(q.centre.x, q.centre.y + cross), accent, dpi);
  draw->PopClipRect();
}

// Takes up to eight samples from each usable emitter's ramp, starts with the brightest, then keeps
// adding the sample farthest from those picked. Returns how many colours were written; entries
// beyond that are left untouched, and 0 means no ramp could be read.
int32_t ExtractEffectPalette(const emb_effect_descriptor *effect, uint32_t colours[kPostEffectPaletteMax]) {
  if (!effect || !effect->library) return 0;
  const emb_effect_library *library = effect->library;
  float samples[256][3];
  int32_t n = 0;
  for (uint32_t c = 0; c < effect->children.size && n < 256; ++c) {
    const emb_effect_descriptor *d = effect->children.data[c];
    if (!d || (d->type != embDescriptorType_emitter && d->type != embDescriptorType_ribbon_emitter)) continue;
    if (d->property_flags & embPropertyFlag_hidden) continue;
    if (d->core.graph_set_index >= library->graph_sets.size) continue;
    const uint32_t word = uint32_t(library->graph_sets.data[d->core.graph_set_index].color_ramp_id);
    // The page sits in bits 16 to 30 and the row in the low 16, with the top bit masked off:
    // 0x00020005 is page 2, row 5.
    const uint32_t page = (word >> 16) & 0x7FFFu, row = word & 0xFFFFu;
    if (page >= library->color_ramps.pages.size) continue;
    const emb_color_ramp &ramp = library->color_ramps.pages.data[page];
    // The reads below assume one layer of four 16-bit half floats per texel, so other layouts are
    // skipped.
    if (ramp.layers != 1 || !ramp.data || ramp.bytes_per_texel != 8 || row >= ramp.height) continue;
    // row_pitch counts bytes, so the offset is added before the cast to 16-bit texels.
    const uint16_t *texels =
        reinterpret_cast<const uint16_t *>(static_cast<const uint8_t *>(ramp.data) + uint64_t(row) * ramp.row_pitch);
    for (uint32_t k = 0; k < 8 && n < 256; ++k) {
      // Spreads the samples over columns 0 to 255 (0, 36, 72 and so on) and holds narrower ramps
      // at their last column: for width 128, k = 4 gives 145, read as 127.
      const uint32_t x = std::min<uint32_t>(k * 255 / 7, ramp.width - 1);
      // Ramp values can exceed 1, so they are clamped to fit 8-bit colour. The fourth channel is
      // ignored.
      for (int ch = 0; ch < 3; ++ch) samples[n][ch] = Clamp(emb__cvt_half_to_float(texels[x * 4 + ch]), 0.0f, 1.0f);
      ++n;
    }
  }
  if (n == 0) return 0;
  auto luma = [&](int32_t i) { return 0.2126f * samples[i][0] + 0.7152f * samples[i][1] + 0.0722f * samples[i][2]; };
  // Squared distance is enough, as it is only compared.
  auto distance = [&](int32_t i, int32_t j) {
    float sum = 0;
    for (int ch = 0; ch < 3; ++ch) sum += (samples[i][ch] - samples[j][ch]) * (samples[i][ch] - samples[j][ch]);
    return sum;
  };
  int32_t picked[kPostEffectPaletteMax];
  int32_t count = 0;
  int32_t first = 0;
  for (int32_t i = 1; i < n; ++i)
    if (luma(i) > luma(first)) first = i;
  picked[count++] = first;
  // Holds each sample's squared distance to its closest picked colour. Taking the minimum after
  // each pick avoids comparing with all earlier picks again.
  float nearest[256];
  for (int32_t i = 0; i < n; ++i) nearest[i] = distance(i, first);
  while (count < kPostEffectPaletteMax) {
    int32_t best = -1;
    // Samples within about 0.01 of a picked colour count as duplicates, and picked ones stand at
    // 0, so none is chosen twice. A ramp of one flat colour therefore ends with a single entry.
    for (int32_t i = 0; i < n; ++i)
      if (nearest[i] > 0.0001f && (best < 0 || nearest[i] > nearest[best])) best = i;
    if (best < 0) break;
    picked[count++] = best;
    for (int32_t i = 0; i < n; ++i) nearest[i] = std::min(nearest[i], distance(i, best));
  }
  for (int32_t i = 0; i < count; ++i) {
    uint32_t colour = 0xFF000000u;
    // Red goes in the lowest byte, under an opaque alpha. Adding 0.5 rounds to nearest: 0.5
    // becomes 128.
    for (int ch = 0; ch < 3; ++ch) colour |= uint32_t(samples[picked[i]][ch] * 255.0f + 0.5f) << (8 * ch);
    colours[i] = colour;
  }
  return count;
}

// A null effect means every profile of the library. The visitor gets references to the stored
// effects, so its changes persist; it must not add or remove layers during the walk.
void EditorImageHost::ForEachPostEffect(emb_effect_descriptor *effect, const std::function<void(PostEffect &)> &visit) {
  if (!editor) return;
  auto visit_profile = [&](AnimationProfile &profile) {
    for (PostEffect &post : profile.post_effects) visit(post);
    // History records hold their own copies of layers, so they are visited too; otherwise undo
    // could bring back a layer the visitor never saw.
    for (PostEffect &post : profile.history.records) visit(post);
  };
  if (import) {
    if (effect) return;  // an import library's profiles are kept by effect path, not by record
    for (AnimationProfileSet &set : editor->files.imported.import_profiles)
      for (AnimationProfile &profile : set.profiles) visit_profile(profile);
    return;
  }
  if (effect) {
    // An effect without stored profiles is simply skipped.
    if (EffectProfiles *profiles = ProfilesOf(*editor, effect))
      for (AnimationProfile &profile : profiles->list) visit_profile(profile);
    return;
  }
  for (auto &[id, profiles] : editor->files.current.profiles)
    for (AnimationProfile &profile : profiles.list) visit_profile(profile);
}

}  // namespace emb_editor
