/*
 * Checks that nonces from freshNonce are 12 bytes and do not repeat, both across four threads
 * drawing at once and between a parent process and a child made by fork.
 */
#include "crypto/NonceSource.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace qm::crypto {
namespace {

TEST(NonceSourceTest, NoncesNeverRepeatAcrossBatchesAndThreads) {
  // Several batches per thread, four threads at once.
  std::vector<std::vector<Bytes>> drawn(4);
  std::vector<std::thread> threads;
  // Each thread appends only to its own vector, so the threads share no container; duplicates are
  // counted through the set after every join.
  for (auto& mine : drawn) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 1000; ++i) mine.push_back(freshNonce());
    });
  }
  for (auto& t : threads) t.join();
  std::set<Bytes> unique;
  for (const auto& mine : drawn) {
    for (const auto& nonce : mine) {
      EXPECT_EQ(nonce.size(), 12u);
      unique.insert(nonce);
    }
  }
  EXPECT_EQ(unique.size(), 4000u);
}

TEST(NonceSourceTest, AForkedChildDoesNotRepeatItsParentsNonces) {
  (void)freshNonce();  // the parent now holds a partly used batch
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Bytes nonce = freshNonce();
    const auto written = write(pipeFds[1], nonce.data(), nonce.size());
    // _exit skips the atexit handlers and stdio flushing inherited from the parent. The exit
    // status reports whether all 12 bytes reached the pipe.
    _exit(written == static_cast<ssize_t>(nonce.size()) ? 0 : 1);
  }
  // The parent closes its write end so that read sees end of input, rather than waiting forever,
  // if the child exits without writing.
  close(pipeFds[1]);
  Bytes fromChild(12);
  ASSERT_EQ(read(pipeFds[0], fromChild.data(), fromChild.size()), 12);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(freshNonce(), fromChild) << "the child handed out the parent's next nonce";
}

}  // namespace
}  // namespace qm::crypto
