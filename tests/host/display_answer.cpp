// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a helper script in a process group of its own and collecting its verdict.
#include "host/display_answer.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/case_files.h"

namespace {

constexpr char kAnswerScript[] = JXR_HOST_TOOLS_DIR "/answer_dialog.sh";
constexpr char kInterruptScript[] = JXR_HOST_TOOLS_DIR "/interrupt_export.sh";

// Runs in the child between fork and exec. The child becomes leader of a group whose id is its own
// pid, which lets finish() signal the whole group through -pid_.
void own_process_group(gpointer) { setpgid(0, 0); }

}  // namespace

HelperScript::HelperScript(const char* script, const std::string& tag,
                           const std::vector<std::string>& args, const char* title)
    : name_(std::string(script).substr(std::string(script).rfind('/') + 1)),
      log_(work_path(tag + ".answer.log")), shot_(work_path(tag + ".png")) {
    std::vector<std::string> words = {script, log_, shot_};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<gchar*> argv;
    // Points into the strings of `words`, so `words` must be complete by now: a later insert could
    // move them.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    gchar** env = g_get_environ();
    // g_environ_setenv may reallocate the list, so its result replaces `env`. The title reaches
    // only the child; the driver's own environment stays as it was.
    if (title) env = g_environ_setenv(env, "JXR_DIALOG_TITLE", title, TRUE);
    // A group of its own, so that a helper that hangs goes with its children.
    const gboolean spawned = g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD,
                                           own_process_group, nullptr, &pid_, &error);
    g_strfreev(env);
    if (!spawned) {
        start_error_ = error ? error->message : "unknown error";
        g_clear_error(&error);
        // 0 means no child to wait for: started() is false and finish() returns false at once.
        pid_ = 0;
    }
}

bool HelperScript::finish(int seconds) {
    // A repeated call, such as the destructor's after an explicit finish(), gives the first
    // verdict again without waiting on a pid already reaped.
    if (pid_ == 0) return succeeded_;
    waited_ = seconds;
    int status = 0;
    pid_t done = 0;
    // Polls every 100 ms, so 30 seconds make 300 tries. An error from waitpid (-1) also ends the
    // loop, and fails the `done == pid_` test below.
    for (int i = 0; i < seconds * 10 && done == 0; ++i) {
        done = waitpid(pid_, &status, WNOHANG);
        if (done == 0) g_usleep(100 * 1000);
    }
    if (done == 0) {
        kill(-pid_, SIGTERM);
        waitpid(pid_, &status, 0);
        killed_ = true;
    }
    succeeded_ = !killed_ && done == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = 0;
    return succeeded_;
}

std::string HelperScript::report() const {
    std::string r = read_file(log_);
    // Set by finish(), so the timeout shows only in a report taken after it.
    if (killed_)
        r += name_ + ": still running " + std::to_string(waited_) +
             " s after the call returned; killed\n";
    return r.empty() ? std::string("(the helper wrote nothing)\n") : r;
}

DialogAnswer::DialogAnswer(const std::string& tag, const std::vector<std::string>& steps,
                           const char* title)
    : HelperScript(kAnswerScript, tag, steps, title) {}

ExportInterrupt::ExportInterrupt(const std::string& tag, bool cancel, const std::string& plugin,
                                 const std::string& folder)
    : HelperScript(kInterruptScript, tag, {cancel ? "cancel" : "kill", plugin, folder}) {}
