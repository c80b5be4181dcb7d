// Paths as source text: the control nodes exported as an array for C, C++,
// C#, Rust, Python or JSON, and a flat JSON array of floats imported as a
// path's new nodes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "paths/paths_internal.h"

namespace emb_editor {

namespace {

// The strings of a row are used as they stand: a counted header must hold exactly one %d, and
// value must take three doubles. An uncounted header is appended without formatting, so a percent
// sign in it would need no doubling.
struct ExportForm {
  const char *header;  // printf format, with %d for 3n where the form has a count
  bool counted;
  const char *value;  // one node: three values
  const char *footer;
};

// Indexed by the export format, so the rows have to keep the order of the kExport constants.
// ExportAs accepts 0 to 5 and needs a wider bound if a row is added.
constexpr ExportForm kForms[6] = {
    {"const float path_name[%d] = {\n", true, "%ff, %ff, %ff", "};\n"},
    {"constexpr std::array<float, %d> path_name = {{\n", true, "%ff, %ff, %ff", "}};\n"},
    {"static readonly float[] PathName = {\n", false, "%ff, %ff, %ff", "};\n"},
    {"const PATH_NAME: [f32; %d] = [\n", true, "%f, %f, %f", "];\n"},
    {"path_name = [\n", false, "%f, %f, %f", "]\n"},
    {"[\n", false, "%f, %f, %f", "]\n"},
};

// printf into a string of whatever length the values need, so a node with
// very large coordinates is written whole rather than cut mid-number.
template <class... Args>
void AppendFormatted(std::string *out, const char *format, Args... args) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, format, args...);
  if (n < 0) return;
  // snprintf returns the full length without the terminator. A result of 127 just fits the buffer,
  // while 128 would lose its last character and goes to the heap path.
  if (static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
    return;
  }
  // One byte more than n for the terminator, which the append below leaves out again.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, args...);
  out->append(big.data(), static_cast<size_t>(n));
}

locale_t CLocale();

// Formats with the C locale on this thread, so a decimal-comma locale never
// turns the values into commas.
class CNumbers {
 public:
  // uselocale changes the calling thread alone and returns the locale that was active, which the
  // destructor puts back on every way out of the scope.
  CNumbers() : previous_(uselocale(CLocale())) {}
  ~CNumbers() { uselocale(previous_); }
  CNumbers(const CNumbers &) = delete;
  CNumbers &operator=(const CNumbers &) = delete;

 private:
  locale_t previous_;
};

void ExportAs(PathTools &tools, const emb_emitter_path *path, int32_t format) {
  CNumbers c_numbers;
  std::string &text = tools.state.export_text;
  // Cleared before the checks, so a path that cannot be exported leaves an empty text and not that
  // of an earlier export. RefreshPathExport takes an empty text as a reason to try again.
  text.clear();
  if (!path || format < 0 || format > 5) return;
  // The stored count and the list size may differ; the smaller one keeps the loop inside the list.
  const int32_t n = std::min(path->node_count, NodeListSize(path));
  if (n <= 0) return;
  const ExportForm &form = kForms[format];
  if (form.counted)
    AppendFormatted(&text, form.header, 3 * n);
  else
    text += form.header;
  for (int32_t i = 0; i < n; ++i) {
    const emb_path_node &node = path->nodes.data[i];
    // Eight nodes to a line: a tab before nodes 0, 8 and 16, a line break after nodes 7 and 15.
    // The last node gets a line break but no comma, which JSON requires, so exactly eight nodes
    // end with a single break.
    if (i % 8 == 0) text += '\t';
    AppendFormatted(&text, form.value, static_cast<double>(node.x), static_cast<double>(node.y),
                    static_cast<double>(node.z));
    if (i + 1 < n) {
      text += ", ";
      if ((i + 1) % 8 == 0) text += '\n';
    } else {
      text += '\n';
    }
  }
  text += form.footer;
}

// The C locale, so that a decimal-comma user locale does not change how
// numbers are read and written.
locale_t CLocale() {
  // Created on first use and shared from then on; it is not freed, so it stays valid for each
  // CNumbers and each import.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Empties the nodes so that a failed import hands back no partial path. It returns false to let
// callers fail in one statement.
bool Fail(std::string *error, std::vector<emb_path_node> *nodes, std::string message) {
  nodes->clear();
  *error = std::move(message);
  return false;
}

}  // namespace

void ExportPathAsC(PathTools &tools, const emb_emitter_path *path) { ExportAs(tools, path, kExportC); }
void ExportPathAsCpp(PathTools &tools, const emb_emitter_path *path) { ExportAs(tools, path, kExportCpp); }
void ExportPathAsCSharp(PathTools &tools, const emb_emitter_path *path) { ExportAs(tools, path, kExportCSharp); }
void ExportPathAsRust(PathTools &tools, const emb_emitter_path *path) { ExportAs(tools, path, kExportRust); }
void ExportPathAsPython(PathTools &tools, const emb_emitter_path *path) { ExportAs(tools, path, kExportPython); }
void ExportPathAsJson(PathTools &tools, const emb_emitter_path *path) { ExportAs(tools, path, kExportJson); }

void ExportPath(PathTools &tools, const emb_emitter_path *path) { ExportAs(tools, path, tools.state.export_format); }

// Called repeatedly, it reuses the text until the format changes or the path's place in its undo
// history moves, for example from 5 to 4 on an undo.
void RefreshPathExport(PathTools &tools, const emb_emitter_path *path, bool format_changed) {
  const PathHistory *h = HistoryOf(tools, path);
  const int32_t position = h ? h->current : 0;
  if (!tools.state.export_text.empty() && !format_changed && position == tools.state.export_history_position) return;
  tools.state.export_history_position = position;
  ExportPath(tools, path);
}

bool ImportPathFromJson(const std::string &text, std::vector<emb_path_node> *nodes, std::string *error) {
  nodes->clear();
  error->clear();
  const size_t p = text.find('[');
  if (text.empty() || p == std::string::npos)
    return Fail(error, nodes, "No opening '[' found. Expected a flat JSON array of floats.");
  // Both searches take the first match, so text after the first ']' is ignored. A nested '[' is
  // reported as an invalid number.
  const size_t q = text.find(']');
  if (q == std::string::npos || q <= p) return Fail(error, nodes, "No closing ']' found.");

  const char *base = text.c_str();
  uint64_t count = 0;
  float pending[3] = {0, 0, 0};
  size_t e = p + 1;
  // Commas and white space are skipped alike, so "1, 2, 3," and "1 2 3" give the same node.
  while (e < q) {
    while (e < q && (base[e] == ' ' || base[e] == '\t' || base[e] == '\n' || base[e] == '\r' || base[e] == ',')) ++e;
    if (e >= q) break;
    char *end = nullptr;
    const double value = strtod_l(base + e, &end, CLocale());
    if (end == base + e) return Fail(error, nodes, "Invalid number at position " + std::to_string(e) + ".");
    const float f = static_cast<float>(value);
    // Both checks are needed: 1e39 is a finite double but becomes infinite as a float.
    if (!std::isfinite(value) || !std::isfinite(f))
      return Fail(error, nodes,
                  "Number at position " + std::to_string(e) + " is not a finite float (inf, nan or out of range).");
    // Three values collect here before a node is made. Seven numbers give two nodes and one value
    // left over, which the divisibility check below turns into a failure.
    pending[count % 3] = f;
    ++count;
    if (count % 3 == 0) nodes->push_back(emb_path_node{pending[0], pending[1], pending[2]});
    e = static_cast<size_t>(end - base);
  }
  if (count == 0) return Fail(error, nodes, "No numbers found in the array.");
  if (count % 3 != 0)
    return Fail(error, nodes,
                "Float count (" + std::to_string(count) + ") is not divisible by 3. Each node needs x, y, z.");
  if (nodes->size() < 4)
    return Fail(error, nodes, "Need at least 4 nodes (12 floats). Got " + std::to_string(nodes->size()) + " nodes.");
  return true;
}

bool ImportPathNodes(PathTools &tools, emb_emitter_path *path) {
  PathEditState &s = tools.state;
  // Parsing fills a local list, so bad input leaves the path untouched.
  std::vector<emb_path_node> nodes;
  std::string error;
  if (!path) return false;
  if (!ImportPathFromJson(s.import_text, &nodes, &error)) {
    s.import_error = error;
    s.import_succeeded = 0;
    return false;
  }
  if (!ReplaceNodes(path, nodes)) {
    s.import_error = "Not enough memory for " + std::to_string(nodes.size()) + " nodes.";
    s.import_succeeded = 0;
    return false;
  }
  s.import_error.clear();
  s.import_succeeded = 1;
  path->node_count = static_cast<int32_t>(nodes.size());
  path->node_count_2 = static_cast<uint32_t>(nodes.size());
  RefreshEditedPath(tools, path);
  PushPathUndo(tools, path);
  // The old indices belong to the replaced nodes. With -1 BeginPreview finds no range until a new
  // selection is made.
  s.range_start = s.range_end = -1;
  s.selection_changed = 1;
  return true;
}

}  // namespace emb_editor
