// SPDX-License-Identifier: GPL-3.0-or-later
// Second processes that act on the host's windows or on the plug-in while a
// host case waits in a call: answer_dialog.sh answers one interactive save's
// dialog from the keyboard, interrupt_export.sh ends one export midway.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

// The window title of the full-precision export's dialog, as a regular expression.
inline constexpr char kFullPrecisionTitle[] = "Export Image as JPEG XR \\(full precision\\)";

// One helper script of tests/host, started as SCRIPT LOG SHOT ARG... in a
// process group of its own; LOG and SHOT are files of the work folder named
// after `tag`.
class HelperScript {
public:
    HelperScript(const char* script, const std::string& tag, const std::vector<std::string>& args,
                 const char* title = nullptr);
    HelperScript(const HelperScript&) = delete;
    HelperScript& operator=(const HelperScript&) = delete;
    ~HelperScript() { finish(); }

    bool started() const { return pid_ != 0; }
    const std::string& start_error() const { return start_error_; }
    const std::string& shot() const { return shot_; }

    // Waits for the helper (at most `seconds`), kills it if it does not end
    // in time, and tells whether it did what it was asked (its status 0).
    bool finish(int seconds = 30);

    // The helper's own account, for failure messages.
    std::string report() const;

private:
    std::string name_;
    std::string log_;
    std::string shot_;
    std::string start_error_;
    GPid pid_ = 0;
    bool succeeded_ = false;
    bool killed_ = false;
    int waited_ = 0;
};

// Answers the dialog of the save called next (answer_dialog.sh: its steps);
// `title`: a regular expression for another dialog's window title.
class DialogAnswer : public HelperScript {
public:
    DialogAnswer(const std::string& tag, const std::vector<std::string>& steps,
                 const char* title = nullptr);
};

// Ends the export called next once it has written a megabyte into `folder`:
// `cancel` clicks Cancel in the host's progress window (a picture of it goes
// to shot()), otherwise SIGKILL. `plugin` is the plug-in's path in the profile.
class ExportInterrupt : public HelperScript {
public:
    ExportInterrupt(const std::string& tag, bool cancel, const std::string& plugin,
                    const std::string& folder);
};
