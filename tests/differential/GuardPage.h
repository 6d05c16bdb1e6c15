// Memory that ends where an inaccessible page begins, so that a read or write one byte past the end
// faults instead of passing unseen.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace liro::test {

// `bytes` of memory that end where a PROT_NONE page begins.
class BeforeGuardPage {
public:
    explicit BeforeGuardPage(size_t bytes) : bytes_(bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (bytes + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(mprotect(base_ + mapped_ - page, page, PROT_NONE), 0);
    }
    ~BeforeGuardPage() { munmap(base_, mapped_); }
    BeforeGuardPage(const BeforeGuardPage&) = delete;
    BeforeGuardPage& operator=(const BeforeGuardPage&) = delete;

    uint8_t* Data() const { return base_ + (mapped_ - static_cast<size_t>(sysconf(_SC_PAGESIZE))) - bytes_; }

private:
    size_t bytes_, mapped_ = 0;
    uint8_t* base_ = nullptr;
};

}  // namespace liro::test
