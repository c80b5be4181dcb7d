// Interface text and widget helpers: labels, ids, drag speeds, snapping, the
// pulsing highlight, the string resize callback and file extensions.
#include "core/ui_utilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgui.h"

namespace emb_editor::core {

namespace {

constexpr const char kTreeGlyph[] = "\xef\x90\x82";  // U+F402

}  // namespace

emb_str64 *MakeIconLabel(emb_str64 *out, const char *name, int32_t number, const char *suffix) {
  out->Clear();
  out->Set(kTreeGlyph);
  out->Appendf("  %s", name ? name : "");
  if (suffix && *suffix) out->Appendf("%s", suffix);
  out->Appendf("%i", number);
  return out;
}

std::string StringWithNumber(const char *text, int32_t number) {
  return std::string(text ? text : "") + std::to_string(number);
}

std::string StringWithTextAndNumber(const char *text, const char *second, int32_t number) {
  std::string s = text ? text : "";
  if (second) s += second;
  return s + std::to_string(number);
}

float DragSpeedForValue(float value) {
  if (!(value > 0.0f)) return 0.0f;
  return std::pow(10.0f, std::floor(std::log10(value)) - 2.0f);
}

float SnapToGrid(float value, float step, float offset) {
  if (!(step > 0.0f)) return value;
  return std::round((value - offset) / step) * step + offset;
}

bool PulsingHighlight::DrawPulsingHighlight(ImDrawList *draw_list, float rect[4], float dpi_factor, double period_us) {
  if (clock_us > kDuration) return false;
  rect[0] -= 10.0f * dpi_factor;
  rect[2] += 10.0f * dpi_factor;
  rect[1] -= 4.0f * dpi_factor;
  rect[3] += 4.0f * dpi_factor;
  clock_us += period_us;
  if (draw_list) {
    float alpha = float((std::sin(clock_us * 0.00001) + 1.0) * 0.5 * 255.0);
    ImU32 colour = IM_COL32(255, 100, 0, int(alpha));
    draw_list->AddRect(ImVec2(rect[0], rect[1]), ImVec2(rect[2], rect[3]), colour, 4.0f * dpi_factor, 0,
                       2.0f * dpi_factor);
  }
  return true;
}

int InputTextStringResize(ImGuiInputTextCallbackData *data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackResize || !data->UserData) return 0;
  auto *text = static_cast<std::string *>(data->UserData);
  text->resize(size_t(data->BufTextLen));
  data->Buf = text->data();
  return 0;
}

int InputTextStreamResize(ImGuiInputTextCallbackData *data) {
  auto *stream = static_cast<emb_stream *>(data->UserData);
  if (!stream) return 0;
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    const int64_t wanted = data->BufSize;
    if (stream->size < wanted) {
      // The widget keeps writing into its old buffer when the stream cannot
      // grow: hand it back only after a successful reserve.
      if (!stream->Reserve(uint64_t(std::max<int64_t>(wanted, 2 * stream->size)))) return 0;
      stream->size = wanted;
      data->Buf = stream->data;
    }
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
    const int64_t used = int64_t(data->BufTextLen) + 1;
    if (used < stream->size && stream->data) {
      stream->size = used;
      std::memset(stream->data + used, 0, size_t(stream->capacity - uint64_t(used)));
    }
  }
  return 0;
}

emb_str16 *FileExtensionOf(emb_str16 *out, const char *path) {
  out->Clear();
  out->Set("");
  const char *dot = path ? std::strrchr(path, '.') : nullptr;
  if (!dot) return out;
  if (std::strlen(dot + 1) < emb_str16::capacity) out->Set(dot + 1);
  return out;
}

bool ReplaceExtension(emb_str256 *path, const char *extension) {
  std::string text = path->c_str();
  if (text.empty()) return true;
  size_t dot = text.rfind('.');
  if (dot != std::string::npos) text.resize(dot);
  text += ".";
  text += extension ? extension : "";
  if (text.size() >= emb_str256::capacity) return false;
  path->Set(text.c_str());
  return true;
}

}  // namespace emb_editor::core
