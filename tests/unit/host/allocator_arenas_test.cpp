// The process set-up bounds glibc's arenas: threads that allocate at the same time share two arenas
// instead of getting one each.
#include "host/platform/platform.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// The arenas malloc_info reports: one <heap nr="..."> element each.
int arenaCount() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = ::open_memstream(&text, &size);
    if (!out) return -1;
    ::malloc_info(0, out);
    std::fclose(out);
    const std::string info(text, size);
    std::free(text);
    int count = 0;
    for (size_t at = info.find("<heap nr="); at != std::string::npos; at = info.find("<heap nr=", at + 1)) ++count;
    return count;
}

TEST(AllocatorArenas, ThreadsAllocatingTogetherShareTwoArenas) {
    const int before = arenaCount();
    ASSERT_GT(before, 0);
    host::platform::initProcess();

    constexpr int kThreads = 8;
    std::barrier allAllocated(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&allAllocated] {
            // Held while the others allocate, so that no thread can reuse another's free arena.
            std::vector<char*> blocks;
            for (int n = 0; n < 64; ++n) blocks.push_back(static_cast<char*>(std::malloc(1024)));
            allAllocated.arrive_and_wait();
            for (char* b : blocks) std::free(b);
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_LE(arenaCount(), std::max(before, 2));
}

}  // namespace
