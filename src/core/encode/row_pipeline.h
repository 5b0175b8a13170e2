// SPDX-License-Identifier: GPL-3.0-or-later
// Rows read on one thread while encode_image codes them on another.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/encode/encode.h"

// The rows read so far and the encoder's progress, between the thread that
// reads, and the encoder's, which waits for them.
class RowPipeline {
public:
    // For the encoder's request: it waits for rows and reports its progress here.
    RowSupply supply() { return {&RowPipeline::wait, this}; }
    EncodeProgress progress() { return {&RowPipeline::report, this}; }

    void rows_are_read(U32 rows);
    // Reading failed, or the reading thread leaves early: the encoder gives up.
    void stop();
    // The encoder is done, whatever its outcome.
    void finish();
    bool wait_finished(std::chrono::milliseconds at_most);
    bool stopped();
    // The encoder's last report.
    double fraction() const { return fraction_.load(); }

private:
    static bool wait(U32 end_row, void* self);
    static void report(double fraction, void* self) noexcept;
    template <typename F>
    void update(F f);

    std::mutex mutex_;
    std::condition_variable changed_;
    U32 rows_read_ = 0;
    bool stopped_ = false;
    bool finished_ = false;
    std::atomic<double> fraction_{0.0};
};

// The encoder's thread: runs `run`, then tells the pipeline it finished.
// Joined on every way out; leaving before it finished stops it first.
class EncoderThread {
public:
    template <typename F>
    EncoderThread(F run, RowPipeline* pipeline)
        : pipeline_(pipeline), thread_([run, pipeline] {
              run();
              pipeline->finish();
          }) {}
    ~EncoderThread() {
        if (!pipeline_->wait_finished(std::chrono::milliseconds(0))) pipeline_->stop();
        thread_.join();
    }
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

private:
    RowPipeline* pipeline_;
    std::thread thread_;
};
