// Graph tables: the order tables, the shared-graph flags and the plot texts
// of every graph type.
#include "core/graph_tables.h"

#include <string>

namespace emb_editor::core {

namespace {

// Holds the fixed plot texts of the graph types and builds the lookup tables around them. The four
// builders fill separate members and none reads what another wrote, so their order is free; each
// clears or reassigns its table first, so building again gives the same result. Until they have
// run, the two queries find empty tables and return 0 or -1. Descriptors keep pointers into the
// constant texts and into plot ids cached for the life of the process, not copies.
struct GraphTexts {
  const char *title, *time_axis, *value_axis;
};

// By graph type. Types 3, 18, 48, 49, 50 and 54 repeat the texts of the
// type before them.
const GraphTexts kGraphTexts[kGraphTypeCount] = {
    {"Global Life", "Time (ms)", "Life Multiplier %"},  // 0
    {"Global Amount", "Time (ms)", "Amount Multiplier %"},  // 1
    {"Global Velocity", "Time (ms)", "Velocity Multiplier %"},  // 2
    {"Global Velocity", "Time (ms)", "Velocity Multiplier %"},  // 3
    {"Global Width", "Time (ms)", "Width Multiplier %"},  // 4
    {"Global Height", "Time (ms)", "Height Multiplier %"},  // 5
    {"Global Weight", "Time (ms)", "Weight Multiplier %"},  // 6
    {"Global Roll Spin", "Time (ms)", "Spin Multiplier %"},  // 7
    {"Global Pitch Spin", "Time (ms)", "Spin Multiplier %"},  // 8
    {"Global Yaw Spin", "Time (ms)", "Spin Multiplier %"},  // 9
    {"Global Stretch", "Time (ms)", "Stretch Multiplier %"},  // 10
    {"Overal Scale", "Time (ms)", "Scale Multiplier %"},  // 11
    {"Global Intensity", "Time (ms)", "Intensity Multiplier %"},  // 12
    {"Global Splatter", "Time (ms)", "Splatter Multiplier %"},  // 13
    {"Global Emitter Width", "Time (ms)", "Emitter Width Multiplier %"},  // 14
    {"Global Emitter Height", "Time (ms)", "Emitter Height Multiplier %"},  // 15
    {"Global Emitter Depth", "Time (ms)", "Emitter Depth Multiplier %"},  // 16
    {"Emission Angle", "Time (ms)", "Emission Angle (radians)"},  // 17
    {"Emission Angle", "Time (ms)", "Emission Angle (radians)"},  // 18
    {"Emission Range", "Time (ms)", "Emission Range (radians)"},  // 19
    {"Splatter", "Time (ms)", "Splatter Radius"},  // 20
    {"Emitter Width", "Time (ms)", "Emitter Width"},  // 21
    {"Emitter Height", "Time (ms)", "Emitter Height"},  // 22
    {"Emitter Depth", "Time (ms)", "Emitter Depth"},  // 23
    {"Path Extrusion", "Time (ms)", "Path Extrusion Amount"},  // 24
    {"Arc Size", "Time (ms)", "Arc Size (radians)"},  // 25
    {"Arc Offset", "Time (ms)", "Arc Offset (radians)"},  // 26
    {"Base Life", "Time (ms)", "Life (Milliseconds)"},  // 27
    {"Base Amount", "Time (ms)", "Amount (per second)"},  // 28
    {"Base Acceleration", "Time (ms)", "Acceleration (units per second)"},  // 29
    {"Base Width", "Time (ms)", "Width (pixels)"},  // 30
    {"Base Height", "Time (ms)", "Height (pixels)"},  // 31
    {"Base Weight", "Time (ms)", "Weight (units per second)"},  // 32
    {"Pitch Base Spin", "Time (ms)", "Pitch Spin (radians per second)"},  // 33
    {"Yaw Base Spin", "Time (ms)", "Yaw Spin (radians per second)"},  // 34
    {"Roll Base Spin", "Time (ms)", "Roll Spin (radians per second)"},  // 35
    {"Life Variation", "Time (ms)", "Life (milliseconds)"},  // 36
    {"Amount Variation", "Time (ms)", "Amount (per second)"},  // 37
    {"Acceleration Variation", "Time (ms)", "Acceleration (units per second)"},  // 38
    {"Width Variation", "Time (ms)", "Width Variation (pixels)"},  // 39
    {"Height Variation", "Time (ms)", "Height Variation (pixels)"},  // 40
    {"Weight Variation", "Time (ms)", "Weight"},  // 41
    {"Path Scale Variation", "Millisecs", "% Variation Amount"},  // 42
    {"Pitch Spin Variation", "Time (ms)", "Pitch Spin (radians per second)"},  // 43
    {"Yaw Spin Variation", "Time (ms)", "Yaw Spin (radians per second)"},  // 44
    {"Roll Spin Variation", "Time (ms)", "Roll Spin (radians per second)"},  // 45
    {"Noise Resolution", "Time (ms)", "Size of noise area"},  // 46
    {"Motion Randomness Variation", "Time (ms)", "Amount of Randomness"},  // 47
    {"Motion Randomness Variation", "Time (ms)", "Amount of Randomness"},  // 48
    {"Motion Randomness Variation", "Time (ms)", "Amount of Randomness"},  // 49
    {"Motion Randomness Variation", "Time (ms)", "Amount of Randomness"},  // 50
    {"Blendfactor Overtime", "Point on Gradient", "Blendfactor"},  // 51
    {"Heat Response Overtime", "Lifetime of Particle", "Color Multiplier"},  // 52
    {"Velocity Adjuster", "Time (ms)", "Velocity Multiplier"},  // 53
    {"Velocity Adjuster", "Time (ms)", "Velocity Multiplier"},  // 54
    {"Intensity Overtime", "Lifetime of Particle", "Intensity Multiplier"},  // 55
    {"Alpha Sharpness Overtime", "Lifetime of Particle", "Alpha Sharpness"},  // 56
    {"Curved Alpha Overtime", "Lifetime of Particle", "Curved Alpha"},  // 57
    {"Gradient Mapper Overtime", "Lifetime of Particle", "Point on Color Gradient"},  // 58
    {"Acceleration", "Lifetime of Particle", "Acceleration (units per second)"},  // 59
    {"Width Overtime", "Lifetime of Particle", "Width Multiplier"},  // 60
    {"Height Overtime", "Lifetime of Particle", "Height Multiplier"},  // 61
    {"Ribbon Scale Overtime", "Lifetime of Ribbon", "Scale Multiplier"},  // 62
    {"Weight Overtime", "Lifetime of Particle", "Weight Multiplier"},  // 63
    {"Pitch Spin Overtime", "Lifetime of Particle", "Pitch Spin Multiplier"},  // 64
    {"Yaw Spin Overtime", "Lifetime of Particle", "Yaw Spin Multiplier"},  // 65
    {"Roll Spin Overtime", "Lifetime of Particle", "Roll Spin Multiplier"},  // 66
    {"Stretch Overtime", "Lifetime of Particle", "Stretch Multiplier"},  // 67
    {"Velocity Turbulance Overtime", "Lifetime of Particle", "Turbulance Multiplier"},  // 68
    {"Direction Turbulance Overtime", "Lifetime of Particle", "Turbulance Multiplier"},  // 69
    {"Direction Overtime", "Lifetime of Particle", "Direction"},  // 70
    {"Noise Resolution Overtime", "Lifetime of Particle", "Noise Resolution Multiplier"},  // 71
    {"Motion Randomness Overtime", "Lifetime of Particle", "Motion Randomness Scale"},  // 72
    {"UV Offset Y", "Lifetime of Ribbon", "UV Offset Amount"},  // 73
    {"UV Scale Y", "Lifetime of Ribbon", "UV Scale Amount"},  // 74
    {"Overlength Clip Offset", "Lifetime of Ribbon", "Clip Offset"},  // 75
    {"Overtime Clip Size", "Lifetime of Ribbon", "Clip Size"},  // 76
    {"Overtime Morph Amount", "Lifetime of Ribbon", "Morph Amount"},  // 77
    {"Overtime Noise Amount", "Lifetime of Ribbon", "Noise Amount"},  // 78
    {"Overtime Noise Scroll", "Lifetime of Ribbon", "Noise Scroll"},  // 79
    {"Overtime Lag Amount", "Lifetime of Ribbon", "Lag Amount"},  // 80
    {"Intensity Over Length", "Length of Ribbon", "Intensity Multiplier"},  // 81
    {"Alpha Sharpness Over Length", "Length of Ribbon", "Alpha Sharpness"},  // 82
    {"Curved Alpha Over Length", "Length of Ribbon", "Curved Alpha"},  // 83
    {"Gradient Map Over Length", "Length of Ribbon", "Gradient Map"},  // 84
    {"Width Over Length", "Length of Ribbon", "Base Width Scale Factor"},  // 85
    {"Fixed Angle Overlength", "Length of Ribbon", "Radians"},  // 86
    {"Morph Bias Overlength", "Length of Ribbon", "Morph Bias"},  // 87
    {"Noise Envelope Overlength", "Length of Ribbon", "Noise Envelope"},  // 88
    {"Lag Profile Overlength", "Length of Ribbon", "Lag Profile"},  // 89
    {"Life Scale Factor", "Lifetime of Source Particle/Ribbon", "Base Life Scale Factor"},  // 90
    {"Size Scale Factor", "Lifetime of Source Particle/Ribbon", "Base Size Scale Factor"},  // 91
    {"Velocity Scale Factor", "Lifetime of Source Particle/Ribbon", "Base Velocity Scale Factor"},  // 92
    {"Intensity Scale Factor", "Lifetime of Source Particle/Ribbon", "Intensity Scale Factor"},  // 93
    {"Transform Roll", "Time (ms)", "Angle (radians)"},  // 94
    {"Transform Pitch", "Time (ms)", "Angle (radians)"},  // 95
    {"Transform Yaw", "Time (ms)", "Angle (radians)"},  // 96
    {"Translation X amount", "Time (ms)", "Translation amount"},  // 97
    {"Translation Y amount", "Time (ms)", "Translation amount"},  // 98
    {"Translation Z amount", "Time (ms)", "Translation amount"},  // 99
    {"Force Wave", "Length of Force", "Force Multiplier"},  // 100
};

// Plot ids that are not "##" + title.
const char *SpecialPlotId(uint32_t type) {
  // These ids win over the form derived from the title, so editing the title of one of these types
  // leaves its plot id unchanged. Type 28, titled "Base Amount", gets "##BaseAmount" without the
  // space.
  switch (type) {
    case 28: return "##BaseAmount";
    case 29: return "##Base Velocity";
    case 32: return "##Weight Velocity";
    case 38: return "##Velocity Variation";
    case 59: return "##Velocity Overtime";
    default: return nullptr;
  }
}

// The texts "##" + title live as long as the process (the records hold
// pointers to constant text).
const char *PlotId(uint32_t type) {
  if (const char *special = SpecialPlotId(type)) return special;
  static std::string ids[kGraphTypeCount];
  // Filled on the first request and left alone afterwards, in a static array that is not resized,
  // so pointers handed out earlier stay valid. Types with equal titles get equal ids: 2 and 3 both
  // yield "##Global Velocity". The type must be below kGraphTypeCount, as both arrays are indexed
  // without a check.
  if (ids[type].empty()) ids[type] = std::string("##") + kGraphTexts[type].title;
  return ids[type].c_str();
}

// Gives consecutive positions to a run of types, last_type included. With 17, 51 and 0, type 17
// gets 0, type 42 gets 25 and type 51 gets 34. The table must already have its full size, since
// entries are written by index.
void MapRange(std::vector<int32_t> &table, uint32_t first_type, uint32_t last_type, int32_t first_position) {
  for (uint32_t t = first_type; t <= last_type; ++t) table[t] = first_position + int32_t(t - first_type);
}

}  // namespace

void GraphTables::BuildGraphTypeOrderTables() {
  // A type not mapped below keeps -1, which PositionOf passes on as "no such graph". The extra
  // last entry, kNoGraphType, stays unmapped in all three tables.
  for (auto &table : order) table.assign(kGraphTableSize, -1);
  std::vector<int32_t> &effect = order[kOwnerEffect];
  MapRange(effect, 0, 16, 0);
  // Positions start again at 0, so types 0 and 94 share position 0 in this table. A position alone
  // therefore does not tell which type it came from.
  MapRange(effect, 94, 99, 0);

  std::vector<int32_t> &emitter = order[kOwnerEmitter];
  // Types 17 to 51 take 0 to 34; the single assignments that follow continue from 35.
  MapRange(emitter, 17, 51, 0);
  // Position order departs from type order here: 53 is at 35, 55 to 57 at 36 to 38, and only then
  // 52 at 39. Types 54 and 62 get no entry and stay -1.
  emitter[52] = 39;
  emitter[53] = 35;
  emitter[55] = 36;
  emitter[56] = 37;
  emitter[57] = 38;
  emitter[58] = 40;
  emitter[59] = 41;
  emitter[60] = 42;
  emitter[61] = 43;
  // Continues after type 61 at 43 and ends with type 72 at 53, so types 90 to 93 can take 54 to
  // 57. Adding a graph earlier in the set means shifting the later start positions by hand.
  MapRange(emitter, 63, 72, 44);
  MapRange(emitter, 90, 93, 54);
  MapRange(emitter, 94, 99, 0);
  // Types 17, 94 and 100 now all have position 0 in this table.
  emitter[100] = 0;

  std::vector<int32_t> &ribbon = order[kOwnerRibbon];
  // Types 20 to 28 take 0 to 8 here but 3 to 11 in the emitter table, so a position must be looked
  // up again when a graph moves between the two kinds.
  MapRange(ribbon, 20, 28, 0);
  ribbon[30] = 9;
  ribbon[36] = 10;
  ribbon[37] = 11;
  ribbon[39] = 12;
  // Lands on 13 to 16, between type 39 at 12 and type 55 at 17.
  MapRange(ribbon, 48, 51, 13);
  ribbon[55] = 17;
  ribbon[56] = 18;
  ribbon[57] = 19;
  ribbon[58] = 20;
  // Type 52 follows 58 in this set, while the emitter table has it just before 58.
  ribbon[52] = 21;
  ribbon[60] = 22;
  ribbon[62] = 23;
  // Takes 24 to 40; these types have no position in the emitter table.
  MapRange(ribbon, 73, 89, 24);
  MapRange(ribbon, 94, 99, 0);
}

void GraphTables::BuildFlagTable() {
  shared_by_emitter_kinds.assign(kGraphTableSize, 0);
  // Each type listed has a position in both the emitter and the ribbon table, but that alone does
  // not earn the flag: 24, 25 and 26 are in both and stay 0. The list is kept by hand, so a change
  // to the order tables does not reach it.
  for (uint32_t t :
       {20, 21, 22, 23, 27, 28, 30, 36, 37, 39, 48, 49, 50, 51, 52, 55, 56, 57, 58, 60, 94, 95, 96, 97, 98, 99})
    shared_by_emitter_kinds[t] = 1;
}

void GraphTables::BuildEasingPreviews() {
  // The loop below appends, so points of an earlier build have to go first.
  for (std::vector<EasingPoint> &curve : easing_previews) curve.clear();
  // A flat line needs only its two end points.
  easing_previews[0] = {{0.0f, 0.5f}, {1.0f, 0.5f}};
  for (int i = 0; i < 64; ++i) {
    const float linear = float(i) / 64.0f;
    easing_previews[16].push_back({linear, linear});
    // Dividing by 63 makes the 64 samples run from exactly 0 to exactly 1.
    const float x = float(i) / 63.0f;
    // Level at both ends: x = 1/3 gives 9/27 - 2/27, about 0.26.
    easing_previews[17].push_back({x, 3 * x * x - 2 * x * x * x});
    // Two parabolas that meet at (0.5, 0.5), where the curve is level: x = 1/3 gives 4/9, about
    // 0.44, and x = 2/3 gives about 0.56.
    easing_previews[18].push_back({x, x < 0.5f ? (2 - 2 * x) * x : 2 * (x - 0.5f) * (x - 0.5f) + 0.5f});
    easing_previews[4].push_back({x, x * x * x});
    const float out = 1 - x;
    // The type 4 curve turned about the centre: x = 1/3 gives 1 - 8/27, about 0.70, against 1/27
    // there.
    easing_previews[5].push_back({x, 1 - out * out * out});
    const float back = 2 - 2 * x;
    // The second half mirrors the first: x = 1/3 gives 4/27, about 0.15, and x = 2/3 gives 1 -
    // 4/27, about 0.85.
    easing_previews[6].push_back({x, x < 0.5f ? 4 * x * x * x : 1 - back * back * back / 2});
  }
}

void GraphTables::BuildDescriptors() {
  descriptors.clear();
  descriptors.reserve(kGraphTypeCount);
  // Records have to be pushed in rising type order without gaps, because a record's index doubles
  // as its graph type.
  for (uint32_t type = 0; type < kGraphTypeCount; ++type) {
    GraphDescriptor d;
    d.graph_type = type;
    // 25 is the position of type 42 in the emitter table (42 - 17). The other types keep 0 here
    // whatever their real position, which PositionOf gives.
    if (type == 42) d.slots[0].position = 25;
    d.title = kGraphTexts[type].title;
    d.time_axis = kGraphTexts[type].time_axis;
    d.value_axis = kGraphTexts[type].value_axis;
    if (type == 59) d.alternative_value_axis = "Position Along Path";
    d.plot_id = PlotId(type);
    descriptors.push_back(d);
  }
}

uint8_t GraphTables::GraphSharedByEmitterKinds(uint32_t graph_type) const {
  // kNoGraphType lies inside the built table and reads its 0 there; the size test catches larger
  // values and a table not yet built.
  return graph_type < shared_by_emitter_kinds.size() ? shared_by_emitter_kinds[graph_type] : 0;
}

int32_t GraphTables::PositionOf(uint32_t kind, uint32_t graph_type) const {
  // The kind is tested first because it indexes the fixed array whose table size is read next.
  if (kind >= kOwnerKindCount || graph_type >= order[kind].size()) return -1;
  return order[kind][graph_type];
}

}  // namespace emb_editor::core
