// The editor program exporting sprite data: started under Xvfb on a library
// package whose effect "Fire" is marked for export, with
// "--export-sprite-data", it runs file job 6 in its own loop (the recording
// on the job thread, the bounding boxes through its main thread's request)
// and writes an ".embsd" package that reads back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "editor/files/embsd_reader.h"
#include "emberloom.h"
#include "package/package_internal.h"
#include "runtime/library/image_files.h"
#include "support/editor_program.h"
#include "support/scratch_folder.h"

namespace {

// Builds a library package in the test process, then lets a separate editor process open it and
// export from it. The two share nothing but files: the package, the user folder with its config,
// the captured output and the exported file. WritePackage must run first, as it also keeps the
// image hash that the exported image line is compared with at the end.
class SpriteDataExportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none; skipping in SetUp keeps the test body from running.
    if (!display || !display[0]) GTEST_SKIP() << "no display; run under xvfb-run";
    ASSERT_FALSE(folder_.path().empty());
    ::mkdir(user_.c_str(), 0755);
    // With load_last_file=0 the library comes from the --open argument alone.
    WriteFileBytes(user_ + "/config.cfg", "first_run=0\nload_last_file=0\n");
  }

  int Run(const std::vector<std::string> &args, std::string *out) {
    const std::string out_path = folder_.File("out.txt");
    // Waits for the process to end before the output files are read, so the text is complete;
    // standard output and errors are joined for the failure messages.
    const int status =
        WaitForEditorProgram(SpawnEditorProgram(EMB_EDITOR_PROGRAM, args, user_, out_path, out_path + ".err"));
    *out = ReadFileBytes(out_path) + ReadFileBytes(out_path + ".err");
    return status;
  }

  // "Fire" (marked, 10 frames) and "Smoke" (not marked) with their images.
  std::string WritePackage() {
    const std::vector<uint8_t> spark = image_files::MakePng(16, 16, 6, 1);
    const std::vector<uint8_t> puff = image_files::MakePng(8, 8, 6, 2);
    spark_hash_ = emb_Hash(nullptr, spark.data(), spark.size(), 0);
    auto hash = [](const std::vector<uint8_t> &v) { return std::to_string(emb_Hash(nullptr, v.data(), v.size(), 0)); };
    // Fire alone carries the sprite_data_frames and sprite_data_flags lines, which is what sets it
    // apart from Smoke. The image hashes are written in decimal and computed from the same bytes
    // that are stored below.
    const std::string text =
        "library_version=3\nfile_version=7\n16776966\nspark.png,0,1,16,16,1," + hash(spark) + "\npuff.png,0,1,8,8,1," +
        hash(puff) +
        "\n16776967\n16776960\nname=Fire\nsprite_data_frames=10\nsprite_data_flags=32\n16776962\nname=Sparks\n"
        "image_hash=" +
        hash(spark) + "\n16776963\n16776961\n16776960\nname=Smoke\n16776962\nname=Puff\nimage_hash=" + hash(puff) +
        "\n16776963\n16776961\n16776972\n";
    const std::string path = folder_.File("Marked.emb");
    // The package calls run between the library's memory being set up and shut down, and the
    // package is freed before the shutdown.
    emb_InitialiseMemory(0x1000000, nullptr);
    emb_package *package = emb__create_package(path.c_str());
    EXPECT_TRUE(emb__add_package_data(package, "data.txt", text.data(), text.size()));
    EXPECT_TRUE(emb__add_package_data(package, "spark.png", spark.data(), spark.size()));
    EXPECT_TRUE(emb__add_package_data(package, "puff.png", puff.data(), puff.size()));
    EXPECT_TRUE(emb__save_package_file(package));
    emb__free_package(package);
    emb_EndEmberloom();
    return path;
  }

  ScratchFolder folder_{"emb_sprite_data_export_program"};
  // Built from folder_, so it must stay declared after it.
  std::string user_ = folder_.File("user");
  uint64_t spark_hash_ = 0;
};

TEST_F(SpriteDataExportProgram, TheProgramExportsTheMarkedEffectOfTheOpenedLibrary) {
  const std::string library = WritePackage();
  const std::string target = folder_.File("exported.embsd");
  std::string out;
  ASSERT_EQ(Run({"--open", library, "--export-sprite-data", target, "--quit-after-frames", "120"}, &out), 0) << out;
  EXPECT_NE(out.find("Sprite data: exported."), std::string::npos) << out;
  const embsd::PackageFile package = embsd::ReadPackage(target);
  ASSERT_TRUE(package.ok) << out;
  EXPECT_EQ(package.caller_value, 48u);
  // Stops the test here if the entry is missing, since at() on the next line would throw.
  ASSERT_TRUE(package.entries.count("data.txt"));
  const embsd::DataText text = embsd::ParseDataText(package.entries.at("data.txt"));
  ASSERT_TRUE(text.ok) << text.error;
  ASSERT_EQ(text.effects.size(), 1u) << "only the marked effect";
  const embsd::TextEffect &fire = text.effects[0];
  EXPECT_EQ(fire.values.at("name"), "Fire");
  EXPECT_EQ(fire.values.at("real_frames"), "10");
  EXPECT_EQ(fire.frames.size(), 10u);
  const uint64_t sprites = std::stoull(fire.values.at("total_sprites"));
  EXPECT_GT(sprites, 0u);
  // Each sprite record takes 48 bytes, so 100 sprites would need an entry of 4800 bytes.
  EXPECT_EQ(package.entries.at("sprite_data").size(), sprites * 48);
  ASSERT_EQ(text.images.size(), 1u);
  EXPECT_EQ(text.images[0], "spark.png,0,1,16,16,1," + std::to_string(spark_hash_));
  EXPECT_TRUE(package.entries.count("spark.png"));
  // Only Smoke uses this image, and Smoke is not exported.
  EXPECT_FALSE(package.entries.count("puff.png"));
}

}  // namespace
