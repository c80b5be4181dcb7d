// The particle image rows: a preview of the emitter's image on which its
// handle is dragged (the sprite's point that sits on the particle), the
// button that opens the image picker (the Images window in its picker
// mode), the handle as two numbers with a reset, and the animation options
// of an animated image.
#include <algorithm>

#include "graphs/graphs_internal.h"
#include "images/image_library.h"
#include "images/images_window.h"
#include "library/queries_internal.h"
#include "ui/imgui_renderer.h"
#include "properties/emitter_rows_internal.h"

namespace emb_editor {

namespace {

// The handle drag on the image preview: from the press on the preview to
// the release.
struct ImageHandleDrag {
  // Set only by a click that begins on the preview, and cleared on the first draw that finds the
  // button up.
  bool dragging = false;
  // True once the drag has written a handle that the history doesn't hold yet, so the release
  // knows there is something to record.
  bool changed = false;
};
// Kept outside the draw function because a drag spans many frames and each frame draws the row
// anew.
ImageHandleDrag g_handle_drag;

// The hook is optional; without it the edited values stay on the CPU side. It is given the whole
// library, not the single emitter.
void UploadParticleProperties(Editor *editor, emb_effect_descriptor *d) {
  if (editor->property_hooks.upload_library_gpu_data)
    editor->property_hooks.upload_library_gpu_data(editor, d->library);
}

// Call it after the handle has been written. Both coordinates go into one entry, so a move in x
// and y is one step in the history.
void RecordImageHandle(Editor *editor, emb_effect_descriptor *d, const emb_particle_properties *particle) {
  HistoryEntry entry = MakeValueEntry(d);
  AppendSnapshotValue(d, &entry, "image_handle_x");
  AppendSnapshotValue(d, &entry, "image_handle_y");
  RecordPreparedChange(editor->history, d, std::move(entry), "image handle", "%f, %f", particle->image_handle_x,
                       particle->image_handle_y);
}

// A null emitter, a missing shape and a count below 2 all give 1, so callers can test for an
// animated image with a single comparison.
uint32_t FrameCount(const emb_effect_descriptor *d) {
  return d && d->shape && d->shape->frame_count > 1 ? uint32_t(d->shape->frame_count) : 1;
}

}  // namespace

// Returns the rectangle spanning the preview and the picker button, or an empty one without an
// editor or emitter.
PropertyRect DrawImageRow(PropertyRow *, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                          emb_vector<GraphEditEvent> *) {
  if (!editor || !d) return PropertyRect{};
  const float size = 100 * editor->dpi_factor;
  const emb_spawn_controls *spawn = SpawnOf(d);
  uint32_t frame = 0;
  if (FrameCount(d) > 1 && spawn) {
    frame = uint32_t(std::max(0.0f, spawn->image_start_frame));
    // A reversed animation previews the frame counted back from the end: with end 15 and start 3
    // it shows frame 12. The subtraction is signed so that a start beyond the end goes negative
    // and is clamped to 0 instead of wrapping to a huge index.
    if (d->property_flags & embPropertyFlag_image_reverse_animation)
      frame = uint32_t(std::max(0.0f, float(int32_t(d->core.image_end_frame) - int32_t(frame))));
  }
  ImageEntry *entry = d->shape ? editor->images.Find(d->shape->hash) : nullptr;
  // The entry's first region is the fallback; a later frame replaces it only if the collection
  // image exists and holds that index.
  const FrameRegion *region = entry ? entry->frames : nullptr;
  if (entry && frame > 0 && entry->collection_image && frame < entry->collection_image->frames.size())
    region = &entry->collection_image->frames[frame];
  const orzo_atlas_region *texture = region ? FrameTexture(region) : nullptr;
  // Without a texture an empty item of the same size takes its place, so the layout and the
  // mapping from mouse to handle still work.
  if (texture)
    orzo_imgui_Image(texture, size, size);
  else
    ImGui::Dummy(ImVec2(size, size));
  // The rectangle and hover state belong to the last submitted item, so they are read before the
  // button is drawn.
  const ImVec2 image_min = ImGui::GetItemRectMin(), image_max = ImGui::GetItemRectMax();
  const PropertyRect first = LastItemRect();
  const bool pressed_on_image = ImGui::IsItemHovered() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  ImGui::SameLine(0, -1);
  // The click test is true only in the frame of the press, so a button already held when the mouse
  // moves onto the preview starts no drag.
  if (pressed_on_image && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) g_handle_drag.dragging = true;
  if (ImGui::Button("\uF3DF###changeimage")) ImGui::OpenPopup("available_shapes");
  const PropertyRect last = LastItemRect();
  editor->ShowToolTip(305);
  if (ImGui::BeginPopup("available_shapes")) {
    DrawImagesWindow(*editor, true);
    ImGui::EndPopup();
  }
  emb_particle_properties *particle = ParticleOf(d);
  if (particle) {
    // Hovering is not needed once a drag has begun, so the handle can be pulled outside the image.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && g_handle_drag.dragging) {
      const ImVec2 mouse = ImGui::GetIO().MousePos;
      // The handle is a fraction of the preview's size: at a size of 100, a mouse 25 pixels right
      // of the left edge gives 0.25, and 50 pixels left of it gives -0.5.
      particle->image_handle_x = std::clamp((mouse.x - image_min.x) / size, -128.0f, 128.0f);
      particle->image_handle_y = std::clamp((mouse.y - image_min.y) / size, -128.0f, 128.0f);
      g_handle_drag.changed = true;
      // The preview follows the drag; the history waits for the release.
      UploadParticleProperties(editor, d);
    } else {
      g_handle_drag.dragging = false;
      // Runs once after the release, so a drag of many frames makes one history entry. A click
      // without movement also counts, as the press itself places the handle.
      if (g_handle_drag.changed) {
        g_handle_drag.changed = false;
        RecordImageHandle(editor, d, particle);
        editor->MarkLibraryChanged();
      }
    }
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const float visible_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight();
    // The marker is cut off at the image's edges and the window's bottom; a handle outside the
    // image therefore shows no marker.
    draw->PushClipRect(image_min, ImVec2(image_max.x, std::min(image_max.y, visible_bottom)), true);
    draw->AddCircleFilled(
        ImVec2(image_min.x + size * particle->image_handle_x, image_min.y + size * particle->image_handle_y), 5,
        0xFF0000FF, 8);
    draw->PopClipRect();
  }
  return SpanRects(first, last);
}

PropertyRect DrawImageHandleRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *, emb_effect_descriptor *d,
                                emb_vector<GraphEditEvent> *) {
  emb_particle_properties *particle = ParticleOf(d);
  if (!editor || !particle) return PropertyRect{};
  float handle[2] = {particle->image_handle_x, particle->image_handle_y};
  ImGui::SetNextItemWidth(150);
  ImGui::DragFloat2(SearchLabel(row, "Image xy").c_str(), handle, 0.01f, -128.0f, 128.0f, "%.3f");
  // The field's limits bind dragging, but ImGui lets typed input exceed them, so the values are
  // clamped again here.
  particle->image_handle_x = std::clamp(handle[0], -128.0f, 128.0f);
  particle->image_handle_y = std::clamp(handle[1], -128.0f, 128.0f);
  const PropertyRect first = LastItemRect();
  const bool refreshed = editor->OnPropertyEdited(kRefreshCopy, 1, nullptr);
  editor->ShowToolTip(304);
  ImGui::SameLine(0, -1);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  // The row in the search results gets its own ID, so it doesn't clash with the same row in its
  // usual place.
  const bool centre = ImGui::Button(InSearchResults(row) ? "\uF66E##centerhandlesearch" : "\uF66E##centerhandle");
  // The counts must match the three colours and one style variable pushed above, or the style
  // leaks into later widgets.
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar();
  const PropertyRect last = LastItemRect();
  editor->ShowToolTip(303);
  if (centre) {
    particle->image_handle_x = particle->image_handle_y = 0.5f;
    editor->MarkLibraryChanged();
  }
  // An edit of the numbers and a reset share this step, which runs after the final values are
  // stored.
  if (refreshed || centre) {
    UploadParticleProperties(editor, d);
    RecordImageHandle(editor, d, particle);
  }
  return SpanRects(first, last);
}

PropertyRect DrawAnimationOptionsRow(PropertyRow *row, Editor *editor, emb_effect_descriptor *,
                                     emb_effect_descriptor *d, emb_vector<GraphEditEvent> *) {
  emb_spawn_controls *spawn = SpawnOf(d);
  if (!editor || !spawn || FrameCount(d) <= 1) return PropertyRect{};
  const float end = d->core.image_end_frame;
  ImGui::SetNextItemWidth(150);
  const float minimum = 0;
  ImGui::DragScalar("Start Frame", ImGuiDataType_Float, &spawn->image_start_frame, 1.0f, &minimum, &end, "%.0f");
  // The upper bound is kept at 0 or more because std::clamp needs its bounds in order.
  spawn->image_start_frame = std::clamp(spawn->image_start_frame, 0.0f, std::max(0.0f, end));
  const PropertyRect first = LastItemRect();
  editor->ShowToolTip(306);
  if (editor->OnPropertyEdited(kRefreshByEmitter, 1, nullptr))
    RecordPropertyChange(editor->history, d, "image_start_frame", "", "", -1);
  CheckboxRow(row, editor, d, "image_animate", "Animate", &d->property_flags, embPropertyFlag_image_animate, nullptr,
              307);
  ImGui::SameLine(0, -1);
  CheckboxRow(row, editor, d, "image_play_once", "Play Once", &d->property_flags, embPropertyFlag_image_play_once,
              nullptr, 308);
  CheckboxRow(row, editor, d, "image_random_start_frame", "Random Start Frame", &d->property_flags,
              embPropertyFlag_image_random_start_frame, nullptr, 309);
  CheckboxRow(row, editor, d, "image_reverse_animation", "Reverse Animation", &d->property_flags,
              embPropertyFlag_image_reverse_animation, nullptr, 310);
  DragFloatRow(row, editor, d, "image_frame_rate", "Frames Per Second", &spawn->image_frame_rate, 0.1f, 0.0f, 1000.0f,
               "%.1f", nullptr, 360);
  // The positive rate also guards the division below.
  if ((d->property_flags & embPropertyFlag_image_play_once) && spawn->image_frame_rate > 0) {
    // Start and end frames both count, hence the 1: frames 0 to 15 at 20 per second last 16 * 50 =
    // 800 ms.
    const float length = (end - spawn->image_start_frame + 1) * (1000.0f / spawn->image_frame_rate);
    ImGui::Text("Animation Length: %.1f (millisecs)", length);
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    emb_graph *life = DescriptorGraph(editor, d, 27);
    emb_graph *variation = DescriptorGraph(editor, d, 36);
    const float *first_life = emb__graph_first_node_value(life);
    // The button is submitted only while the lifetime graph's first value differs from the length,
    // so it disappears once they match.
    if (life && first_life && *first_life != length && ImGui::Button("Set Lifetime to Animation Length")) {
      // Every particle lives exactly as long as one pass of the animation.
      emb__clear_to_constant(life, length);
      // A leftover variation would spread the lifetimes around the new value.
      if (variation) emb__clear_to_constant(variation, 0.0f);
      editor->notifications.NotifyProperty("\uF206", 8, "base_lifetime", "Lifetime graph changes",
                                           "Life time of particles spawned by emitter was changed to %i.", int(length));
      RecordFirstNodeEdit(editor, d, 27);
      editor->OnPropertyEdited(kRefreshRestart, 2, nullptr);
    }
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar();
  }
  return SpanRects(first, LastItemRect());
}

}  // namespace emb_editor
