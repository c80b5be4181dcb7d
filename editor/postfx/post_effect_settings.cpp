// The settings of one post effect in the stack panel (see
// post_effect_panel.h): the parameter rows with their curve buttons, the
// palette swatches, the effects' extra settings and the image picker.
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/editor.h"
#include "graph_editors/graph_editors.h"
#include "images/images_window.h"
#include "postfx/post_effect_editing.h"
#include "postfx/post_effect_images.h"
#include "postfx/post_effect_panel.h"
#include "ui/imgui_renderer.h"
#include "ui/widgets.h"

namespace emb_editor {

namespace {

// Draws the controls for one effect of the stack in immediate mode and writes edits straight into
// that effect; the bool results tell the caller that something changed. DrawPostEffectSettings is
// the outer call: it runs the image picker and the palette first, then one row per parameter, then
// the extras of the effect's type. That order matters because choices made in the picker or the
// palette decide which parameter rows are shown later in the same frame. Opening the curve editor
// and placing an image are only recorded in editor state and do not count as a change.
constexpr char kIconCurve[] = "\xef\x8f\x9f";  // U+F3DF
constexpr char kIconNoImage[] = "\xef\x84\xa9";  // U+F129
constexpr char kIconPlace[] = "\xef\x89\xae";  // U+F26E
constexpr char kIconMissing[] = "\xef\x90\xbe";  // U+F43E
// Marks two states: a parameter whose curve has more than one node, and an image that can't be
// found.
const ImVec4 kOrange(1.0f, 0.6f, 0.2f, 1.0f);

bool Combo(const char *label, int32_t *value, const char *const *items, int count) {
  return ImGui::Combo(label, value, items, count, -1);
}

// The palette: seeding, swatches, adding and "Use All Colors".
bool DrawPalette(PostEffect *effect, emb_effect_descriptor *current_effect) {
  bool changed = false;
  // With no current effect the button can't be pressed, so ExtractEffectPalette is never called
  // with null.
  ImGui::BeginDisabled(!current_effect);
  if (ImGui::Button("Seed From Emitters")) {
    uint32_t colours[kPostEffectPaletteMax];
    const int32_t n = ExtractEffectPalette(current_effect, colours);
    // A result of zero or less keeps the existing palette and reports no change.
    if (n > 0) {
      for (int32_t i = 0; i < n; ++i) effect->palette[i] = colours[i];
      effect->palette_count = n;
      changed = true;
    }
  }
  ImGui::EndDisabled();
  ImGui::SetItemTooltip(
      "Replace the palette with up to %d of the most distinct colours from the visible emitters' color over time",
      kPostEffectPaletteMax);
  // The removal waits until the loop is over, so the entries don't shift while swatches are still
  // being drawn from them.
  int32_t remove = -1;
  for (int32_t i = 0; i < effect->palette_count; ++i) {
    ImGui::PushID(i);
    // Eight swatches to a row: entries 0, 8, 16 and so on start a new line.
    if (i % 8 != 0) ImGui::SameLine();
    if (ColorSwatchEdit("##swatch", &effect->palette[i])) changed = true;
    if (ImGui::BeginPopupContextItem("swatch_context")) {
      if (ImGui::MenuItem("Remove")) remove = i;
      ImGui::EndPopup();
    }
    ImGui::PopID();
  }
  if (remove >= 0) {
    // Closes the gap and keeps the order. With four colours and remove = 1, entries 2 and 3 move
    // to 1 and 2, slot 3 becomes 0 and the count drops to 3.
    for (int32_t i = remove; i + 1 < effect->palette_count; ++i) effect->palette[i] = effect->palette[i + 1];
    effect->palette[--effect->palette_count] = 0;
    changed = true;
  }
  // The count is tested first, so a full palette shows no button and the write below stays inside
  // the array. The new entry is opaque white.
  if (effect->palette_count < kPostEffectPaletteMax && ImGui::Button("Add Color")) {
    effect->palette[effect->palette_count++] = 0xFFFFFFFFu;
    changed = true;
  }
  ImGui::TextDisabled("%s", effect->palette_count > 0 ? "Right click a swatch to remove it"
                                                      : "An empty palette passes the image through");
  // The checkbox needs a bool while the effect stores an integer, hence the copy and the write
  // back as 0 or 1.
  bool use_all = effect->palette_use_all != 0;
  if (ImGui::Checkbox("Use All Colors", &use_all)) {
    effect->palette_use_all = use_all ? 1 : 0;
    changed = true;
  }
  ImGui::SetItemTooltip(
      "Map by brightness across the whole palette so every swatch is used, instead of nearest colour matching");
  return changed;
}

// True when parameter p's row is shown.
bool ParamShown(const PostEffect &effect, const PostEffectParamInfo &param, int32_t p, uint32_t frames) {
  if (effect.type == PostEffectType_Palette && p >= 2 && !effect.palette_use_all) return false;
  if ((param.kind & PostEffectParamKind_ImageFrame) && frames <= 1) return false;
  if ((param.kind & PostEffectParamKind_BehindOnly) && effect.image_placement != 0) return false;
  if ((param.kind & PostEffectParamKind_ManualLight) && (effect.flags & PostEffectFlag_LightAuto)) return false;
  return true;
}

// The picker popup's grid; true when an image was chosen.
bool DrawImageGrid(Editor &editor, PostEffect *effect, const PostEffectInfo &info) {
  // The name must match the OpenPopup call in DrawPostEffectImagePicker, and both must run at the
  // same ImGui ID level, or the popup never appears.
  if (!ImGui::BeginPopup("postfx_shape_picker")) return false;
  ImageLibrary &images = editor.images;
  const float size = 64 * editor.dpi_factor;
  // Has to come before the filter below, which selects images by their usage.
  if (editor.library_changed) UpdateImageUsage(images);
  std::vector<uint32_t> list;
  FilterImagesByUsage(images, (info.features & PostEffectFeature_ImageLayer) ? kImageUsageLayer : kImageUsageMask,
                      &list);
  bool chosen = false;
  uint32_t drawn = 0;
  for (uint32_t index : list) {
    // Guards against a listed index that lies beyond the library's current entries.
    if (index >= images.entries.values.size) continue;
    const ImageEntry &entry = images.entries.values.data[index];
    if (!entry.collection_image) continue;
    // Counts drawn buttons rather than list positions, so skipped entries leave no holes in the
    // rows of eight.
    if (drawn % 8 != 0) ImGui::SameLine();
    ++drawn;
    // Without a texture region the entry is still selectable, through a text button of the same
    // size.
    const orzo_atlas_region *region = FrameTexture(entry.frames);
    const bool pressed = region ? orzo_imgui_ImageButton(region, entry.name.c_str(), size, size, 1)
                                : ImGui::Button(entry.name.c_str(), ImVec2(size, size));
    ImGui::SetItemTooltip("%s (%ipx x %ipx)", entry.name.c_str(), int(entry.frame_width), int(entry.frame_height));
    if (!pressed) continue;
    // The name is stored beside the hash so that the picker can still say which image is missing
    // when the hash no longer finds one.
    effect->image_hash = entry.hash;
    SetPostEffectShapeName(effect, entry.name.c_str());
    const int32_t f = FindPostEffectParamByKind(effect->type, PostEffectParamKind_ImageFrame);
    // A multi-frame image gets a ramp from 0 to 1 so that it plays over the animation. A curve
    // that already has two or more nodes is kept, and f is negative for types without an image
    // frame parameter.
    if (f >= 0 && entry.frame_count > 1 && effect->curves[f].count <= 1) {
      InitPostEffectCurve(&effect->curves[f], 0);
      InsertPostEffectCurveNode(&effect->curves[f], 1, 1);
    }
    // The values follow the order of the Channel combo: 1 (Luminance) for the two luminance
    // formats, 0 (Alpha) for the rest.
    effect->shape_channel = entry.format == ImageFormat_Luminance || entry.format == ImageFormat_LuminanceBc4 ? 1 : 0;
    ImGui::CloseCurrentPopup();
    chosen = true;
  }
  ImGui::EndPopup();
  return chosen;
}

}  // namespace

// Edits a packed colour with red in the lowest byte, then green and blue. 0xFF0080FF unpacks to
// red 1, green about 0.502 and blue 0. When ImGui reports no edit the function returns early and
// the stored value isn't touched.
bool ColorSwatchEdit(const char *label, uint32_t *colour) {
  float rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = float((*colour >> (8 * i)) & 0xFFu) / 255.0f;
  if (!ImGui::ColorEdit3(label, rgb, ImGuiColorEditFlags_NoInputs)) return false;
  // The top byte is always written as 255, so an edit makes the colour opaque whatever alpha it
  // held before.
  uint32_t value = 0xFF000000u;
  for (int i = 0; i < 3; ++i) {
    // Without the clamp a channel above 1 would spill into its neighbour: 1.2 gives 306, which
    // needs nine bits. Adding 0.5 rounds to nearest, so 0.502 returns to 128.
    const float c = rgb[i] < 0 ? 0 : (rgb[i] > 1 ? 1 : rgb[i]);
    value |= uint32_t(c * 255.0f + 0.5f) << (8 * i);
  }
  *colour = value;
  return true;
}

// Shows the image button, the details beside it and the sampling options. index is the effect's
// index in the stack and is used only to record the layer to be placed. Returns true when a
// setting of the effect was edited, not when the popup opens or placing starts.
bool DrawPostEffectImagePicker(Editor &editor, PostEffect *effect, int32_t index) {
  const PostEffectInfo *info = GetPostEffectInfo(effect->type);
  if (!info) return false;
  bool changed = false;
  const float s = 48 * editor.dpi_factor;
  ImageEntry *entry = FindPostEffectImage(&editor, *effect);
  const int32_t f = FindPostEffectParamByKind(effect->type, PostEffectParamKind_ImageFrame);
  bool open_picker = false;
  if (entry) {
    const uint32_t n = entry->frame_count;
    // The preview follows the image frame curve at the export time, so the button shows the frame
    // that belongs to that moment. Types without that parameter use 0.
    const float t = f >= 0 ? EvaluatePostEffectCurve(&effect->curves[f], PostEffectExportTime(editor)) : 0.0f;
    const uint32_t frame = PostEffectImageFrameAt(t, n);
    const FrameRegion *regions = entry->frames;
    // The frame index is checked against the collection image's own frame list; if it doesn't fit,
    // the entry's own region is drawn instead.
    const bool animated = entry->collection_image && frame < entry->collection_image->frames.size();
    const orzo_atlas_region *region = FrameTexture(animated ? &entry->collection_image->frames[frame] : regions);
    open_picker = region ? orzo_imgui_ImageButton(region, "##postfx_shape", s, s, 1)
                         : ImGui::Button("##postfx_shape", ImVec2(s, s));
  } else {
    // Text after ## is hidden and serves as the ID, so the button keeps the same ID with and
    // without an image.
    open_picker = ImGui::Button((std::string(kIconNoImage) + "##postfx_shape").c_str(), ImVec2(s, s));
  }
  if (open_picker) ImGui::OpenPopup("postfx_shape_picker");
  ImGui::SetItemTooltip("Choose the image to use");
  ImGui::SameLine();
  ImGui::BeginGroup();
  if (entry) {
    ImGui::TextUnformatted(entry->name.c_str());
    const CollectionImage *image = entry->collection_image;
    const unsigned w = image ? image->frame_width : unsigned(entry->frame_width);
    const unsigned h = image ? image->frame_height : unsigned(entry->frame_height);
    if (entry->frame_count > 1)
      ImGui::TextDisabled("%u x %u, %i frames", w, h, int(entry->frame_count));
    else
      ImGui::TextDisabled("%u x %u", w, h);
    // The group ends here so that the place button sits beside both lines of text; the other
    // branch closes its own group.
    ImGui::EndGroup();
    ImGui::SameLine();
    PushPostEffectFlatButtons();
    if (ImGui::Button((std::string(kIconPlace) + "##postfx_place").c_str())) {
      emb_effect_descriptor *current = editor.selection.GetCurrentEffect();
      // Placing needs both a current effect and its profiles; otherwise the selection stays as it
      // was.
      if (EffectProfiles *profiles = current ? editor.GetAnimationProfiles(current) : nullptr) {
        // The old selection is cleared before the new one is filled in, so this must come before
        // the three assignments.
        ClearPostEffectLayerSelection(editor);
        PostEffectLayerSelection &selection = editor.post_effects.editing.selection;
        selection.effect = current;
        selection.profile = int32_t(profiles->active);
        selection.layer = index;
      }
      ImGui::CloseCurrentPopup();
    }
    PopPostEffectFlatButtons();
    ImGui::SetItemTooltip("Place the image by dragging it in the Export window");
  } else {
    // Separates a chosen image that the library no longer has from no choice at all, which is hash
    // 0. The name comes from the effect, since there is no entry to ask.
    if (effect->image_hash != 0 && !editor.images.Find(effect->image_hash)) {
      ImGui::TextColored(kOrange, "%s Image '%s' is missing", kIconMissing, effect->image_name);
      ImGui::TextDisabled("This passes the image through until another image is chosen");
    } else {
      ImGui::TextDisabled("No image chosen, this passes the image through");
    }
    ImGui::EndGroup();
  }
  // Called every frame, not just after the click, because an open ImGui popup must be submitted
  // each frame to stay open.
  if (DrawImageGrid(editor, effect, *info)) changed = true;

  static const char *const kFits[] = {"Fit", "Fill", "Stretch", "Native Size"};
  if (Combo("Fit", &effect->shape_fit, kFits, 4)) changed = true;
  ImGui::SetItemTooltip(
      "Fit shows the whole image inside the frame, Fill covers the frame and crops the overflow, Stretch matches "
      "the frame exactly and Native Size draws one image pixel per frame pixel");
  if (effect->type == PostEffectType_ImageMask) {
    static const char *const kChannels[] = {"Alpha", "Luminance"};
    if (Combo("Channel", &effect->shape_channel, kChannels, 2)) changed = true;
    ImGui::SetItemTooltip("Read the mask from the image's alpha, or from its brightness for images without alpha");
  }
  static const char *const kFilters[] = {"Linear", "Nearest"};
  if (Combo("Filter", &effect->shape_filter, kFilters, 2)) changed = true;
  ImGui::SetItemTooltip("Nearest keeps hard pixel edges for pixel art");
  // The flips are separate bits of one field: 1 for X, 2 for Y, 3 for both.
  if (ImGui::CheckboxFlags("Flip X", &effect->shape_flip, 1)) changed = true;
  ImGui::SetItemTooltip("Mirror the image left to right about its centre");
  ImGui::SameLine();
  if (ImGui::CheckboxFlags("Flip Y", &effect->shape_flip, 2)) changed = true;
  ImGui::SetItemTooltip("Mirror the image top to bottom about its centre");
  if (info->features & PostEffectFeature_ImageLayer) {
    static const char *const kPlacements[] = {"Behind", "In Front"};
    if (Combo("Placement", &effect->image_placement, kPlacements, 2)) changed = true;
    ImGui::SetItemTooltip(
        "Behind draws the image under what the effects above have made, In Front draws it over the top");
    // Blend is offered only for In Front and Auto Light only for Behind; switching the placement
    // keeps the hidden value.
    if (effect->image_placement == 1) {
      static const char *const kBlends[] = {"Normal", "Additive"};
      if (Combo("Blend", &effect->image_blend, kBlends, 2)) changed = true;
      ImGui::SetItemTooltip("Normal covers what's behind by the image's alpha, Additive adds the image as light");
    } else {
      if (ImGui::CheckboxFlags("Auto Light", &effect->flags, PostEffectFlag_LightAuto)) changed = true;
      ImGui::SetItemTooltip(
          "Work out per pixel how much the particles cover the image, from how they were drawn: additive particles "
          "add their light and alpha blended ones cover it, just as they would in a game. Effects above this that "
          "move pixels around (Blur, Shatter, Chromatic Aberration and the Distort effects) can leave edges where it "
          "guesses wrong, so turn this off and set Light by hand if they show");
    }
    if (ColorSwatchEdit("Tint", &effect->image_tint)) changed = true;
    ImGui::SetItemTooltip("Multiplies the image's colour");
  }
  if (info->features & PostEffectFeature_Invert) {
    if (ImGui::CheckboxFlags("Invert", &effect->flags, PostEffectFlag_Invert)) changed = true;
    ImGui::SetItemTooltip("Show the particles only where the image isn't");
  }
  return changed;
}

// Returns true when any control changed the effect. An effect type without catalogue info draws
// nothing and returns false.
bool DrawPostEffectSettings(Editor &editor, PostEffect *effect, int32_t index, emb_effect_descriptor *current_effect) {
  const PostEffectInfo *info = GetPostEffectInfo(effect->type);
  if (!info) return false;
  bool changed = false;
  // The picker is on the right of |=, so it is called and drawn whatever changed holds; a
  // short-circuiting || could skip its widgets.
  if (info->features & PostEffectFeature_Image) changed |= DrawPostEffectImagePicker(editor, effect, index);
  if (effect->type == PostEffectType_Vignette) {
    if (ImGui::CheckboxFlags("Invert", &effect->flags, PostEffectFlag_Invert)) changed = true;
    ImGui::SetItemTooltip("Remove alpha from the centre instead of the edges");
  }
  if (effect->type == PostEffectType_Palette) changed |= DrawPalette(effect, current_effect);

  // Stays 1 without an image, which hides the image frame row. It is read after the picker, so an
  // image chosen this frame already counts.
  uint32_t frames = 1;
  if (info->features & PostEffectFeature_Image)
    if (const ImageEntry *entry = FindPostEffectImage(&editor, *effect)) frames = entry->frame_count;
  const float time = PostEffectExportTime(editor);
  PostEffectCurveEditorState &target = editor.graph_editors.postfx_curve;
  for (int32_t p = 0; p < info->param_count; ++p) {
    const PostEffectParamInfo &param = info->params[p];
    if (!ParamShown(*effect, param, p, frames)) continue;
    PostEffectCurve *curve = &effect->curves[p];
    // The row reads nodes[0] below, so an empty curve first gets the default. This isn't reported
    // as a change.
    if (curve->count <= 0) InitPostEffectCurve(curve, param.default_value);
    const bool animated = curve->count > 1;
    // The curve buttons of all rows share one label, and the parameter index keeps their IDs
    // apart.
    ImGui::PushID(p);
    PushPostEffectFlatButtons();
    if (animated) ImGui::PushStyleColor(ImGuiCol_Text, kOrange);
    if (ImGui::Button((std::string(kIconCurve) + "##postfx_curve").c_str())) {
      // Only leaves a request in the shared curve editor state, naming the effect and the
      // parameter; nothing is opened here.
      target.effect = index;
      target.param = p;
      target.open_request = 1;
    }
    if (animated) ImGui::PopStyleColor();
    PopPostEffectFlatButtons();
    ImGui::SetItemTooltip("%s", animated ? "Edit the curve this setting follows over the animation"
                                         : "Animate this setting over the animation with a curve");
    ImGui::SameLine();
    // The row edits the first node, so for an animated parameter it shows the curve's starting
    // value and not the one at the current time.
    float value = curve->nodes[0].value;
    const float old = value;
    if (ImGui::DragFloat(param.label, &value, param.step, param.minimum, param.maximum, "%.3f",
                         ImGuiSliderFlags_AlwaysClamp) &&
        value != old) {
      // The edit is passed on as a difference together with the row's limits: dragging from 0.2 to
      // 0.5 passes 0.3. The value != old test drops edits that end where they began.
      OffsetPostEffectCurve(curve, value - old, param.minimum, param.maximum);
      changed = true;
    }
    ImGui::SetItemTooltip("%s", param.tooltip);
    if (param.kind & PostEffectParamKind_ImageFrame) {
      ImGui::SameLine();
      // The frame index counts from 0 and the label from 1, so index 0 of 8 reads "1 / 8".
      ImGui::TextDisabled("%i / %i", int(PostEffectImageFrameAt(EvaluatePostEffectCurve(curve, time), frames)) + 1,
                          int(frames));
      ImGui::SetItemTooltip("The image's frame at the frame showing in the Export window");
    }
    ImGui::PopID();
  }

  switch (effect->type) {
    case PostEffectType_Glow:
      // The upper limit of 6 is the same cap that PostEffectBloomMipCount documents.
      if (ImGui::SliderInt("Mip Count", &effect->bloom_mip_count, 1, 6, "%d", ImGuiSliderFlags_AlwaysClamp))
        changed = true;
      RememberActiveSlider();
      ImGui::SetItemTooltip(
          "Depth of the down and up sample chain, more mips give a wider, softer bloom (capped by the frame size)");
      break;
    case PostEffectType_Outline: {
      // An out-of-range value falls back to Outside before the combo uses it as an index into
      // three labels; the correction alone doesn't set changed.
      if (effect->outline_placement < 0 || effect->outline_placement > 2) effect->outline_placement = 0;
      static const char *const kPlacements[] = {"Outside", "Inside", "Centred"};
      if (Combo("Placement", &effect->outline_placement, kPlacements, 3)) changed = true;
      ImGui::SetItemTooltip("Outside is a border around the shape, Inside eats in from the edge, Centred straddles it");
      if (ColorSwatchEdit("Color", &effect->outline_color)) changed = true;
      ImGui::SetItemTooltip("Flat outline colour");
      break;
    }
    case PostEffectType_ColorBalance:
      if (ImGui::DragFloat3("Lift (Shadows)", effect->lift, 0.005f, -1, 1, "%.3f", ImGuiSliderFlags_AlwaysClamp))
        changed = true;
      // Gamma starts at 0.01 and so stays above zero, while lift may go negative and gain may
      // reach 0.
      if (ImGui::DragFloat3("Gamma (Midtones)", effect->gamma, 0.005f, 0.01f, 3, "%.3f", ImGuiSliderFlags_AlwaysClamp))
        changed = true;
      if (ImGui::DragFloat3("Gain (Highlights)", effect->gain, 0.005f, 0, 5, "%.3f", ImGuiSliderFlags_AlwaysClamp))
        changed = true;
      break;
    case PostEffectType_Dissolve:
      if (ColorSwatchEdit("Edge Color", &effect->edge_color)) changed = true;
      ImGui::SetItemTooltip("Colour of the band along the cut, scaled by Edge Glow");
      break;
    default: break;
  }
  return changed;
}

}  // namespace emb_editor
