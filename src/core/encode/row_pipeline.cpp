// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over of read rows from the reading thread to the encoder's.
#include "core/encode/row_pipeline.h"

// Shares the row count and the two flags under one mutex: the setters change them through update,
// which then wakes the threads blocked in wait or wait_finished to test their conditions again,
// while the progress fraction is an atomic outside that lock.
template <typename F>
void RowPipeline::update(F f) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        f();
    }
    changed_.notify_all();
}

bool RowPipeline::wait(U32 end_row, void* self) {
    auto* p = static_cast<RowPipeline*>(self);
    std::unique_lock<std::mutex> lock(p->mutex_);
    p->changed_.wait(lock, [&] { return p->rows_read_ >= end_row || p->stopped_; });
    // The count decides, not the flag: rows already read are still granted after stop(), and a
    // larger end_row gets false.
    return p->rows_read_ >= end_row;
}

void RowPipeline::report(double fraction, void* self) noexcept {
    static_cast<RowPipeline*>(self)->fraction_.store(fraction);
}

void RowPipeline::rows_are_read(U32 rows) {
    update([&] { rows_read_ = rows; });
}

void RowPipeline::stop() {
    update([&] { stopped_ = true; });
}

void RowPipeline::finish() {
    update([&] { finished_ = true; });
}

bool RowPipeline::wait_finished(std::chrono::milliseconds at_most) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, at_most, [&] { return finished_; });
}

bool RowPipeline::stopped() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}
