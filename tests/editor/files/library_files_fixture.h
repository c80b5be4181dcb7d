// Test fixture of the library files area: a runtime, a scratch folder, an
// edit history, notifications and settings wired into a LibraryFiles, a
// scripted file dialog, and a small folder library written as text with its
// shape files:
//   Fire (effect): Sparks (emitter, spark.png)
//   Magic (folder): Swirl (effect): Dust (emitter, puff.png)
//   Smoke (effect)
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <thread>
#include <string>
#include <vector>

#include "core/notifications.h"
#include "files/file_jobs_internal.h"
#include "files/library_files.h"
#include "files/files_internal.h"
#include "io/io_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "platform/platform.h"
#include "runtime/library/image_files.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"

namespace files_test {

using namespace emb_editor;

// Copies by iterator range, so zero bytes inside PNG data are kept and the string has exactly the
// vector's length.
inline std::string AsString(const std::vector<uint8_t> &v) { return std::string(v.begin(), v.end()); }
// Hashes with seed 0. LibraryText writes this value into the shape rows and image_hash lines, and
// the open library's images are looked up by it.
inline uint64_t HashOf(const std::vector<uint8_t> &v) { return emb_Hash(nullptr, v.data(), v.size(), 0); }

// Wires its own members into files_ by pointer. files_ is declared after the history,
// notifications, settings and schema it points to, so it is destroyed before them.
class LibraryFilesTest : public RuntimeTest {
 protected:
  // A fatal failure here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    RuntimeTest::SetUp();
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_TRUE(RegisterAnimationProfileSchema(&schema_));
    // The trailing slash is needed: Wire appends "config.cfg" straight to this string.
    user_ = scratch_.File("user") + "/";
    ::mkdir(user_.c_str(), 0755);
    Wire(files_);
    // Answers are taken front first, one per dialog, so a test queues them before the job runs.
    // With the queue empty the result stays as default constructed. Every request is recorded,
    // cancelled ones too.
    emb_platform::SetDialogHook([this](const emb_platform::DialogRequest &request) {
      dialogs_.push_back(request);
      emb_platform::DialogResult result;
      if (!answers_.empty()) {
        result.path = answers_.front();
        answers_.pop_front();
        result.chosen = !result.path.empty();
      }
      return result;
    });
    // The sizes agree with the 16,16 and 8,8 in LibraryText's shape rows.
    spark_ = image_files::MakePng(16, 16, 6, 1);
    puff_ = image_files::MakePng(8, 8, 6, 2);
  }

  void TearDown() override {
    // The hook captures this fixture, so it goes before anything it uses does.
    emb_platform::SetDialogHook(nullptr);
    // Freed while the history, settings and schema it points to still exist.
    files_.FreeAll();
    ClearEditRecords(history_, nullptr);
    settings_.Free();
    schema_.types.Free();
    RuntimeTest::TearDown();
  }

  // Hands out pointers the fixture keeps owning, so a second LibraryFiles wired here shares the
  // same history, settings and notifications. The clock reads now_ms_ at each call, so a test
  // moves time by changing that field.
  void Wire(LibraryFiles &files) {
    files.history = &history_;
    files.notifications = &notifications_;
    files.settings = &settings_;
    files.settings_path = user_ + "config.cfg";
    files.user_folder = user_;
    files.profile_schema = &schema_;
    files.clock_ms = [this] { return now_ms_; };
  }

  // The extra lines land right after Fire's name, inside that effect, and must end in a newline. A
  // file_version of 0 leaves its line out altogether. Needs SetUp done, as the hashes come from
  // the images made there.
  std::string LibraryText(const std::string &extra_fire_lines = "", uint32_t file_version = 7) {
    std::string version = file_version ? "file_version=" + std::to_string(file_version) + "\n" : "";
    return "library_version=3\n" + version + "16776966\n" + "spark.png,0,1,16,16,1," + std::to_string(HashOf(spark_)) +
           "\n" + "puff.png,0,1,8,8,1," + std::to_string(HashOf(puff_)) + "\n" +
           "16776967\n"
           "16776960\nname=Fire\n" +
           extra_fire_lines + "16776962\nname=Sparks\nimage_hash=" + std::to_string(HashOf(spark_)) +
           "\n16776963\n"
           "16776961\n"
           "16776973\nname=Magic\n"
           "16776960\nname=Swirl\n16776962\nname=Dust\nimage_hash=" +
           std::to_string(HashOf(puff_)) +
           "\n16776963\n16776961\n"
           "16776974\n"
           "16776960\nname=Smoke\n16776961\n"
           "16776972\n";
  }

  // A folder library on disk; returns its path.
  std::string WriteFolderLibrary(const std::string &name, const std::string &text) {
    std::string folder = scratch_.File(name);
    ::mkdir(folder.c_str(), 0755);
    ::mkdir((folder + "/shapes").c_str(), 0755);
    WriteFileBytes(folder + "/effects.txt", text);
    WriteFileBytes(folder + "/shapes/spark.png", AsString(spark_));
    WriteFileBytes(folder + "/shapes/puff.png", AsString(puff_));
    return folder;
  }

  // Returns once the job is joined, so results can be read on the next line. DeliverQueued has to
  // follow, because Notified searches only the delivered list.
  void Run(uint32_t kind, const std::string &path, LibraryFiles *files = nullptr) {
    LibraryFiles &f = files ? *files : files_;
    f.command_handled = false;
    f.RequestJob(kind, path, "test");
    f.RunFileJobToEnd();
    notifications_.DeliverQueued();
  }
  // A save command's job, run to its end.
  void RunRequested() {
    files_.RunFileJobToEnd();
    notifications_.DeliverQueued();
  }

  // The last byte counted in the stream's size is left out of the text.
  std::string CurrentText(LibraryFiles *files = nullptr) {
    LibraryFiles &f = files ? *files : files_;
    emb_stream stream = {};
    EXPECT_TRUE(emb__write_library_text(f.current.library, &stream));
    std::string text(stream.data, size_t(stream.size - 1));
    stream.Destroy();
    return text;
  }

  // Needs the exact title and stops at the first match; without one, message keeps its old value.
  bool Notified(const std::string &title, std::string *message = nullptr) {
    for (const core::Notification &n : notifications_.list) {
      if (n.title == title) {
        if (message) *message = n.message;
        return true;
      }
    }
    return false;
  }

  // Searches the library open at the time of the call, so fetch the effect again after an open
  // replaces it.
  emb_effect_descriptor *Effect(const char *path) { return emb_GetEffectFromPath(files_.current.library, path); }

  // The profiles of an effect of the open library (created when missing).
  EffectProfiles &ProfilesOf(const char *path) {
    // Profiles are keyed by the edit record's id. A missing record fails the test but still yields
    // entry 0, since a reference must be returned.
    EditRecord *record = FindEditRecord(history_, Effect(path));
    EXPECT_NE(record, nullptr);
    return files_.current.profiles[record ? record->id : 0];
  }

  ScratchFolder scratch_{"emb_files"};
  std::string user_;
  emb_key_type_map schema_{};
  HistoryState history_;
  core::Notifications notifications_;
  emb_key_value_map settings_{};
  LibraryFiles files_;
  uint64_t now_ms_ = 1000;
  std::deque<std::string> answers_;  // scripted dialog answers ("" cancels)
  std::vector<emb_platform::DialogRequest> dialogs_;
  std::vector<uint8_t> spark_, puff_;
};

}  // namespace files_test
