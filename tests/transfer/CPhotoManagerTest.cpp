// The photo downloader on the sim desktop with the real libnetfetch.so and
// a loopback server: names, the per-person cache, one task per URL, and
// silence once the manager is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sim/SimDesktop.h"
#include "siblings/netfetch/RangeFileServer.h"
#include "transfer/BackgroundQueue.h"
#include "transfer/CPhotoManager.h"

namespace {

using transfer::CPhotoManager;

// One listener call as the test saw it, including the thread it ran on, so tests can check that
// results come back on the owner's thread.
struct Delivery {
  std::int32_t status;
  std::string person_id, url, full_path;
  std::thread::id thread;
};

struct CPhotoManagerTest : ::testing::Test {
  platform::sim::SimDesktop sim;
  std::filesystem::path base;
  std::vector<Delivery> deliveries;

  CPhotoManagerTest() {
    // Each test gets its own folder, named after the test, so caches never leak between tests. It
    // is emptied first so files left by an earlier run are not taken as cached photos.
    base = std::filesystem::path(::testing::TempDir()) /
           ("photos-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
  }

  // Loads the real library from the VT_NETFETCH_LIBRARY path. An empty Signer means person folders
  // come from the hash instead of a signature.
  std::unique_ptr<CPhotoManager> Make(CPhotoManager::Signer sign = {}) {
    auto manager =
        std::make_unique<CPhotoManager>(transfer::NetfetchLibrary::LoadFrom(VT_NETFETCH_LIBRARY), std::move(sign));
    manager->SetBaseFolder(base);
    return manager;
  }
  CPhotoManager::Listener Recorder() {
    // Appends without a lock, which only holds because deliveries run on the thread that calls
    // sim.runUntilIdle(), the test thread; the tests check that through `thread`.
    return [this](std::int32_t status, const std::string& person, const std::string& url, const std::string& path) {
      deliveries.push_back({status, person, url, path, std::this_thread::get_id()});
    };
  }
  // Transfers run on real threads, so the wait is in real time. Each round runs the sim's queued
  // work, which is where deliveries happen, then checks `done`, giving up after 20 seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      sim.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

// The name is the last query value, lower-cased. Without a usable value, the whole URL is
// lower-cased with ':', '/' and '?' turned into '_'. Names "." and ".." are refused. 250
// characters pass because 250 plus ".tmps" is 255, while 251 would need 256.
TEST(PhotoFileName, LastParameterValueLowerCasedAndKeptInItsFolder) {
  const struct {
    std::string url;
    std::optional<std::string> name;
  } cases[] = {
      {"http://h/get?id=ABC.JPG", "abc.jpg"},
      {"http://H/Photo/A.png", "http___h_photo_a.png"},
      {"http://h/x?id=", "http___h_x_id="},
      {"http://h/x?a=1&b=..", std::nullopt},
      {"http://h/x?a=.", std::nullopt},
      {"http://h/x?id=" + std::string(251, 'a'), std::nullopt},  // no room for ".tmps"
      {"http://h/x?id=" + std::string(250, 'a'), std::string(250, 'a')},
  };
  // The URL is streamed so a failure shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(CPhotoManager::PhotoFileName(c.url), c.name) << c.url;
}

TEST_F(CPhotoManagerTest, PersonFoldersFromTheSignatureOrAStableHashThatKeepsPeopleApart) {
  // The signature "s/u1:x" becomes "s_u1_x": the '/' and ':' are replaced by '_'.
  auto signing = Make([](const std::string& id) { return std::optional<std::string>("s/" + id + ":x"); });
  EXPECT_EQ(signing->PersonFolderName("u1"), "s_u1_x");
  auto unsigned_manager = Make();
  const std::string a = unsigned_manager->PersonFolderName("alice");
  EXPECT_NE(a, unsigned_manager->PersonFolderName("bob"));
  // A second manager must derive the same name, so the hash cannot depend on the instance.
  EXPECT_EQ(a, Make()->PersonFolderName("alice")) << "the cache must be found again";
  EXPECT_FALSE(a.empty());
  // A signature that names no plain folder falls back to the hash too.
  auto odd = Make([](const std::string&) { return std::optional<std::string>(".."); });
  // A signature of ".." is no usable folder, so the name falls back to the same hash as the
  // unsigned manager's.
  EXPECT_EQ(odd->PersonFolderName("alice"), a);
}

TEST_F(CPhotoManagerTest, FetchesOnceThenServesFromTheCacheOnTheOwnersThread) {
  vt::test::RangeFileServer server("JPEGDATA", "\"p1\"");
  auto manager = Make();
  const std::string url = server.url("/photo?id=Face.JPG");
  // 1 means a task was accepted. Failures to fetch are reported later through the listener, not
  // here.
  ASSERT_EQ(manager->AddDownload(Recorder(), "alice", url), 1);
  ASSERT_TRUE(PumpUntil([&] { return !deliveries.empty(); }));
  ASSERT_EQ(deliveries.size(), 1u);
  const std::filesystem::path expected = base / manager->PersonFolderName("alice") / "face.jpg";
  // 2 means downloaded.
  EXPECT_EQ(deliveries[0].status, 2);
  EXPECT_EQ(deliveries[0].person_id, "alice");
  EXPECT_EQ(deliveries[0].url, url);
  EXPECT_EQ(deliveries[0].full_path, expected.string());
  EXPECT_EQ(deliveries[0].thread, std::this_thread::get_id());
  // The temporary ".tmps" file must be gone once the photo is delivered.
  EXPECT_FALSE(std::filesystem::exists(expected.string() + ".tmps"));
  std::ifstream in(expected);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "JPEGDATA");
  EXPECT_EQ(manager->TaskCount(), 0u);

  // Same person, same URL: from disk, no transfer; another person gets
  // their own copy in their own folder.
  ASSERT_EQ(manager->AddDownload(Recorder(), "alice", url), 1);
  ASSERT_TRUE(PumpUntil([&] { return deliveries.size() == 2; }));
  EXPECT_EQ(deliveries[1].status, 2);
  // Still one request: the cached file answered the second call.
  EXPECT_EQ(server.requests().size(), 1u);
  ASSERT_EQ(manager->AddDownload(Recorder(), "bob", url), 1);
  ASSERT_TRUE(PumpUntil([&] { return deliveries.size() == 3; }));
  EXPECT_NE(deliveries[2].full_path, expected.string());
  EXPECT_EQ(server.requests().size(), 2u);

  // An empty leftover counts as missing and is fetched again.
  std::filesystem::resize_file(expected, 0);
  ASSERT_EQ(manager->AddDownload(Recorder(), "alice", url), 1);
  ASSERT_TRUE(PumpUntil([&] { return deliveries.size() == 4; }));
  EXPECT_EQ(deliveries[3].status, 2);
  EXPECT_EQ(std::filesystem::file_size(expected), 8u);
}

// A meeting of many members asks for many photos at once: they are all
// delivered, by a few shared threads rather than one thread each.
TEST_F(CPhotoManagerTest, ManyNewAddressesShareAFewThreads) {
  vt::test::RangeFileServer server("JPEGDATA", "\"p1\"");
  auto manager = Make();
  // Each photo has its own person and URL, so none of them share a task or a cached file.
  constexpr int kPhotos = 60;
  for (int i = 0; i < kPhotos; ++i) {
    ASSERT_EQ(manager->AddDownload(Recorder(), "member" + std::to_string(i),
                                   server.url("/photo?id=p" + std::to_string(i) + ".jpg")),
              1);
  }
  ASSERT_TRUE(PumpUntil([&] { return deliveries.size() == kPhotos; })) << deliveries.size();
  for (const Delivery& delivery : deliveries) EXPECT_EQ(delivery.status, 2) << delivery.url;
  // However many photos are queued, the shared photo queue never grows past its fixed thread
  // count.
  EXPECT_LE(transfer::BackgroundQueue::Photos().ThreadCount(), transfer::BackgroundQueue::kPhotoThreads);
}

TEST_F(CPhotoManagerTest, FailuresArePassedOnAndRefusedRequestsMakeNoTask) {
  vt::test::RangeFileServer server("x", "\"p1\"");
  // From now on every request gets a 404, so any transfer that starts must fail.
  server.SetErrorStatus(404);
  auto manager = Make();
  // Each of these is refused with 0 and no task: a name of "..", an empty person, an empty
  // listener, and a base folder that does not exist.
  EXPECT_EQ(manager->AddDownload(Recorder(), "alice", server.url("/gone?id=..")), 0);
  EXPECT_EQ(manager->AddDownload(Recorder(), "", server.url("/p?id=a.png")), 0);
  EXPECT_EQ(manager->AddDownload({}, "alice", server.url("/p?id=a.png")), 0);
  manager->SetBaseFolder(base / "missing" / "deeper");
  EXPECT_EQ(manager->AddDownload(Recorder(), "alice", server.url("/p?id=a.png")), 0);
  EXPECT_EQ(manager->TaskCount(), 0u);

  manager->SetBaseFolder(base);
  // Accepted because the name, person, listener and folder are all usable. Only the 404 then makes
  // it fail, and it is delivered as status -1.
  ASSERT_EQ(manager->AddDownload(Recorder(), "alice", server.url("/p?id=a.png")), 1);
  ASSERT_TRUE(PumpUntil([&] { return !deliveries.empty(); }));
  EXPECT_EQ(deliveries[0].status, -1);
  EXPECT_EQ(manager->TaskCount(), 0u);
}

TEST_F(CPhotoManagerTest, OneTaskPerUrlAndOnlyTheFirstRequesterIsTold) {
  // Deliveries run only while this thread pumps the sim, so the first task still exists when the
  // second call arrives.
  vt::test::RangeFileServer server(std::string(50000, 'j'), "\"p1\"");
  auto manager = Make();
  const std::string url = server.url("/slow?id=s.jpg");
  int second_listener_calls = 0;
  ASSERT_EQ(manager->AddDownload(Recorder(), "alice", url), 1);
  // Asked again before the first has been delivered (deliveries run on
  // this thread, and the task lives until then): no second task.
  ASSERT_EQ(manager->AddDownload([&](std::int32_t, const std::string&, const std::string&,
                                     const std::string&) { ++second_listener_calls; },
                                 "alice", url),
            1);
  EXPECT_EQ(manager->TaskCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { return !deliveries.empty(); }));
  // Let any second delivery arrive before counting.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    sim.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].status, 2);  // downloaded
  EXPECT_EQ(second_listener_calls, 0);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(manager->TaskCount(), 0u);
}

TEST_F(CPhotoManagerTest, NothingHeardOnceTheManagerIsGone) {
  vt::test::RangeFileServer server(std::string(50000, 'j'), "\"p1\"");
  // The server's fault keeps the first body from finishing, so the transfer is still open when the
  // manager is destroyed.
  server.FailNextBody(vt::test::RangeFileServer::Fault::kHoldAfter, 100);
  auto manager = Make();
  const std::string url = server.url("/slow?id=s.jpg");
  int second_listener_calls = 0;
  ASSERT_EQ(manager->AddDownload(Recorder(), "alice", url), 1);
  ASSERT_EQ(manager->AddDownload([&](std::int32_t, const std::string&, const std::string&,
                                     const std::string&) { ++second_listener_calls; },
                                 "alice", url),
            1);
  // The test waits until the server has seen the request, so a transfer is really in flight at the
  // reset.
  ASSERT_TRUE(PumpUntil([&] { return server.requests().size() == 1; }));

  manager.reset();
  // The held transfer is stopped by the library on its next progress
  // report; whatever it reports now has nobody to reach.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    sim.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(deliveries.empty());
  EXPECT_EQ(second_listener_calls, 0);
  // The fresh manager only computes the folder name, which is stable across instances. No finished
  // file may be in that folder.
  EXPECT_FALSE(std::filesystem::exists(base / Make()->PersonFolderName("alice") / "s.jpg"));
}

}  // namespace
