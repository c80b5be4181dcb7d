// Worker requests: release requests wait for two counted frames, the others
// run in the next serving, unserved codes stay posted, several posters never
// overwrite each other, and a poster sleeps while it waits.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "requests/worker_requests.h"

namespace {

using namespace emb_editor;

// A job thread that posts one request and notes when it was released.
class Poster {
 public:
  // frames is the count the request starts with. At 0 a release request still waits for two
  // counted frames; at 2 it is due in the next serving.
  Poster(WorkerRequests &requests, uint32_t code, int32_t frames = 0)
      : thread_([this, &requests, code, frames] {
          result_ = requests.RequestFromMainThread(code, frames);
          timespec t{};
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
          cpu_ns_ = uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
          // Set last: result_ and cpu_ns_ are plain fields, so another thread may read them only
          // after Join or once Released() is true.
          released_ = true;
        }) {}
  // Destroying a thread that is still joinable ends the program, hence the join. It blocks until
  // the request is served, so a test must serve every poster it starts.
  ~Poster() {
    if (thread_.joinable()) thread_.join();
  }
  bool Released() const { return released_.load(); }
  void Join() { thread_.join(); }
  bool Result() const { return result_; }
  uint64_t CpuNanoseconds() const { return cpu_ns_; }

 private:
  std::atomic<bool> released_{false};
  bool result_ = false;
  uint64_t cpu_ns_ = 0;
  // Declared last so that the other members are initialised before the thread starts writing to
  // them. Further up, their initialisers could overwrite its results.
  std::thread thread_;
};

// The post comes from another thread, so a test that served at once might find nothing. This sees
// only that something is posted; with several posters, compare PendingCount instead.
void WaitUntilPosted(const WorkerRequests &requests) {
  while (!requests.Pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class WorkerRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    requests.SetMainThread();
    // Every code gets a handler, including the unused code 4, so a code that stays posted does so
    // by rule and not for want of a handler.
    for (uint32_t code = 1; code <= 8; ++code) requests.SetHandler(code, [this](uint32_t c) { served.push_back(c); });
  }
  WorkerRequests requests;
  std::vector<uint32_t> served;
};

TEST_F(WorkerRequestsTest, ReleaseRequestWaitsForTwoCountedFrames) {
  Poster poster(requests, kRequestReleaseLibraryAssets);
  WaitUntilPosted(requests);
  // The returned code is that of the posted request whether or not it ran, so only served shows
  // that a handler was called.
  EXPECT_EQ(requests.ProcessRequests(), 2u);
  EXPECT_TRUE(served.empty());
  requests.CountRequestFrames();
  requests.ProcessRequests();
  EXPECT_TRUE(served.empty()) << "one frame is not enough";
  EXPECT_FALSE(poster.Released());
  EXPECT_EQ(requests.CountRequestFrames(), 2u);
  EXPECT_EQ(requests.ProcessRequests(), 2u);
  poster.Join();
  EXPECT_TRUE(poster.Result());
  EXPECT_EQ(served, std::vector<uint32_t>({2}));
  EXPECT_FALSE(requests.Pending());
}

TEST_F(WorkerRequestsTest, BuildRequestRunsAtOnceAfterARelease) {
  {
    // The end of this block joins the poster, so code 2 is finished before code 7 is posted. No
    // frame is counted after that, which shows that code 7 needs none.
    Poster release(requests, kRequestReleaseLibraryAssets);
    WaitUntilPosted(requests);
    requests.CountRequestFrames();
    requests.CountRequestFrames();
    requests.ProcessRequests();
  }
  Poster build(requests, kRequestLibraryImages);
  WaitUntilPosted(requests);
  EXPECT_EQ(requests.ProcessRequests(), 7u);
  build.Join();
  EXPECT_EQ(served, std::vector<uint32_t>({2, 7}));
}

TEST_F(WorkerRequestsTest, UnservedCodesStayPostedAndUntouched) {
  ASSERT_TRUE(requests.Post(kRequestUnused));
  for (int frame = 0; frame < 4; ++frame) {
    requests.CountRequestFrames();
    EXPECT_EQ(requests.ProcessRequests(), 4u);
  }
  EXPECT_EQ(requests.PendingCode(), 4u);
  EXPECT_TRUE(served.empty());
  // Nobody may wait for a code that is never served.
  std::thread t([&] { EXPECT_FALSE(requests.RequestFromMainThread(kRequestUnused)); });
  t.join();
  // Asked from a job thread, so the refusal is due to the code and not to the calling thread.
  std::thread u([&] { EXPECT_FALSE(requests.RequestFromMainThread(9)); });
  u.join();
}

TEST_F(WorkerRequestsTest, TheMainThreadCannotWaitForItself) {
  EXPECT_FALSE(requests.RequestFromMainThread(kRequestLibraryImages));
  EXPECT_FALSE(requests.Pending());
}

TEST_F(WorkerRequestsTest, RepostingNewLibraryRestartsItsFrameCount) {
  ASSERT_TRUE(requests.Post(kRequestNewLibrary));
  requests.CountRequestFrames();
  // Posting the same code again adds no second request but sets its count back to 0. The next
  // count makes 1, which is too few; the one after makes 2, and the handler runs once.
  ASSERT_TRUE(requests.Post(kRequestNewLibrary));
  requests.CountRequestFrames();
  requests.ProcessRequests();
  EXPECT_TRUE(served.empty());
  requests.CountRequestFrames();
  requests.ProcessRequests();
  EXPECT_EQ(served, std::vector<uint32_t>({1}));
  EXPECT_FALSE(requests.Pending());
}

TEST_F(WorkerRequestsTest, SeveralPostersAreEachServedOnceInPostingOrder) {
  const uint32_t codes[] = {kRequestLibraryImages, kRequestClearPreviewStage, kRequestImportLibraryImages,
                            kRequestSpriteDataBounds, kRequestReleaseImportLibraryAssets};
  std::vector<std::unique_ptr<Poster>> posters;
  for (uint32_t code : codes) {
    posters.push_back(std::make_unique<Poster>(requests, code));
    // The next poster starts once this one's request is in.
    while (requests.PendingCount() < posters.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Every request is still there: none overwrote another.
  EXPECT_EQ(requests.PendingCount(), 5u);
  // Some of these codes need two frames and others none. Counting both before the first serving
  // makes all of them due together, so served shows the posting order alone.
  requests.CountRequestFrames();
  requests.CountRequestFrames();
  requests.ProcessRequests();
  for (auto &p : posters) p->Join();
  EXPECT_EQ(served, std::vector<uint32_t>(std::begin(codes), std::end(codes)));
  EXPECT_FALSE(requests.Pending());
}

TEST_F(WorkerRequestsTest, AHandlerMayPostWithoutDeadlock) {
  requests.SetHandler(kRequestReleaseLibraryAssets, [this](uint32_t c) {
    served.push_back(c);
    requests.Post(kRequestNewLibrary);  // a failed load asks for a new library
  });
  Poster poster(requests, kRequestReleaseLibraryAssets, 2);
  WaitUntilPosted(requests);
  // The handler calls Post from inside this call. If it ran under a lock that Post also takes, the
  // call would never return.
  requests.ProcessRequests();
  poster.Join();
  EXPECT_EQ(requests.PendingCode(), 1u);
}

TEST_F(WorkerRequestsTest, AWaitingPosterSleeps) {
  Poster poster(requests, kRequestLibraryImages);
  WaitUntilPosted(requests);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  requests.ProcessRequests();
  poster.Join();
  // A poster spinning on the word would have burnt most of the 300 ms.
  EXPECT_LT(poster.CpuNanoseconds(), uint64_t(100) * 1000000u);
}

}  // namespace
