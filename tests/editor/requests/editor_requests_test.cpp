// The editor serves worker requests in its user-interface frame: a job
// thread's request is carried out by the next due update, and the library
// files' release step (which empties the image list) runs for request 2.
#include <gtest/gtest.h>

#include <thread>

#include "app/editor.h"
#include "app/editor_files.h"
#include "images/editor_images.h"

namespace {

using namespace emb_editor;

TEST(EditorRequests, AJobThreadIsReleasedByTheNextInterfaceFrame) {
  ASSERT_NE(emb_InitialiseMemory(size_t(16) << 20, nullptr), nullptr);
  {
    Editor editor;
    orzo_CreateTimer(&editor.timer, 60.0);
    editor.SetUpdateRate(60.0f);
    editor.timer.last_time = 0;
    editor.requests.SetMainThread();
    SetUpEditorImages(editor);
    JoinLibraryFilesToEditor(editor);
    editor.files.clock_ms = [] { return uint64_t(0); };
    editor.files.NewLibrary();
    ASSERT_EQ(editor.images.Count(), 1u) << "the new library's default image";
    const uint32_t generation = editor.images.generation.load();
    std::atomic<bool> released{false};
    std::thread job([&] {
      editor.requests.RequestFromMainThread(kRequestReleaseLibraryAssets);
      released = true;
    });
    while (!editor.requests.Pending()) std::this_thread::yield();
    uint64_t now = 0;
    for (int frame = 0; frame < 3 && !released; ++frame) {
      editor.CountRequestFrames();
      now += 17000;
      editor.TimerStep(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    job.join();
    EXPECT_TRUE(released);
    EXPECT_EQ(editor.images.Count(), 0u) << "the release handler emptied the list";
    EXPECT_EQ(editor.images.generation.load(), generation + 1);
    editor.images.library = editor.import_images.library = nullptr;
    editor.files.FreeAll();
    ShutDownEditorImages(editor);
  }
  emb_EndEmberloom();
}

}  // namespace
