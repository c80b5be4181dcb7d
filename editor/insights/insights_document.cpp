// Insights: document assembly. Picks the writer of the item's kind, keeps the
// section and group buffers that drop empty headings, computes the note hash,
// rebuilds cached documents lazily, writes link lists and default author
// notes, and checks the link targets a document may hold.
#include <cctype>
#include <cstring>

#include "insights/insights_internal.h"
#include "library/properties_internal.h"

namespace emb_editor {

// ---- buffers --------------------------------------------------------------

int64_t StreamTextLength(const emb_stream *stream) {
  // The size may include the terminating NUL, so it serves only as an upper bound for the scan:
  // "abc" stored with its NUL has size 4 and length 3.
  if (!stream->data || stream->size <= 0) return 0;
  return int64_t(strnlen(stream->data, size_t(stream->size)));
}

// Frees the two scratch buffers but not document, which belongs to the caller. Text that was never
// flushed is lost here.
InsightSections::~InsightSections() {
  section.Destroy();
  group.Destroy();
}

// The text goes through "%s" because it can contain percent signs, as the jitter sentence does,
// and must not be read as a format string.
void InsightSections::FlushSection(const char *heading) {
  if (StreamTextLength(&section) > 0) {
    document->AppendLine("%s", heading);
    document->Appendf("%s", section.data);
  }
  // Cleared whether or not anything was written, so the next section starts empty.
  section.Clear();
}

// Moves the text into group rather than the document, so a FlushGroup has to follow once the last
// subsection is in.
void InsightSections::FlushSubsection(const char *title) {
  if (StreamTextLength(&section) > 0) {
    group.AppendLine("\n%s", title);
    group.Appendf("%s", section.data);
  }
  section.Clear();
}

// Looks at group alone; sentences still waiting in section are not included and must be flushed
// first.
void InsightSections::FlushGroup(const char *heading) {
  if (StreamTextLength(&group) > 0) {
    document->AppendLine("%s", heading);
    document->Appendf("%s", group.data);
  }
  group.Clear();
}

// ---- descriptor access ----------------------------------------------------

const emb_graph *DescriptorGraph(const emb_effect_descriptor *item, uint32_t position) {
  const emb_graph_set *set = emb__get_descriptor_graph_set(item);
  return set ? set->graphs.at(position) : nullptr;
}

// Transform graphs live in a set of their own, found by index in the item's library, so an item
// without a library yields null.
const emb_graph *DescriptorTransformGraph(const emb_effect_descriptor *item, uint32_t position) {
  if (!item || !item->library) return nullptr;
  const emb_graph_set *set = item->library->graph_sets.at(item->core.transform_graph_set_index);
  return set ? set->graphs.at(position) : nullptr;
}

uint32_t CountBits(uint32_t value) { return uint32_t(__builtin_popcount(value)); }

// ---- building ---------------------------------------------------------------

void BuildInsights(const InsightsContext &context, emb_stream *out, const emb_effect_descriptor *item) {
  // Relies on the enum order: types above the ribbon emitter count as folders. Returning before
  // Clear is what leaves out unchanged for them.
  if (!item || item->type > embDescriptorType_ribbon_emitter) return;
  out->Clear();
  InsightSections sections(out);
  switch (item->type) {
    case embDescriptorType_effect: WriteEffectInsights(context, sections, item); break;
    case embDescriptorType_emitter: WriteEmitterInsights(context, sections, item); break;
    case embDescriptorType_ribbon_emitter: WriteRibbonInsights(context, sections, item); break;
    default: break;
  }
  // An item whose writer produced nothing still gets an empty, terminated text.
  if (!out->data || out->size == 0) out->Set("");
}

uint64_t InsightsNoteHash(const InsightsContext &context, const emb_effect_descriptor *item) {
  if (!item) return 0;
  auto emitter_flags = [&](const emb_effect_descriptor *d) -> uint64_t {
    return context.emitter_note_flags ? context.emitter_note_flags(context.user, d) : 0;
  };
  // An emitter's hash is its own flags alone; the flags of its sub effects do not enter into it.
  if (item->type == embDescriptorType_emitter || item->type == embDescriptorType_ribbon_emitter)
    return emitter_flags(item);
  if (item->type != embDescriptorType_effect) return 0;
  uint64_t hash = context.effect_note_flags ? context.effect_note_flags(context.user, item) : 0;
  // The multiplication makes child order matter: effect flags 2 with children 1 and 3 give (2 * 31
  // + 1) * 31 + 3 = 1956, while 3 and 1 give 2016. Overflow wraps, which is harmless for an
  // equality test.
  for (const emb_effect_descriptor *child : item->children) hash = hash * 31 + emitter_flags(child);
  return hash;
}

bool RefreshInsights(const InsightsContext &context, InsightsRecord *record, const emb_effect_descriptor *item) {
  if (!item || item->type > embDescriptorType_ribbon_emitter) return false;
  // Computed on each call, even for a cached document, because note flags can change without an
  // edit setting outdated.
  uint64_t hash = InsightsNoteHash(context, item);
  bool empty = StreamTextLength(&record->text) == 0;
  if (!empty && !record->outdated && record->note_hash == hash) return false;
  record->outdated = 0;
  record->note_hash = hash;
  BuildInsights(context, &record->text, item);
  return true;
}

InsightsView PrepareInsightsFrame(const InsightsContext &context, InsightsRecord *record,
                                  const emb_effect_descriptor *selected) {
  // These checks must come first, since RefreshInsights reads record without testing it for null.
  if (!selected || !record || selected->type > embDescriptorType_ribbon_emitter) return InsightsView::placeholder;
  if (RefreshInsights(context, record, selected)) return InsightsView::nothing;
  return record->show_source ? InsightsView::source : InsightsView::rendered;
}

// ---- link lists and author notes -----------------------------------------------

void AppendInsightLinks(emb_stream *out, const emb_effect_descriptor *item, uint32_t depth) {
  if (!item) return;
  for (const emb_effect_descriptor *child : item->children) {
    for (uint32_t i = 0; i < depth; ++i) out->Appendf("  ");
    out->AppendLine("  * [%s](%s)", child->name.c_str(), child->path.c_str());
    AppendInsightLinks(out, child, depth + 1);
  }
}

void DefaultAuthorNotes(emb_stream *out, const emb_effect_descriptor *item) {
  if (!item || item->type > embDescriptorType_ribbon_emitter) return;
  if (item->type == embDescriptorType_effect) {
    out->AppendLine("Add your effect author notes here.");
    if (!item->children.empty()) out->AppendLine("This effect has the following emitters");
  } else {
    out->AppendLine("Add your emitter author notes here.");
    if (!item->children.empty()) out->AppendLine("This emitter has the following sub effects: ");
  }
  // Writes the child at the top level and its descendants from depth 1, the same lines that
  // AppendInsightLinks gives for the item at depth 0.
  for (const emb_effect_descriptor *child : item->children) {
    out->AppendLine("  * [%s](%s)", child->name.c_str(), child->path.c_str());
    AppendInsightLinks(out, child, 1);
  }
}

// ---- link targets ------------------------------------------------------------------

namespace {

// Letters, digits, '_' and ' ' exclude the ':', '/' and '.' that URLs and file names use. The cast
// is needed because isalnum is undefined for negative char values.
bool IsKeyText(const char *text) {
  if (!*text) return false;
  for (const char *c = text; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != ' ') return false;
  return true;
}

// Accepts "emitter_forces:2:strength" but not "emitter_forces::strength" (no number) or
// "emitter_forces:2" (no key). Unlike a property key, the key here may not contain a space.
bool IsForceLink(const char *target) {
  static const char kPrefix[] = "emitter_forces:";
  if (strncmp(target, kPrefix, sizeof(kPrefix) - 1) != 0) return false;
  const char *c = target + sizeof(kPrefix) - 1;
  if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  while (std::isdigit(static_cast<unsigned char>(*c))) ++c;
  if (*c != ':') return false;
  return IsKeyText(c + 1) && !strchr(c + 1, ' ');
}

}  // namespace

InsightLinkKind ClassifyInsightLink(emb_effect_library *library, const char *target) {
  if (!target || !*target) return InsightLinkKind::rejected;
  // Tested before the property case, because "path_tools" is itself valid key text and would be
  // taken for a property.
  if (strcmp(target, "path_tools") == 0) return InsightLinkKind::path_tools;
  if (IsForceLink(target)) return InsightLinkKind::force_setting;
  // A library path is trusted only when the current library holds it, so a
  // name that looks like a URL or a file never leaves the editor.
  if (library && emb_IsValidEffectPath(library, target)) return InsightLinkKind::library_item;
  // Comes after the library test, so an effect whose path is a plain word opens as an item and not
  // as a property. The limit of 63 characters applies to property keys and not to library paths.
  if (strlen(target) <= 63 && IsKeyText(target)) return InsightLinkKind::property;
  return InsightLinkKind::rejected;
}

}  // namespace emb_editor
