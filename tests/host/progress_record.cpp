// SPDX-License-Identifier: GPL-3.0-or-later
// The progress callbacks that record what a called procedure shows.
#include "host/progress_record.h"

#include <sstream>

namespace {

// Counts the starts and ends of a progress bar and keeps its values in order, then judges them.
// The constructor gives libgimp the record's own address, which the callbacks cast back, so the
// record must stay where it is until its destructor uninstalls them.
ProgressRecord* record_of(gpointer data) { return static_cast<ProgressRecord*>(data); }

// Called by libgimp: nothing may unwind through it.
void on_start(const gchar*, gboolean, gpointer data) noexcept { ++record_of(data)->started; }
void on_end(gpointer data) noexcept { ++record_of(data)->ended; }
void on_text(const gchar*, gpointer) noexcept {}
void on_value(gdouble value, gpointer data) noexcept { record_of(data)->values.push_back(value); }
void on_pulse(gpointer) noexcept {}

}  // namespace

ProgressRecord::ProgressRecord() {
    // Zeroed, so that the entries not set below are null.
    GimpProgressVtable vtable{};
    vtable.start = on_start;
    vtable.end = on_end;
    vtable.set_text = on_text;
    vtable.set_value = on_value;
    vtable.pulse = on_pulse;
    callback = gimp_progress_install_vtable(&vtable, this);
}

ProgressRecord::~ProgressRecord() {
    // Null means the installation failed and there is nothing to take back.
    if (callback != nullptr) gimp_progress_uninstall(callback);
}

::testing::AssertionResult bar_rose_to_the_end(const ProgressRecord& record, size_t min_steps) {
    std::ostringstream values;
    for (double v : record.values) values << " " << v;
    const auto fail = [&](const char* what) {
        return ::testing::AssertionFailure() << what << "; started " << record.started
                                             << ", ended " << record.ended << ", values:"
                                             << values.str();
    };
    if (record.callback == nullptr) return fail("no progress could be installed");
    if (record.started == 0 || record.ended == 0) return fail("the bar was not started and ended");
    size_t between = 0;
    for (size_t i = 0; i < record.values.size(); ++i) {
        if (i > 0 && record.values[i] < record.values[i - 1]) return fail("the bar went back");
        // Repeats count too: 0, 0.5, 0.5, 1 gives 2, as both ends are left out.
        if (record.values[i] > 0.0 && record.values[i] < 1.0) ++between;
    }
    if (between < min_steps) return fail("the bar moved too seldom");
    // An empty list gets this far only when `min_steps` is 0; it is tested first because back()
    // needs an element.
    if (record.values.empty() || record.values.back() != 1.0) return fail("the bar did not end full");
    return ::testing::AssertionSuccess();
}
