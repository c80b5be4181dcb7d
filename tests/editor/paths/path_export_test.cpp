// Paths as source text: the six export forms byte for byte, their line
// layout, exports compiled by the system compiler and parsed by Python,
// numbers under a decimal-comma locale, and every import error message,
// non-finite values refused and an import that can be undone.
#include "editor/paths/path_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/decimal_comma_locale.h"
#include "support/scratch_folder.h"

namespace emb_editor::test {
namespace {

using PathExportTest = PathToolsTest;

// Checks path export and import through the shared tool state as well as through the plain parser.
// Export picks a format in that state, runs the exporter and returns the text it left; imports go
// either straight through ImportPathFromJson or through ImportPathNodes, which also changes the
// path, its selection and its history. Formats, texts and errors stay in the tool state between
// calls, so later steps of a test build on earlier ones. A derived fixture writes exports to a
// scratch folder and hands them to real language tools.
emb_vec3 NodeVec(const emb_path_node &n) { return {n.x, n.y, n.z}; }

// Four nodes are the fewest an import accepts, so these exports can also be read back. The
// fractions are exact in binary, so six decimals print them without rounding.
const std::vector<emb_vec3> kFour = {{0, 0, 0}, {1.5f, -2, 0.25f}, {3, 4.125f, -1}, {-0.5f, 0, 10}};

// The chosen format stays set in the tool state after the call; the text is returned as a copy, so
// a later export does not change it.
std::string Export(PathTools &tools, const emb_emitter_path *path, int32_t format) {
  tools.state.export_format = format;
  ExportPath(tools, path);
  return tools.state.export_text;
}

TEST_F(PathExportTest, EveryFormIsExactForAFourNodePath) {
  SetNodes(Path(), kFour);
  // C, C++ and C# share the values with the f suffix, while Rust, Python and JSON share the plain
  // ones. Four nodes fit on one line, which therefore ends without a comma.
  const std::string c_values =
      "\t0.000000f, 0.000000f, 0.000000f, 1.500000f, -2.000000f, 0.250000f, 3.000000f, 4.125000f, -1.000000f, "
      "-0.500000f, 0.000000f, 10.000000f\n";
  const std::string plain_values =
      "\t0.000000, 0.000000, 0.000000, 1.500000, -2.000000, 0.250000, 3.000000, 4.125000, -1.000000, "
      "-0.500000, 0.000000, 10.000000\n";
  struct Case {
    int32_t format;
    std::string want;
  };
  // The 12 in the declarations counts floats, not nodes: 4 nodes of 3 values. The checks after the
  // loop pick rows 0, 3 and 5, so the order of this table matters.
  const Case cases[] = {
      {kExportC, "const float path_name[12] = {\n" + c_values + "};\n"},
      {kExportCpp, "constexpr std::array<float, 12> path_name = {{\n" + c_values + "}};\n"},
      {kExportCSharp, "static readonly float[] PathName = {\n" + c_values + "};\n"},
      {kExportRust, "const PATH_NAME: [f32; 12] = [\n" + plain_values + "];\n"},
      {kExportPython, "path_name = [\n" + plain_values + "]\n"},
      {kExportJson, "[\n" + plain_values + "]\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(Export(tools, Path(), c.format), c.want) << c.format;
  // The named entry points write the same texts.
  ExportPathAsC(tools, Path());
  EXPECT_EQ(tools.state.export_text, cases[0].want);
  ExportPathAsRust(tools, Path());
  EXPECT_EQ(tools.state.export_text, cases[3].want);
  ExportPathAsJson(tools, Path());
  EXPECT_EQ(tools.state.export_text, cases[5].want);
}

TEST_F(PathExportTest, EachLineHoldsEightNodesAndOnlyTheLastLineHasNoTrailingComma) {
  // Nine nodes fill one line of eight and start a second; with the two brackets that makes four
  // lines.
  SetNodes(Path(), Line(9, 1.0f));
  const std::string text = Export(tools, Path(), kExportJson);
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[");
  EXPECT_EQ(lines[1].front(), '\t');
  EXPECT_EQ(lines[1].substr(lines[1].size() - 2), ", ");
  // Eight nodes of three values give 24 commas, the one at the end of the line included.
  EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 24);
  // The ninth node has index 8 and lies at y = 8; as the last one it has no comma after it.
  EXPECT_EQ(lines[2], "\t0.000000, 8.000000, 0.000000");
  EXPECT_EQ(lines[3], "]");
  // An empty path exports nothing.
  Path()->node_count = 0;
  // Only the count was set to zero and the node array still holds its entries, so the export must
  // go by the count. Not even an empty declaration is written.
  EXPECT_EQ(Export(tools, Path(), kExportC), "");
}

TEST_F(PathExportTest, NumbersUseAPointUnderADecimalCommaLocale) {
  SetNodes(Path(), kFour);
  // Taken before the locale changes, as the reference for the same export under it.
  const std::string want = Export(tools, Path(), kExportPython);
  DecimalCommaScope scope;
  if (!scope.active()) GTEST_SKIP() << "no decimal-comma locale";
  EXPECT_EQ(Export(tools, Path(), kExportPython), want);
  tools.state.import_text = want;
  ASSERT_TRUE(ImportPathNodes(tools, Path())) << tools.state.import_error;
  // A parser that followed the locale would stop at the point and read 1 instead of 1.5.
  EXPECT_EQ(Node(Path(), 1).x, 1.5f);
}

// Compiles (or parses) each export of a long path with large coordinates as
// a pasted file would be, and reads the values back through the language.
class PathExportToolchainTest : public PathExportTest {
 protected:
  void SetUp() override {
    PathExportTest::SetUp();
    ASSERT_FALSE(folder.path().empty());
    // 37 nodes make the 111 floats the checks below expect, laid out as four full lines and one of
    // five nodes.
    std::vector<emb_vec3> nodes = Wavy(37);
    // Node 5 supplies floats 15 to 17 and node 6 floats 18 to 20, the indices tested below. In
    // fixed notation the three values of node 5 take 46, 39 and 16 characters.
    nodes[5] = {3.0e38f, -1.0e30f, 123456789.0f};  // far past 63 characters per node
    nodes[6] = {-3.4e38f, 1e-7f, -0.0f};
    SetNodes(Path(), nodes);
  }
  std::string Write(const std::string &name, const std::string &text) {
    const std::string file = folder.File(name);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // another program opens it.
    std::ofstream(file) << text;
    return file;
  }
  // Returns the status from std::system, where 0 means that the command succeeded. Error output
  // joins standard output, so compiler messages show up in the test's log.
  static int Run(const std::string &command) { return std::system((command + " 2>&1").c_str()); }
  ScratchFolder folder{"emb_path_export"};
};

TEST_F(PathExportToolchainTest, CAndCppExportsCompileAsPasted) {
  // The appended assertion makes the compiler itself count the array, even though it only checks
  // and produces no object file.
  const std::string c = Write(
      "path.c", Export(tools, Path(), kExportC) + "_Static_assert(sizeof(path_name) == 111 * sizeof(float), \"n\");\n");
  EXPECT_EQ(Run("cc -std=c11 -fsyntax-only -Werror " + c), 0);
  // The export does not bring its own include, so it is put in front. The array is constexpr, so
  // single values can be compared at compile time; the huge ones must come back as exactly the
  // same floats.
  const std::string cpp = Write("path.cpp", "#include <array>\n" + Export(tools, Path(), kExportCpp) +
                                                "static_assert(path_name.size() == 111);\n"
                                                "static_assert(path_name[15] == 3.0e38f);\n"
                                                "static_assert(path_name[18] == -3.4e38f);\n");
  EXPECT_EQ(Run("c++ -std=c++17 -fsyntax-only -Werror " + cpp), 0);
}

TEST_F(PathExportToolchainTest, JsonAndPythonExportsParseToTheNodes) {
  // One script serves both languages once its two markers are replaced. Python reads doubles, so
  // v[16] is compared with the exact value of the float nearest to -1e30, and v[15] by relative
  // error. Index 3 * 36 = 108 is the x of the last node.
  const std::string check =
      "import json, sys\n"
      "v = {values}\n"
      "assert len(v) == 111, len(v)\n"
      "assert abs(v[15] - 3.0e38) / 3.0e38 < 1e-6 and v[16] == -1.0000000150474662e30\n"
      "assert abs(v[3 * 36] - {x36}) < 1e-6\n";
  const std::string json = Write("path.json", Export(tools, Path(), kExportJson));
  std::string script = check;
  // The replaced lengths 8 and 5 are those of the markers "{values}" and "{x36}" and must change
  // with them.
  script.replace(script.find("{values}"), 8, "json.load(open(sys.argv[1]))");
  script.replace(script.find("{x36}"), 5, std::to_string(Node(Path(), 36).x));
  EXPECT_EQ(Run("python3 " + Write("json_check.py", script) + " " + json), 0);

  std::string py = Export(tools, Path(), kExportPython);
  std::string pscript = check;
  pscript.replace(pscript.find("{values}"), 8, "path_name");
  pscript.replace(pscript.find("{x36}"), 5, std::to_string(Node(Path(), 36).x));
  // The check is appended to the export, so both run as one script and path_name is already
  // defined.
  EXPECT_EQ(Run("python3 " + Write("path.py", py + pscript)), 0);
}

TEST_F(PathExportToolchainTest, RustExportCompilesWhereRustIsInstalled) {
  // The shell looks the compiler up; any status other than 0 skips the test instead of failing it.
  if (Run("command -v rustc >/dev/null") != 0) GTEST_SKIP() << "rustc not installed";
  // Nothing uses the constant, and the attribute silences the warning about that.
  const std::string rs = Write("path.rs", "#![allow(dead_code)]\n" + Export(tools, Path(), kExportRust));
  EXPECT_EQ(Run("rustc --crate-type lib --emit=metadata -o " + folder.File("out.rmeta") + " " + rs), 0);
}

// ---------------------------------------------------------------------------
// Import

TEST_F(PathExportTest, ImportErrorsAreExact) {
  struct Case {
    std::string text, error;
  };
  // Exactly enough numbers for four nodes, so a row using them can fail only because of its
  // brackets.
  const std::string twelve = "0 1 2 3 4 5 6 7 8 9 10 11";
  // Positions count from 0 over the whole text: in "[1, 2, x]" the x is character 7. A ']' ahead
  // of the '[' makes the import fail even though another one follows. Brackets are judged first,
  // then the numbers, then divisibility by 3 and last the minimum of 12.
  const Case cases[] = {
      {"", "No opening '[' found. Expected a flat JSON array of floats."},
      {"1, 2, 3", "No opening '[' found. Expected a flat JSON array of floats."},
      {"[1, 2, 3", "No closing ']' found."},
      {"] [" + twelve + "]", "No closing ']' found."},
      {"[]", "No numbers found in the array."},
      {"[ ,\t\r\n ]", "No numbers found in the array."},
      {"[1, 2, x]", "Invalid number at position 7."},
      {"[{\"x\": 1}]", "Invalid number at position 1."},
      {"[0 1 2 3 4 5 6 7 8 9 10]", "Float count (11) is not divisible by 3. Each node needs x, y, z."},
      {"[0 1 2 3 4 5]", "Need at least 4 nodes (12 floats). Got 2 nodes."},
  };
  for (const Case &c : cases) {
    // Both outputs start with old content, which shows that a failure empties the nodes and
    // replaces the message.
    std::vector<emb_path_node> nodes{{9, 9, 9}};
    std::string error = "old";
    EXPECT_FALSE(ImportPathFromJson(c.text, &nodes, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(nodes.empty());
  }
}

TEST_F(PathExportTest, ExportsOfTheOtherFormsFailImportWithTheirOwnMessages) {
  SetNodes(Path(), kFour);
  struct Case {
    int32_t format;
    std::string error;
  };
  // The first '[' of each text decides the message. In Rust it opens "[f32; 12]", whose f is
  // character 18; in C it encloses the lone 12; C# has an empty "[]"; the C++ form uses braces and
  // has none.
  const Case cases[] = {
      {kExportRust, "Invalid number at position 18."},
      {kExportC, "Float count (1) is not divisible by 3. Each node needs x, y, z."},
      {kExportCpp, "No opening '[' found. Expected a flat JSON array of floats."},
      {kExportCSharp, "No numbers found in the array."},
  };
  for (const Case &c : cases) {
    std::vector<emb_path_node> nodes;
    std::string error;
    EXPECT_FALSE(ImportPathFromJson(Export(tools, Path(), c.format), &nodes, &error));
    EXPECT_EQ(error, c.error) << c.format;
  }
  // In these two forms the first '[' opens the list itself, so they are read back completely.
  for (int32_t format : {kExportJson, kExportPython}) {
    std::vector<emb_path_node> nodes;
    std::string error;
    ASSERT_TRUE(ImportPathFromJson(Export(tools, Path(), format), &nodes, &error)) << error;
    ASSERT_EQ(nodes.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_VEC_NEAR(NodeVec(nodes[size_t(i)]), kFour[size_t(i)], 1e-6);
  }
}

TEST_F(PathExportTest, ImportTakesLooseSyntaxAndIgnoresTextAroundTheBrackets) {
  std::vector<emb_path_node> nodes;
  std::string error;
  ASSERT_TRUE(ImportPathFromJson("path = [0 1 2 3 4 5 6 7 8 9 10 11] # trailing comment [", &nodes, &error));
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[3].z, 11.0f);
  // Three unusual spellings and nine plain digits make twelve numbers. The sign and exponent give
  // 10, the hexadecimal form -1 * 2^-2 = -0.25, and the empty place between two commas is skipped.
  ASSERT_TRUE(ImportPathFromJson("[+1e1,-0x1p-2,,.5 1 2 3 4 5 6 7 8 9]", &nodes, &error)) << error;
  EXPECT_EQ(nodes[0].x, 10.0f);
  EXPECT_EQ(nodes[0].y, -0.25f);
  EXPECT_EQ(nodes[0].z, 0.5f);
}

TEST_F(PathExportTest, NonFiniteValuesAreRefused) {
  // 1e39 would fit a double but exceeds the largest float, about 3.4e38; 1e999 exceeds both.
  for (const std::string bad : {"inf", "-INF", "nan", "NaN", "1e999", "1e39", "infinity"}) {
    std::vector<emb_path_node> nodes;
    std::string error;
    // Number n starts at character 1 + 2n, so the bad one, with n = 7, is at 15. The count of
    // twelve is right, leaving the value as the only reason to fail.
    const std::string text = "[0 1 2 3 4 5 6 " + bad + " 8 9 10 11]";
    EXPECT_FALSE(ImportPathFromJson(text, &nodes, &error)) << bad;
    EXPECT_EQ(error, "Number at position 15 is not a finite float (inf, nan or out of range).") << bad;
    EXPECT_TRUE(nodes.empty());
  }
}

TEST_F(PathExportTest, ImportReplacesTheNodesAsOneUndoStepAndAFailureLeavesThePathAlone) {
  SetNodes(Path(), Line(6));
  Path()->handle_y = 2.0f;
  // Stores the six nodes as history position 0, the state that the undo below returns to.
  PushPathUndo(tools, Path());
  Select(1, 3);
  tools.state.import_text = "[0 0 0, 1 0 0, 2 0 0, 3 0 0, 4 0 0]";
  ASSERT_TRUE(ImportPathNodes(tools, Path()));
  EXPECT_EQ(tools.state.import_succeeded, 1);
  EXPECT_TRUE(tools.state.import_error.empty());
  EXPECT_EQ(Path()->node_count, 5);
  EXPECT_EQ(Path()->node_count_2, 5u);
  // The imported y is 0, and the path's handle_y of 2 is added when the path is built.
  EXPECT_EQ(BuiltOf(Path()).At(4).y, 2.0f);  // the offset stays
  // The selection is cleared although nodes 1 to 3 still exist among the five new ones.
  EXPECT_EQ(tools.state.range_start, -1);
  // The import moved the history by a single position, from 0 to 1.
  EXPECT_EQ(History().current, 1);
  UndoPathChange(tools, Path());
  EXPECT_EQ(Path()->nodes.size, 6u);

  tools.state.import_text = "[1 2 3]";
  // Three numbers make one node. The failure also resets import_succeeded, which the earlier
  // import had left at 1.
  EXPECT_FALSE(ImportPathNodes(tools, Path()));
  EXPECT_EQ(tools.state.import_error, "Need at least 4 nodes (12 floats). Got 1 nodes.");
  EXPECT_EQ(tools.state.import_succeeded, 0);
  EXPECT_EQ(Path()->nodes.size, 6u);
}

TEST_F(PathExportTest, ImportOfMoreThanTwoThousandNodesFitsTheToolArrays) {
  std::string text = "[";
  for (int i = 0; i < 2500; ++i) text += std::to_string(i) + " 0 0 ";
  text += "]";
  tools.state.import_text = text;
  ASSERT_TRUE(ImportPathNodes(tools, Path())) << tools.state.import_error;
  EXPECT_EQ(Path()->node_count, 2500);
  Select(2400, 2490);
  UpdatePathGizmoPivot(tools, Path(), -1);
  // The x of each node equals its index, so the middle of 2400 to 2490, both ends included, is
  // (2400 + 2490) / 2 = 2445.
  EXPECT_EQ(tools.state.pivot_local.x, 2445.0f);
}

TEST_F(PathExportTest, TheExportTextIsRegeneratedWhenThePathsHistoryMoves) {
  SetNodes(Path(), kFour);
  PushPathUndo(tools, Path());
  RefreshPathExport(tools, Path(), false);
  const std::string first = tools.state.export_text;
  EXPECT_FALSE(first.empty());
  // The nodes change without an undo step, so the history position stays and the text is expected
  // to remain the old one.
  SetNodes(Path(), Line(4));
  RefreshPathExport(tools, Path(), false);  // same history position: kept
  EXPECT_EQ(tools.state.export_text, first);
  // The new step moves the history position, and the next refresh writes the text anew.
  PushPathUndo(tools, Path());
  RefreshPathExport(tools, Path(), false);
  EXPECT_NE(tools.state.export_text, first);
  tools.state.export_format = kExportJson;
  // Only the format has changed and the history has not moved, so the call passes true to have the
  // text written again.
  RefreshPathExport(tools, Path(), true);
  EXPECT_EQ(tools.state.export_text.substr(0, 2), "[\n");
}

}  // namespace
}  // namespace emb_editor::test
