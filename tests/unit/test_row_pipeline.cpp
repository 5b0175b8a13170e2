// SPDX-License-Identifier: GPL-3.0-or-later
// Rows handed from a reading thread to encode_image on the encoder's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/encode/row_pipeline.h"
#include "fixtures/encode_request.h"
#include "fixtures/fixture_writer.h"
#include "fixtures/scratch_dir.h"

namespace {

// Waits on its own thread, as the encoder does, and tells what it got.
struct Waiter {
    Waiter(RowPipeline* pipeline, U32 end_row)
        : supply(pipeline->supply()),
          thread([this, end_row] {
              got = supply.wait(end_row, supply.user_data);
              done = true;
          }) {}
    ~Waiter() {
        if (thread.joinable()) thread.join();
    }
    RowSupply supply;
    std::atomic<bool> got{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

// Long enough for a waiter that would return wrongly to have done so.
void let_it_run() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

TEST(RowPipeline, AWaitReturnsOnlyOnceItsRowsAreRead) {
    RowPipeline pipeline;
    Waiter waiter(&pipeline, 64);
    pipeline.rows_are_read(63);
    let_it_run();
    EXPECT_FALSE(waiter.done) << "returned with a row still unread";
    pipeline.rows_are_read(64);
    waiter.thread.join();
    EXPECT_TRUE(waiter.got);
    EXPECT_FALSE(pipeline.stopped());
}

TEST(RowPipeline, AStopEndsTheWaitForRowsNeverRead) {
    RowPipeline pipeline;
    pipeline.rows_are_read(16);
    const RowSupply supply = pipeline.supply();
    EXPECT_TRUE(supply.wait(16, supply.user_data));
    Waiter waiter(&pipeline, 32);
    let_it_run();
    EXPECT_FALSE(waiter.done);
    pipeline.stop();
    waiter.thread.join();
    EXPECT_FALSE(waiter.got);
    EXPECT_TRUE(pipeline.stopped());
    // Rows read before the stop are still there.
    EXPECT_TRUE(supply.wait(16, supply.user_data));
}

TEST(RowPipeline, ReportsReachTheReadingThread) {
    RowPipeline pipeline;
    EXPECT_EQ(pipeline.fraction(), 0.0);
    const EncodeProgress progress = pipeline.progress();
    progress.report(0.25, progress.user_data);
    EXPECT_EQ(pipeline.fraction(), 0.25);
    EXPECT_FALSE(pipeline.wait_finished(std::chrono::milliseconds(0)));
    pipeline.finish();
    EXPECT_TRUE(pipeline.wait_finished(std::chrono::milliseconds(0)));
}

// The encoder's thread with encode_image itself, fed as the export feeds it.
class EncoderThreadFeed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        pixels = fixture_pixels(format, kWidth, kHeight);
        stride = packed_row_bytes(format, kWidth);
        std::vector<U8> whole = pixels;
        ASSERT_EQ(encode_image(request_for(whole_path, format, kWidth, kHeight, stride,
                                           whole.data()))
                      .code,
                  ErrorCode::None);
        write_bytes(target, "the old file");
    }

    // Copies rows [0, rows) into the encoder's buffer, a few at a time, then,
    // once the encoder is done when all rows were fed, leaves the thread's
    // scope; returns what the encoder said.
    ErrorCode feed(U32 rows, RowPipeline* pipeline) {
        std::vector<U8> arriving(pixels.size(), 0);
        EncodeRequest request =
            request_for(target, format, kWidth, kHeight, stride, arriving.data());
        const EncodeProgress progress = pipeline->progress();
        const RowSupply supply = pipeline->supply();
        request.progress = &progress;
        request.supply = &supply;
        ErrorCode code = ErrorCode::None;
        {
            const EncoderThread encoder([&] { code = encode_image(request).code; }, pipeline);
            for (U32 y = 0; y < rows; y += 8) {
                const U32 n = std::min<U32>(8, rows - y);
                std::memcpy(arriving.data() + std::size_t{y} * stride,
                            pixels.data() + std::size_t{y} * stride, std::size_t{n} * stride);
                pipeline->rows_are_read(y + n);
            }
            if (rows == static_cast<U32>(kHeight)) {
                EXPECT_TRUE(pipeline->wait_finished(std::chrono::seconds(60)));
            }
        }
        return code;
    }

    static constexpr I32 kWidth = 45;
    static constexpr I32 kHeight = 150;
    const PKPixelFormatGUID& format = GUID_PKPixelFormat24bppRGB;
    ScratchDir dir;
    const std::string whole_path = dir / "whole.jxr";
    const std::string target = dir / "photo.jxr";
    std::vector<U8> pixels;
    U32 stride = 0;
};

TEST_F(EncoderThreadFeed, AllRowsFedGiveTheFileOfTheWholeBuffer) {
    RowPipeline pipeline;
    ASSERT_EQ(feed(kHeight, &pipeline), ErrorCode::None);
    EXPECT_TRUE(read_bytes(target) == read_bytes(whole_path));
    EXPECT_FALSE(pipeline.stopped());
    EXPECT_TRUE(pipeline.wait_finished(std::chrono::milliseconds(0)));
    EXPECT_EQ(pipeline.fraction(), 1.0);
}

TEST_F(EncoderThreadFeed, LeavingBeforeTheLastRowEndsTheEncodeAndKeepsTheOldFile) {
    RowPipeline pipeline;
    EXPECT_NE(feed(kHeight / 2, &pipeline), ErrorCode::None);
    EXPECT_TRUE(pipeline.stopped());
    EXPECT_EQ(read_bytes(target), "the old file");
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"photo.jxr", "whole.jxr"}));
}
