// The second process that answers one interactive save's dialog from the
// keyboard (answer_dialog.sh), started before the save call: the case then
// waits in the save call while it answers.
#pragma once

#include <glib.h>

#include <string>
#include <vector>

// The window title of the full-precision export's dialog, as a regular expression.
inline constexpr char kFullPrecisionTitle[] = "Export Image as JPEG XR \\(full precision\\)";

class DialogAnswer {
public:
    // `title`: a regular expression for another dialog's window title.
    DialogAnswer(const std::string& tag, const std::vector<std::string>& steps,
                 const char* title = nullptr);
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
    ~DialogAnswer() { finish(); }

    bool started() const { return pid_ != 0; }
    const std::string& start_error() const { return start_error_; }
    const std::string& shot() const { return shot_; }

    // Waits for the helper (it ends once the dialog has closed), kills it if
    // it does not end in time, and tells whether it answered as asked.
    bool finish();

    // The helper's own account, for failure messages.
    std::string report() const;

private:
    std::string log_;
    std::string shot_;
    std::string start_error_;
    GPid pid_ = 0;
    bool answered_ = false;
    bool killed_ = false;
};
