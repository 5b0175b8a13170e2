// SPDX-License-Identifier: GPL-3.0-or-later
// Answering a dialog of the plug-in in the display session as a user
// would: host3_dialog_answer.sh, started before the call that opens the
// dialog, which waits while it answers.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

// The export dialog's title, the default.
inline constexpr char kExportDialogTitle[] = "Export Image as JPEG XR";

class Dialog3Answer {
public:
    // Answers the dialog titled `title` with `steps` (host3_dialog_answer.sh's),
    // waiting at most `wait_seconds` for it to appear; its log is named by `tag`.
    Dialog3Answer(const std::string& tag, const std::vector<std::string>& steps,
                 const std::string& title = kExportDialogTitle, int wait_seconds = 90);
    Dialog3Answer(const Dialog3Answer&) = delete;
    Dialog3Answer& operator=(const Dialog3Answer&) = delete;
    ~Dialog3Answer() { finish(); }

    // Waits for the helper (it ends once the dialog has closed); true when it
    // answered as asked.
    bool finish();
    std::string report() const;

private:
    std::string log_;
    GPid pid_ = 0;
    bool answered_ = false;
};
