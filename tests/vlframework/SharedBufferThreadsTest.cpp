// Strings and holders on several threads share one buffer through its atomic count.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Storage/StringT.h"

namespace {

TEST(SharedBuffer, CopiesOnManyThreadsKeepTheCount) {
  VL::WideString shared(u"shared text");
  const VL::LIBuffer* buffer = shared.GetBuffer().Get();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        VL::WideString copy(shared);
        VL::WideString other;
        other = copy;
        other += u"!";  // private from here on: the shared buffer is never written
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(buffer->GetRefCount(), 1);
  EXPECT_TRUE(shared == u"shared text");
}

}  // namespace
